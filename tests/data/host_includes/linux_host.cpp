#include "platform/linux/window.h"
