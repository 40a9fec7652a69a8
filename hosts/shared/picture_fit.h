// Where the 640 x 400 picture lies in a window, and how each window pixel is
// made from the picture's pixels. Pure, so a window of any size can be checked
// without a display.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Square pixels (the picture is 640 x 400), or the machine's 400-line monitor
// on a 4:3 screen: pixels 1.2 times as tall as wide (the picture is 640 x 480).
enum class PixelAspect : uint8_t { square, tall };

struct PictureRect {
    int x, y, w, h;
};

// The picture's size at scale 1: 640 x 400, or 640 x 480 with tall pixels.
int picture_height(PixelAspect aspect);

// Where the picture lies in an output of out_w x out_h pixels, centred, aspect
// kept: the largest whole factor that fits, unless the largest scale that
// fits is more than 1.5 times that factor (a 1366 x 768 screen would show the
// picture at 1x); then, and below 1x, the largest scale that fits.
PictureRect fit_picture(int out_w, int out_h, PixelAspect aspect = PixelAspect::square);

// The largest whole scale of the picture that fits in room_w x room_h, at least 1.
int largest_whole_scale(int room_w, int room_h, PixelAspect aspect);

// The window's size for --scale (0: fit the room) on a screen whose usable
// room for the window's inside is room_w x room_h (0 x 0 when unknown). A scale
// too large for the room becomes the largest that fits, with a note saying so.
struct WindowSize {
    int w, h;
};
WindowSize window_size_for(int scale, PixelAspect aspect, int room_w, int room_h,
                           std::string& note);

// The screen pixel under an output point, clamped to the picture. Exactly the
// pixel the drawing below puts there (the nearer one where two blend).
void output_to_pixel(const PictureRect& rect, int ox, int oy, int16_t& px, int16_t& py);

// One output column (or row) of the picture rectangle: made of picture column
// a and, with weight/256, of column b. A whole-factor scale has no weights; any
// other is a whole-factor enlargement made smooth: sharp inside each pixel,
// blended only across the pixel's edge.
struct ScaleTap {
    uint16_t a, b;
    uint16_t weight; // 0..256, of b
};
std::vector<ScaleTap> scale_taps(int out_size, int pixels);

// Output rows [y0, y1) of the picture rectangle, drawn from page 0's levels
// through colour (a level's 32-bit pixel value) into row pointers at pitch
// bytes: out points at the rectangle's top left.
void draw_picture_rows(const uint8_t* page0, const uint32_t colour[256],
                       const std::vector<ScaleTap>& cols, const std::vector<ScaleTap>& rows, int y0,
                       int y1, uint8_t* out, int pitch);
