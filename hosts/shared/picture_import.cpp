/*
 * Sets up the import of a PNG from its first bytes and, once the levels are in, turns cell sums
 * into averages. The caller fills in the box limits, calls picture_import_begin, hands over each
 * pixel through picture_import_take, then calls picture_import_finish. A picture that fits has its
 * levels stored directly; a larger one is summed per target cell through the row and column maps
 * built at the start.
 */
#include "shared/picture_import.h"

#include <cstring>

namespace {

uint32_t big_endian(const uint8_t* b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// The box the picture goes into: its own size when it fits, else scaled down
// keeping its shape.
void fitted_size(uint32_t w, uint32_t h, int max_w, int max_h, int& tw, int& th) {
    tw = int(w);
    th = int(h);
    if (int64_t(w) <= max_w && int64_t(h) <= max_h) return;
    // Cross-multiplied to find the limiting side without fractions: 1000 x 500 into 640 x 400
    // gives 400000 >= 320000, so the width limits and the height becomes (320000 + 500) / 1000 =
    // 320.
    if (int64_t(w) * max_h >= int64_t(h) * max_w) {
        tw = max_w;
        th = int((int64_t(h) * max_w + w / 2) / w);
    } else {
        th = max_h;
        tw = int((int64_t(w) * max_h + h / 2) / h);
    }
    // A very thin picture can round to 0 on its short side; one pixel is kept.
    if (tw < 1) tw = 1;
    if (th < 1) th = 1;
}

// The cells of the box average: source column x (row y) falls into target
// column map[x], and each cell spans [start[t], start[t + 1]).
void cell_map(uint32_t n, int t_count, std::vector<uint16_t>& map, std::vector<uint32_t>& start) {
    map.assign(n, 0);
    start.assign(size_t(t_count) + 1, n);
    for (int t = 0; t < t_count; ++t) {
        // Each cell starts where the one before ends, so no source pixel is skipped or counted
        // twice: 5 pixels in 2 cells give [0, 2) and [2, 5).
        uint32_t a = uint32_t(int64_t(t) * n / t_count), b = uint32_t(int64_t(t + 1) * n / t_count);
        if (b <= a) b = a + 1;
        start[size_t(t)] = a;
        for (uint32_t i = a; i < b && i < n; ++i) map[i] = uint16_t(t);
    }
}

const uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

} // namespace

bool picture_import_begin(const uint8_t* head, size_t got, PictureImport& in, std::string& error) {
    if (got < 8 || std::memcmp(head, png_signature, 8) != 0) {
        error = "not a PNG picture";
        return false;
    }
    if (got < 24) {
        error = "the file is cut short: the picture is truncated";
        return false;
    }
    if (std::memcmp(head + 12, "IHDR", 4) != 0) {
        error = "the picture is damaged (it does not start with its header)";
        return false;
    }
    const uint32_t w = big_endian(head + 16), h = big_endian(head + 20);
    if (w == 0 || h == 0) {
        error = "the picture is damaged (it declares no pixels)";
        return false;
    }
    // This limit also keeps the later casts to int and the 16-bit cell numbers in range.
    if (w > picture_max_side || h > picture_max_side) {
        error = "the picture is " + std::to_string(w) + " x " + std::to_string(h) +
                " pixels; at most " + std::to_string(picture_max_side) + " x " +
                std::to_string(picture_max_side) + " can be imported";
        return false;
    }
    if (in.refuse_larger && (int64_t(w) > in.max_w || int64_t(h) > in.max_h)) {
        error = "the picture is larger than " + std::to_string(in.max_w) + " x " +
                std::to_string(in.max_h);
        return false;
    }
    // A refusal returns before this point, leaving the caller's structure as it was.
    in.w = w;
    in.h = h;
    fitted_size(w, h, in.max_w, in.max_h, in.tw, in.th);
    in.scaled = in.tw != int(w) || in.th != int(h);
    in.pixels.assign(size_t(in.tw) * size_t(in.th), 255);
    if (in.scaled) {
        in.sums.assign(size_t(in.tw) * size_t(in.th), 0);
        // Both maps are needed even if only one side shrinks, since picture_import_take looks up
        // both.
        cell_map(w, in.tw, in.col_cell, in.col_start);
        cell_map(h, in.th, in.row_cell, in.row_start);
    }
    return true;
}

void picture_import_finish(PictureImport& in) {
    if (!in.scaled) return;
    for (int ty = 0; ty < in.th; ++ty) {
        const uint32_t rows = in.row_start[size_t(ty) + 1] > in.row_start[size_t(ty)]
                                  ? in.row_start[size_t(ty) + 1] - in.row_start[size_t(ty)]
                                  : 1;
        for (int tx = 0; tx < in.tw; ++tx) {
            const uint32_t cols = in.col_start[size_t(tx) + 1] > in.col_start[size_t(tx)]
                                      ? in.col_start[size_t(tx) + 1] - in.col_start[size_t(tx)]
                                      : 1;
            const uint64_t count = uint64_t(rows) * cols;
            const size_t at = size_t(ty) * size_t(in.tw) + size_t(tx);
            // Half the count rounds to nearest: a sum of 1000 over 6 pixels gives 1003 / 6 = 167.
            in.pixels[at] = uint8_t((in.sums[at] + count / 2) / count);
        }
    }
}
