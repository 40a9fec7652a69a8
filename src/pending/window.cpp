// Stand-ins until the window lands; its owner deletes this file.
#include "platform/linux/window.h"

int window_open(int, std::string&) { return 0; }
void window_close() {}
bool window_is_open() { return false; }
