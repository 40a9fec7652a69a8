// Looking at what a drawing call changed on a page.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "screen/frame_buffer.h"

using Pixel = std::pair<int, int>; // (x, y) of the picture; offsets past it as (offset, -1)
using PixelSet = std::set<Pixel>;

inline std::vector<uint8_t> snapshot(int page = 0) {
    const uint8_t* p = frame_buffer.pages[page];
    return std::vector<uint8_t>(p, p + page_bytes);
}

// Every byte of the page that differs from the snapshot; hidden-tail bytes are
// named by their offset with y = -1.
inline PixelSet changed_since(const std::vector<uint8_t>& before, int page = 0) {
    PixelSet changed;
    const uint8_t* p = frame_buffer.pages[page];
    for (uint32_t o = 0; o < page_bytes; ++o)
        if (p[o] != before[o])
            changed.insert(o < picture_bytes ? Pixel(int(o % 640), int(o / 640))
                                             : Pixel(int(o), -1));
    return changed;
}

// The marked cells ('#' or any letter other than '.') of a picture drawn as rows
// of text, placed with its top-left cell at (x, y).
inline PixelSet cells(const std::vector<std::string>& rows, int x, int y) {
    PixelSet set;
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c] != '.') set.insert({x + int(c), y + int(r)});
    return set;
}

inline uint8_t level_at(int x, int y, int page = 0) {
    return frame_buffer.pages[page][uint32_t(y) * 640 + uint32_t(x)];
}

// A page where neighbouring pixels differ, so a misplaced restore shows.
inline void fill_pattern(int page, uint8_t seed = 0) {
    uint8_t* p = frame_buffer.pages[page];
    for (uint32_t o = 0; o < page_bytes; ++o) p[o] = uint8_t(o * 7 + o / 640 * 13 + seed);
}
