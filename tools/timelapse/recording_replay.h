// A recorded session played again without a display, in this process, by the
// program itself on the Linux host, with a picture taken whenever a frame of
// the time-lapse falls due.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "replay_frames.h"

// Plays the recording from `pages` (both pages of a graphics memory, 524288
// bytes) with the arguments and settings it carries (or none, the built-in
// ones), handing `sink` clock.total() frames: the last clock.held of them the
// picture the session ended on. 0, or the status with its line in error (the
// sink's, or the host's when the replay cannot be set up).
int replay_recording(const std::string& path, const RecordingFacts& facts,
                     const std::vector<uint8_t>& pages, FrameClock clock, FrameSink& sink,
                     std::string& error);
