#include "shared/picture_fit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Sizes in, picture rectangle out: a whole factor where it uses the room well,
// else the largest scale that fits; centred, the aspect kept either way.
TEST(PictureFit, WholeFactorUnlessTheRoomHoldsMoreThanHalfAgain) {
    struct Case {
        int out_w, out_h;
        PixelAspect aspect;
        PictureRect want;
    } cases[] = {
        {640, 400, PixelAspect::square, {0, 0, 640, 400}},
        {1920, 1080, PixelAspect::square, {320, 140, 1280, 800}}, // 2.7x fits: 2 is kept
        {1366, 768, PixelAspect::square, {69, 0, 1228, 768}},     // 1.92x fits: not 1x
        {1366, 728, PixelAspect::square, {101, 0, 1164, 728}},
        {960, 600, PixelAspect::square, {160, 100, 640, 400}}, // 1.5x exactly: 1x is kept
        {961, 601, PixelAspect::square, {0, 0, 961, 600}},     // a little more: not
        {900, 600, PixelAspect::square, {130, 100, 640, 400}}, // 1.41x: 1x is kept
        {3840, 2160, PixelAspect::square, {320, 80, 3200, 2000}},
        {320, 400, PixelAspect::square, {0, 100, 320, 200}}, // smaller than the picture
        {800, 300, PixelAspect::square, {160, 0, 480, 300}},
        {640, 480, PixelAspect::tall, {0, 0, 640, 480}},
        {1920, 1080, PixelAspect::tall, {320, 60, 1280, 960}},
        {1366, 768, PixelAspect::tall, {171, 0, 1024, 768}}, // 1.6x: more than 1.5 x 1
        {1024, 768, PixelAspect::tall, {0, 0, 1024, 768}},
        {800, 600, PixelAspect::tall, {80, 60, 640, 480}},
        {1, 1, PixelAspect::square, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.out_w << "x" << c.out_h << " aspect " << int(c.aspect));
        PictureRect r = fit_picture(c.out_w, c.out_h, c.aspect);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.w, c.want.w);
        EXPECT_EQ(r.h, c.want.h);
    }
}

TEST(PictureFit, ScaleTooLargeForTheScreenIsCutWithANote) {
    struct Case {
        int scale;
        PixelAspect aspect;
        int room_w, room_h;
        WindowSize want;
        bool note;
    } cases[] = {
        {3, PixelAspect::square, 1366, 728, {640, 400}, true},
        {2, PixelAspect::square, 1920, 1040, {1280, 800}, false},
        {3, PixelAspect::square, 1920, 1040, {1280, 800}, true},
        {2, PixelAspect::tall, 1920, 1040, {1280, 960}, false},
        {16, PixelAspect::square, 0, 0, {10240, 6400}, false}, // the screen does not say
        {1, PixelAspect::square, 320, 200, {640, 400}, false}, // 1 is always allowed
        {0, PixelAspect::square, 1366, 728, {1164, 728}, false},
        {0, PixelAspect::square, 1920, 1040, {1280, 800}, false},
        {0, PixelAspect::tall, 1920, 1040, {1280, 960}, false},
        {0, PixelAspect::square, 0, 0, {640, 400}, false},
        {0, PixelAspect::square, 200, 100, {160, 100}, false}, // no smaller than a quarter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "--scale=" << c.scale << " in " << c.room_w << "x" << c.room_h);
        std::string note;
        WindowSize got = window_size_for(c.scale, c.aspect, c.room_w, c.room_h, note);
        EXPECT_EQ(got.w, c.want.w);
        EXPECT_EQ(got.h, c.want.h);
        EXPECT_EQ(!note.empty(), c.note) << note;
        if (c.note) {
            EXPECT_EQ(note.rfind("shadink: --scale=", 0), 0u) << note;
            EXPECT_EQ(note.find('\n'), std::string::npos);
            EXPECT_NE(note.find("using " + std::to_string(got.w / 640)), std::string::npos) << note;
        }
    }
}

// What is drawn at an output pixel and what the pointer there points at are
// the same picture pixel: the drawn pixel's colour is, or is mostly, the pixel
// output_to_pixel names. A whole factor draws every pixel as an exact block.
TEST(PictureFit, DrawnPixelsAndPointerMappingAgreeOnEverySize) {
    std::vector<uint8_t> page(640 * 400);
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t((i * 7919 + i / 640 * 31) % 251);
    uint32_t colour[256];
    for (int n = 0; n < 256; ++n)
        colour[n] = 0xFF000000u | uint32_t(n) << 16 | uint32_t(n) << 8 | n;
    const struct {
        int out_w, out_h;
        PixelAspect aspect;
        bool whole;
    } sizes[] = {
        {1280, 800, PixelAspect::square, true}, {1366, 768, PixelAspect::square, false},
        {640, 400, PixelAspect::square, true},  {1920, 1080, PixelAspect::tall, false},
        {333, 250, PixelAspect::square, false},
    };
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.out_w << "x" << size.out_h);
        PictureRect r = fit_picture(size.out_w, size.out_h, size.aspect);
        std::vector<ScaleTap> cols = scale_taps(r.w, 640), rows = scale_taps(r.h, 400);
        std::vector<uint32_t> out(size_t(r.w) * size_t(r.h));
        draw_picture_rows(page.data(), colour, cols, rows, 0, r.h,
                          reinterpret_cast<uint8_t*>(out.data()), r.w * 4);
        int misses = 0, blended = 0;
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) {
                int16_t px, py;
                output_to_pixel(r, r.x + x, r.y + y, px, py);
                const ScaleTap& tx = cols[size_t(x)];
                const ScaleTap& ty = rows[size_t(y)];
                int near_x = tx.weight >= 128 ? tx.b : tx.a,
                    near_y = ty.weight >= 128 ? ty.b : ty.a;
                misses += near_x != px || near_y != py;
                blended += tx.weight != 0 || ty.weight != 0;
                if (tx.weight == 0 && ty.weight == 0)
                    misses += out[size_t(y) * size_t(r.w) + size_t(x)] !=
                              colour[page[size_t(py) * 640 + size_t(px)]];
            }
        EXPECT_EQ(misses, 0);
        if (size.whole) {
            EXPECT_EQ(blended, 0);
        }
        // Sharp: only the columns across a picture pixel's edge blend.
        int blended_columns = 0;
        for (const ScaleTap& t : cols) blended_columns += t.weight != 0;
        if (r.w > 640) {
            EXPECT_LE(blended_columns * 10, r.w * 6);
        }
    }
}

} // namespace
