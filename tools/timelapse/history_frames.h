// The picture's kept history as frames: the picture before its oldest kept
// step, then after each step, ending on the picture as it is.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frame_clock.h"
#include "replay_frames.h"

// The history store as read from beside a graphics memory file, and the
// picture the file holds now.
struct HistoryFilm {
    std::vector<uint8_t> store;
    std::vector<uint8_t> pages; // both pages of the graphics memory, as they are
};

// The moments of the film: one a step in the picture, and one more when the
// graphics memory has changed since the history's last rest. -1 when the
// store is not whole.
int64_t history_moments(const HistoryFilm& film);

// When the film of a history of `moments` moments takes its frames: a frame a
// moment, or fitted to `length` seconds (0: not fitted), the end held.
FrameClock history_clock(int64_t moments, int64_t length);

// Hands sink the frames clock asks for: the picture (page 0) before the
// oldest step at moment 0, after step k at moment k, the picture as it is at
// the last. 0, or the sink's status with its line in error; 69 when the store
// is not whole.
int film_history(const HistoryFilm& film, FrameClock clock, FrameSink& sink, std::string& error);
