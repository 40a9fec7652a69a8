// Host tests run on the Linux host: its window closes and its hooks come off.
#include "host_state.h"
#include "linux/linux_host.h"
#include "linux/window.h"
#include "shared/pressure_curve.h"

void reset_host_state() {
    unwire_linux_hooks();
    reset_host_window();
    reset_pressure_curve();
}
