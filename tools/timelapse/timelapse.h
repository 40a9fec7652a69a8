// shadink-vram timelapse: the making of a picture as a film, from a recorded
// session replayed without a display, or from the picture's kept history.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "history_frames.h"

struct TimelapseRequest {
    std::string from;   // the recording (--from); "" films the history
    std::string out;    // the film; its name's ending gives the format
    int64_t length = 0; // seconds, 0: the session's own pace
    int64_t every = 0;  // reports a frame, 0: the session's own pace
    int scale = 0;      // 0: the least that makes the film 1280 wide
    bool tall_pixels = false;
    bool progress = false;      // a progress bar on standard error
    std::vector<uint8_t> pages; // where the replay starts: both pages
    HistoryFilm history;        // without a recording: the history and the picture
    std::string history_path;
};

// Writes the film: 0, or the status with its one line printed.
int make_timelapse(const TimelapseRequest& request);
