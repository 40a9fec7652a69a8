#pragma once

// The run: one pen report a pass until the exit dialog confirms or ESC is held.
void run_main_loop();
