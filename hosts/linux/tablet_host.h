// The far end of the serial line on Linux: a real device or the virtual tablet,
// with pen scripts and recording. Set up before the core starts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TabletHostOptions {
    std::string tablet;     // --tablet value; "" means "virtual:ud"
    std::string pen_script; // --pen-script file, "-" for standard input, "" none
    std::string record;     // --record file, "" none
    bool window;            // the window's pointer plays the virtual pen
    // A pipe's script is waited on for its first line (its model) while this
    // says so; a stop signal ends the wait and the run starts without it.
    bool (*keep_waiting)() = nullptr;
};

// 0 when ready; otherwise 64 (usage, e.g. a bad pen script line) or 69
// (unavailable), with one line "shadink: ..." in error.
int tablet_host_setup(const TabletHostOptions& options, std::string& error);
// After the setup: what the recording says the run begins with, the
// program's own arguments and the settings file it is about to read.
void tablet_host_record_begins_with(const std::vector<std::string>& core_args,
                                    const std::string& settings_file);
// The run is over with status: the recording is written out, and a pen script
// line that could not be read (64) or a recording that could not be written
// (74) is the run's status unless it ended with a failure of its own. A
// script's line is printed here.
int tablet_host_finish(int status);
// A watcher of the pen script's items as they play (see VirtualTablet), for
// the setups after this call; null for none.
struct PenItem;
void tablet_host_watch_script(void (*watch)(const PenItem& item));
// Flushes the recording and closes what the setup opened.
void tablet_host_shutdown();
// The name of the pen device that plays the tablet (--tablet=evdev:), "" for
// any other tablet.
std::string tablet_host_pen_name();
// True when the fade and other waits should take real time (a real device or a
// window), false with a pen script and no display.
bool tablet_host_paced();
// The real tablet's or pen device's descriptor, whose bytes end a wait for
// input; -1 for none.
int tablet_host_wait_fd();
// The raw pressures the virtual tablet's model sends with the tip down.
void tablet_host_pressure_range(int16_t& lowest, int16_t& highest);
// The program is about to read a BIOS key byte: the pen script may have to
// play its next key for a program that waits on the keyboard alone.
void tablet_host_key_poll(uint16_t offset);
// The user asks for an undo (true) or a redo: recorded, and taken at the next
// rest once the program has read the reports that came before.
void tablet_host_ask_history(bool undo);
