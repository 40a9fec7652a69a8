#pragma once
// Puts the host the tests link back to its start values: the test platform's
// open files, or the Linux host's window and hooks. reset_all_state() calls it.
void reset_host_state();
