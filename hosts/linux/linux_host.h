// The Linux host in one place: what it sets up before the core runs, in order,
// and what each of the core's hooks asks of its pieces.
#pragma once
#include "linux/host_options.h"

// Catches the stop signals, checks the files, sets up the tablet, opens the
// window, gives the core its memory and wires the hooks, in that order. 0, or
// the host's status (64, 69) with its one line printed; nothing is left open.
int linux_host_start(const HostOptions& options);
// The run's status once the host has had its say: a pen script line that
// could not be read (64) or a recording that could not be written (74) is a
// failure of a run that ended well, with its line printed.
int linux_host_finish(int status);
// Undoes linux_host_start in the reverse order, after the core's own shutdown.
void linux_host_stop();

// The core's hooks answered by the window, the tablet and the signals; a test
// that opens the window itself wires them with this.
void wire_linux_hooks();
void unwire_linux_hooks();

// A stop signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) came since the host started
// (a tool that runs the program, as the time-lapse does, gives up its work).
bool linux_host_stop_signalled();

// One line "shadink: ..." on standard error (a line that already names the
// program is printed as it is).
void print_host_failure(const std::string& line);
