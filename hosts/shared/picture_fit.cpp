#include "shared/picture_fit.h"

#include <algorithm>
#include <cstring>

#include "screen/frame_buffer.h"

namespace {

// p and q blended, w/256 of q; the top byte (alpha or unused) is p's.
inline uint32_t mix(uint32_t p, uint32_t q, uint32_t w) {
    if (w == 0) return p;
    uint32_t rb = (((p & 0xFF00FFu) * (256 - w) + (q & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
    uint32_t g = (((p & 0x00FF00u) * (256 - w) + (q & 0x00FF00u) * w) >> 8) & 0x00FF00u;
    return (p & 0xFF000000u) | rb | g;
}

} // namespace

int picture_height(PixelAspect aspect) {
    return aspect == PixelAspect::tall ? screen_h * 6 / 5 : screen_h;
}

int largest_whole_scale(int room_w, int room_h, PixelAspect aspect) {
    return std::max(1, std::min(room_w / screen_w, room_h / picture_height(aspect)));
}

PictureRect fit_picture(int out_w, int out_h, PixelAspect aspect) {
    const int pw = screen_w, ph = picture_height(aspect);
    out_w = std::max(out_w, 1), out_h = std::max(out_h, 1);
    PictureRect r;
    // The largest scale that fits, as the side that limits it.
    bool width_limits = int64_t(out_w) * ph <= int64_t(out_h) * pw;
    int n = std::min(out_w / pw, out_h / ph);
    // The whole factor n is kept unless the room allows more than 1.5 n.
    bool whole = n >= 1 && (width_limits ? int64_t(out_w) * 2 <= int64_t(pw) * n * 3
                                         : int64_t(out_h) * 2 <= int64_t(ph) * n * 3);
    if (whole) {
        r.w = pw * n, r.h = ph * n;
    } else if (width_limits) {
        r.w = out_w, r.h = std::max(int(int64_t(out_w) * ph / pw), 1);
    } else {
        r.h = out_h, r.w = std::max(int(int64_t(out_h) * pw / ph), 1);
    }
    r.x = (out_w - r.w) / 2, r.y = (out_h - r.h) / 2;
    return r;
}

WindowSize window_size_for(int scale, PixelAspect aspect, int room_w, int room_h,
                           std::string& note) {
    const int ph = picture_height(aspect);
    const bool room_known = room_w > 0 && room_h > 0;
    if (scale > 0) {
        if (room_known && (screen_w * scale > room_w || ph * scale > room_h)) {
            int fits = largest_whole_scale(room_w, room_h, aspect);
            if (fits >= scale) return {screen_w * scale, ph * scale};
            note = "shadink: --scale=" + std::to_string(scale) + " is too large for the screen; " +
                   "using " + std::to_string(fits);
            scale = fits;
        }
        return {screen_w * scale, ph * scale};
    }
    if (!room_known) return {screen_w, ph};
    PictureRect r = fit_picture(room_w, room_h, aspect);
    return {std::max(r.w, screen_w / 4), std::max(r.h, ph / 4)};
}

// The pixel whose span holds the output pixel's centre.
void output_to_pixel(const PictureRect& rect, int ox, int oy, int16_t& px, int16_t& py) {
    auto map = [](int o, int start, int size, int pixels) {
        int64_t d = int64_t(o) - start;
        int64_t p = d < 0 ? -1 : (2 * d + 1) * pixels / (2 * int64_t(size));
        return int16_t(std::clamp<int64_t>(p, 0, pixels - 1));
    };
    px = map(ox, rect.x, rect.w, screen_w);
    py = map(oy, rect.y, rect.h, screen_h);
}

// The picture enlarged k times (k whole, the least that is not smaller than
// the output) and then filtered linearly down to the output: output pixel i
// takes its centre at (i + 1/2) K / out in the enlarged picture, K = k pixels.
std::vector<ScaleTap> scale_taps(int out_size, int pixels) {
    std::vector<ScaleTap> taps(size_t(std::max(out_size, 0)));
    if (out_size <= 0) return taps;
    const int64_t k = (out_size + pixels - 1) / pixels;
    const int64_t big = k * pixels;
    for (int i = 0; i < out_size; ++i) {
        int64_t p256 = (2 * int64_t(i) + 1) * big * 256 / (2 * int64_t(out_size)) - 128;
        if (p256 < 0) p256 = 0;
        int64_t j = p256 >> 8, t = p256 & 255;
        int64_t a = j / k, b = std::min(j + 1, big - 1) / k;
        taps[size_t(i)] = {uint16_t(a), uint16_t(b), uint16_t(a == b ? 0 : t)};
    }
    return taps;
}

void draw_picture_rows(const uint8_t* page0, const uint32_t colour[256],
                       const std::vector<ScaleTap>& cols, const std::vector<ScaleTap>& rows, int y0,
                       int y1, uint8_t* out, int pitch) {
    const int w = int(cols.size());
    bool sharp_columns = true;
    for (const ScaleTap& c : cols) sharp_columns &= c.weight == 0;
    y0 = std::max(y0, 0), y1 = std::min(y1, int(rows.size()));
    for (int y = y0; y < y1; ++y) {
        uint32_t* line = reinterpret_cast<uint32_t*>(out + int64_t(y) * pitch);
        const ScaleTap& ry = rows[size_t(y)];
        // A row that repeats the one above it is copied.
        if (y > y0 && ry.weight == 0 && rows[size_t(y - 1)].weight == 0 &&
            rows[size_t(y - 1)].a == ry.a) {
            std::memcpy(line, out + int64_t(y - 1) * pitch, size_t(w) * 4);
            continue;
        }
        const uint8_t* top = page0 + size_t(ry.a) * screen_w;
        const uint8_t* bottom = page0 + size_t(ry.b) * screen_w;
        if (sharp_columns && ry.weight == 0) {
            for (int x = 0; x < w; ++x) line[x] = colour[top[cols[size_t(x)].a]];
            continue;
        }
        for (int x = 0; x < w; ++x) {
            const ScaleTap& cx = cols[size_t(x)];
            uint32_t upper = mix(colour[top[cx.a]], colour[top[cx.b]], cx.weight);
            if (ry.weight != 0) {
                uint32_t lower = mix(colour[bottom[cx.a]], colour[bottom[cx.b]], cx.weight);
                upper = mix(upper, lower, ry.weight);
            }
            line[x] = upper;
        }
    }
}
