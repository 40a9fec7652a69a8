// The console: the system's Shift-JIS texts, one line each, on standard output.
#pragma once
#include <string>

void console_write_line(const char* sjis);

// Tests: lines (each ended by "\n", still Shift-JIS) are added to the sink
// instead of going to standard output; null sends them out again.
void console_capture(std::string* sink);
void reset_console();

// The host's half: one line out in the terminal's character set.
void console_host_write_line(const char* sjis);
// The bytes a line becomes under a character set: unchanged for Shift-JIS (and
// its Windows form), UTF-8 for anything else.
std::string console_text_for_codeset(const char* sjis, const char* codeset);
