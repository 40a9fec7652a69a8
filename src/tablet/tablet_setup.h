// Finding, configuring and releasing the serial pen tablet.
#pragma once

// One or two attempts, each running while_reply_comes (start-up's display
// set-up) between the query and the look at the reply; on failure the message
// is printed and exit_code is 5 or 6.
bool identify_tablet(void (*while_reply_comes)());
void tablet_start();
void tablet_stop();
void wait_transmit();
void drain_receive();
