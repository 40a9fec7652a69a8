// The frames of a recording as it replays, in any host: what a recording
// holds beyond its reports, when its frames fall due, and the pictures taken
// as the replay's pen script plays. Host-free: the program and the page both
// take their frames here, so the page's are the program's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frame_clock.h"

struct PenItem;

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

// The frames of a recording: fitted to `length` seconds (0: none), or one
// every `every` reports (0: none), or at the recording's own pace where it
// kept its times, else one a report; the end held three seconds. A count of
// reports makes the recording's moments reports (facts changes so).
FrameClock recording_clock(int64_t length, int64_t every, RecordingFacts& facts);

// Takes the pictures: 640 x 400 levels of page 0 as the picture is under the
// panel, a pop-up and the cursor. 0 goes on; another status stops the replay
// and is its result.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    virtual int frame(const uint8_t* picture, std::string& error) = 0;
};

// The frames of one replay as its script's items play: a frame that falls
// due before a report is the picture the reports before it left.
class ReplayFrames {
  public:
    ReplayFrames(const FrameClock& clock, bool timed, FrameSink& sink);
    // Every item, just before it plays.
    void item(const PenItem& item);
    // The replay is over: the rest of the frames are the picture it ended on.
    void finish();
    // 0, or the sink's status (the replay was ended as if ESC were held).
    int status() const { return failed; }
    const std::string& error() const { return failure; }

  private:
    void take_frame();

    FrameClock clock;
    bool timed;
    FrameSink& sink;
    int64_t reports = 0, waited = 0;
    int failed = 0;
    std::string failure;
    std::vector<uint8_t> picture;
};
