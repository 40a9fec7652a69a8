#include "reset_all.h"

#include "app/run_state.h"
#include "app/settings.h"
#include "platform/bios.h"
#include "platform/display.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"

void reset_all_state() {
    reset_settings();
    reset_run_state();
    reset_bios();
    reset_display();
    reset_frame_buffer();
    reset_cursors();
}
