// A recorded session played again without a display, in this process, by the
// program itself on the Linux host, with a picture taken whenever a frame of
// the time-lapse falls due.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frame_clock.h"

// What a recording holds beyond its reports, and how long it is.
struct RecordingFacts {
    int64_t reports = 0;           // pen, away and raw lines
    bool timed = false;            // it has wait lines: its moments are milliseconds
    int64_t end = 0;               // the moment of its last report (reports, or ms)
    std::vector<std::string> args; // the program's own arguments
    bool has_settings = false;     // the settings file's bytes the run began with
    std::vector<uint8_t> settings;
};

// Reads a recording through (a regular file only). 0, or with one line in
// error: 64 for a line that cannot be read, 69 for a file that cannot be.
int read_recording_facts(const std::string& path, RecordingFacts& facts, std::string& error);

// Takes the pictures: 640 x 400 levels of page 0 as the picture is under the
// panel, a pop-up and the cursor. 0 goes on; another status stops the replay
// and is its result.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    virtual int frame(const uint8_t* picture, std::string& error) = 0;
};

// Plays the recording from `pages` (both pages of a graphics memory, 524288
// bytes) with the arguments and settings it carries (or none, the built-in
// ones), handing `sink` clock.total() frames: the last clock.held of them the
// picture the session ended on. 0, or the status with its line in error (the
// sink's, or the host's when the replay cannot be set up).
int replay_recording(const std::string& path, const RecordingFacts& facts,
                     const std::vector<uint8_t>& pages, FrameClock clock, FrameSink& sink,
                     std::string& error);
