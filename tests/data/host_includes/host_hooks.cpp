#include "platform/host_hooks.h"
