#include "linux/window.h"
