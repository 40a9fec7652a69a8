// A picture coming in as gray levels, fitted into a box: the checks of its
// header, the box it goes into (its own size, or scaled down keeping its
// shape), the box averages and the messages of a refusal. Every host's import
// goes through here; only the decoding of the file's bytes into levels is the
// host's own (libpng, or the browser's).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The largest picture import takes, each side; anything larger is refused
// before memory is taken for it.
constexpr uint32_t picture_max_side = 16384;

struct PictureImport {
    int max_w = 0, max_h = 0;
    bool refuse_larger = false; // the picture whole or not at all
    uint32_t w = 0, h = 0;      // the picture's own size
    int tw = 0, th = 0;         // the box it goes into
    bool scaled = false;
    std::vector<uint8_t> pixels; // tw x th levels, white until taken
    std::vector<uint64_t> sums;
    std::vector<uint16_t> col_cell, row_cell;
    std::vector<uint32_t> col_start, row_start;
};

// The file's first bytes (got of them, 24 or more give the header): false
// with the reason in words when they are no PNG, are cut short, damaged, or
// declare a picture too large; else the box is set up.
bool picture_import_begin(const uint8_t* head, size_t got, PictureImport& in, std::string& error);

// The level of the picture's pixel (x, y), into its place or its cell's sum.
inline void picture_import_take(PictureImport& in, uint32_t x, uint32_t y, uint8_t level) {
    if (!in.scaled)
        in.pixels[size_t(y) * size_t(in.tw) + x] = level;
    else
        in.sums[size_t(in.row_cell[y]) * size_t(in.tw) + in.col_cell[x]] += level;
}

// Once every pixel is taken: the box's levels, each cell the rounded average of
// the pixels it covers.
void picture_import_finish(PictureImport& in);
