// A record that needs a tool of the brush.
#include "brush/stamp.h"
