#include "brush/masks.h"

#include <cstring>

#include "brush/tip_shape.h"
#include "records/settings.h"

uint8_t brush_mask[mask_capacity];

namespace {

int16_t sign(int16_t v) {
    return int16_t((v > 0) - (v < 0));
}
int16_t magnitude(int16_t v) {
    return v < 0 ? int16_t(-v) : v;
}

int16_t coverage(int16_t depth, int16_t height) {
    int16_t c = int16_t(depth - height);
    return c < 0 ? int16_t(0) : c > mask_full_scale ? mask_full_scale : c;
}

// The four reliefs one mask cell blends between, and the weights of the phase.
struct Blend {
    int16_t h00, h10, h01, h11;
    int16_t wx, wy; // |j| and |i|, in fifths
};

int32_t blend(const Blend& b, int16_t v00, int16_t v10, int16_t v01, int16_t v11) {
    return int32_t(5 - b.wy) * ((5 - b.wx) * v00 + b.wx * v10) +
           int32_t(b.wy) * ((5 - b.wx) * v01 + b.wx * v11);
}

uint8_t cell_value(const Blend& b, int16_t depth, bool soft) {
    int32_t s25 = blend(b, coverage(depth, b.h00), coverage(depth, b.h10), coverage(depth, b.h01),
                        coverage(depth, b.h11));
    if (!soft) return uint8_t(s25 / 25);
    // Below the relief the coverage fades with the depth still left to press.
    int32_t hbar = blend(b, b.h00, b.h10, b.h01, b.h11) / 25;
    int32_t f = depth - hbar;
    if (f <= 0) return 0;
    return uint8_t(((s25 * f) / depth) / 25);
}

uint8_t height_at(int16_t col, int16_t row) {
    return tip_height[row * 9 + col];
}

} // namespace

void build_brush_masks() {
    int16_t size = settings.brush_size;
    if (size < 1 || size > 7) return;
    int16_t depth = brush_depth(size);
    int16_t r = brush_radius(size);
    int16_t n = int16_t(2 * r + 1);
    bool soft = settings.soft_edge != 0;

    for (int16_t fy = 0; fy < 5; ++fy) {
        for (int16_t fx = 0; fx < 5; ++fx) {
            int16_t j = int16_t(fx - 2), i = int16_t(fy - 2);
            // A tip right of the pixel centre shows each pixel the relief from
            // further left, so the blend leans against the phase.
            int16_t sx = sign(j), sy = sign(i);
            uint8_t* plane = brush_mask + (fy * 5 + fx) * n * n;
            for (int16_t cy = 0; cy < n; ++cy) {
                for (int16_t cx = 0; cx < n; ++cx) {
                    int16_t tx = int16_t(cx + 4 - r), ty = int16_t(cy + 4 - r);
                    Blend b{height_at(tx, ty),
                            height_at(int16_t(tx - sx), ty),
                            height_at(tx, int16_t(ty - sy)),
                            height_at(int16_t(tx - sx), int16_t(ty - sy)),
                            magnitude(j),
                            magnitude(i)};
                    plane[cy * n + cx] = cell_value(b, depth, soft);
                }
            }
        }
    }
}

void reset_brush_masks() {
    std::memset(brush_mask, 0, sizeof brush_mask);
}
