// The console: the system's Shift-JIS texts, one line each, on standard output.
#pragma once

void console_write_line(const char* sjis);
