// A screen file that reaches up into the panel.
#include <cstdint>

#include "panel/panel.h"
