// Stand-ins until the tablet lands; its owner deletes this file.
#include "platform/serial.h"
#include "tablet/pen.h"
#include "tablet/tablet_setup.h"
#include "app/settings.h"
#include "app/messages.h"

int16_t rel_x, rel_y, rel_last_x, rel_last_y, rel_prev_x, rel_prev_y;
void serial_open(uint8_t, uint8_t, uint8_t, uint8_t) {}
void serial_close(uint8_t) {}
void serial_close_hangup(uint8_t) {}
void serial_send_text(uint8_t, const char*) {}
int16_t serial_get_byte(uint8_t) { return -1; }
uint16_t serial_rx_count() { return 0; }
uint16_t serial_tx_count() { return 0; }
bool identify_tablet() { settings.exit_code = 5; return false; }
void tablet_start() {}
void tablet_stop() {}
void wait_transmit() {}
void drain_receive() {}
void display_setup_for_attempt() {}
void read_pen(PenReport&) {}
void wait_pen_up() {}
uint8_t wait_confirm_click() { return 0; }
#include "platform/linux/virtual_pen.h"
void virtual_pen_set(const VirtualPenState&) {}
#include "platform/linux/tablet_host.h"
int tablet_host_setup(const TabletHostOptions&, std::string&) { return 0; }
void tablet_host_shutdown() {}
bool tablet_host_paced() { return false; }
