// Finding, configuring and releasing the serial pen tablet.
#pragma once

// One or two attempts; on failure the message is printed and exit_code is 5 or 6.
bool identify_tablet();
void tablet_start();
void tablet_stop();
void wait_transmit();
void drain_receive();
// The display set-up that each identification attempt runs while the reply comes.
void display_setup_for_attempt();
