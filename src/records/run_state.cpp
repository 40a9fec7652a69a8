/*
 * Backs the shared buffer pointers with static arrays, so they lead to zeroed storage until
 * start-up points them elsewhere.
 */
#include "records/run_state.h"

#include <cstring>

#include "platform/bios.h"

namespace {
uint8_t built_in_file_buffer[file_buffer_bytes];
char built_in_restore_command[restore_command_bytes];
// One byte per pixel: the panel's last column and row are offsets 72 and 59, hence 73 by 60.
uint8_t built_in_panel_backing[73 * 60];
uint8_t built_in_work_buffer[work_buffer_bytes];
} // namespace

uint8_t* file_buffer = built_in_file_buffer;
char* restore_command = built_in_restore_command;
uint8_t* panel_backing = built_in_panel_backing;
uint8_t* work_buffer = built_in_work_buffer;
bool second_attempt = false;

// Clears the arrays by name, because the pointers may lead to other memory, which is neither
// cleared nor freed here.
void reset_run_state() {
    std::memset(built_in_file_buffer, 0, sizeof built_in_file_buffer);
    std::memset(built_in_restore_command, 0, sizeof built_in_restore_command);
    std::memset(built_in_panel_backing, 0, sizeof built_in_panel_backing);
    std::memset(built_in_work_buffer, 0, sizeof built_in_work_buffer);
    file_buffer = built_in_file_buffer;
    restore_command = built_in_restore_command;
    panel_backing = built_in_panel_backing;
    work_buffer = built_in_work_buffer;
    second_attempt = false;
}
