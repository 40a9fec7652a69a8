/*
 * Runs the reset functions of the screen, brush, platform, tablet and app code in one fixed
 * sequence. The screen store goes first, while the memory that reset_dos_memory() later resets
 * still holds its blocks, and the host comes last.
 */
#include "reset_all.h"

#include "app/main_loop.h"
#include "app/settings_file.h"
#include "brush/dither.h"
#include "brush/masks.h"
#include "brush/random15.h"
#include "brush/stamp.h"
#include "brush/tip_shape.h"
#include "brush/window.h"
#include "host_state.h"
#include "platform/bfile.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos_memory.h"
#include "platform/serial_line.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"
#include "screen/history.h"
#include "screen/overlays.h"
#include "screen/screen_store.h"
#include "tablet/pen.h"

void reset_all_state() {
    reset_screen_store(); // gives its blocks back before anything empties the pool
    reset_settings();
    reset_run_state();
    reset_bios();
    reset_display();
    reset_frame_buffer();
    reset_cursors();
    reset_overlays();
    reset_history();
    reset_tip_shape();
    reset_brush_masks();
    reset_window();
    reset_stamp();
    reset_random15();
    reset_dos_memory();
    reset_console();
    reset_serial();
    reset_pen();
    reset_dither_matrix();
    reset_bfile();
    reset_settings_file();
    reset_main_loop();
    // Which body runs depends on the host linked in; the Linux one unwires its hooks before it
    // resets the window and the pressure curve.
    reset_host_state();
}
