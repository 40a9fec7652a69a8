#pragma once
// Puts every subsystem back to its start values: call at the start of each test.
void reset_all_state();
