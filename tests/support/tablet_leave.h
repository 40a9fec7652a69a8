// The tablet's part of shutdown as the program runs it after ESC is let go:
// the stop text, the restore text written out, the common block, and the port
// closed as it was opened. For tests and fuzz targets that leave without the
// screen's part.
#pragma once
#include "platform/serial.h"
#include "records/run_state.h"
#include "tablet/tablet_setup.h"

inline void leave_tablet() {
    tablet_stop();
    serial_send_text(0, restore_command);
    wait_transmit();
    tablet_start();
    if (second_attempt)
        serial_close_hangup(0);
    else
        serial_close(0);
}
