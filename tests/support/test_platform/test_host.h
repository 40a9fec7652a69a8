// What the test platform offers tests beyond the host's answers.
#pragma once
#include <cstdint>

// Writes to files fail once this many more bytes have gone out (-1: never); a
// write that would pass the limit fails whole. reset_all_state() clears it.
void fail_file_writes_after(int32_t bytes);
