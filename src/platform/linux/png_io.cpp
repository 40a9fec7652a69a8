// 8-bit gray PNG pictures in and out, with libpng.
#include "platform/linux/png_io.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

namespace {

// Closes the file on every way out of the function that owns it. The libpng jumps land inside that
// function or in one it called, so this destructor still runs.
struct PngFile {
    std::FILE* file = nullptr;
    ~PngFile() {
        if (file) std::fclose(file);
    }
};

// libpng requires that its error handler not return. The text is copied into the caller's string
// first, then the jump lands at the setjmp of the function that made png.
void keep_message(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error) *error = message;
    png_longjmp(png, 1);
}

// A warning neither stops the work nor reaches the caller.
void ignore_warning(png_structp, png_const_charp) {}

} // namespace

bool write_gray_png(const std::string& path, const uint8_t* pixels, int width, int height,
                    std::string& error) {
    PngFile out;
    out.file = std::fopen(path.c_str(), "wb");
    if (!out.file) {
        error = std::strerror(errno);
        return false;
    }
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, keep_message, ignore_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Covers a failure of either create call; the destroy call accepts a null png.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    // Zero on the first pass. A libpng error below comes back here with a nonzero value, and
    // keep_message has already filled error.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out.file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // Rows lie one after another without padding, one byte a pixel: at width 100, row 2 starts
        // at byte 200.
        png_write_row(png, pixels + size_t(y) * size_t(width));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may fail to reach the disk only now, and the result of the later fclose is
    // not looked at.
    if (std::fflush(out.file) != 0 || std::ferror(out.file)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

namespace {

// libpng leaves by a long jump on errors: whatever owns memory belongs to the
// caller, so nothing here is skipped over.
bool decode(std::FILE* file, std::vector<uint8_t>& rows, std::vector<png_bytep>& row_pointers,
            png_uint_32& w, png_uint_32& h, std::string& error) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, keep_message, ignore_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    // read_gray_png has already read the eight signature bytes; without this libpng would look for
    // them again and fail.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    w = png_get_image_width(png, info);
    h = png_get_image_height(png, info);
    // png_error does not return; it ends in the setjmp branch above. The limit also lets both
    // sizes fit an int.
    if (w == 0 || h == 0 || w > 65535 || h > 65535) png_error(png, "picture size not usable");
    // The type as stored in the file. The tests below rely on it, not on what the conversions make
    // of it.
    int color = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    // Spreads small samples over the full range, so a 1-bit 1 becomes 255.
    if (color == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    // Makes a transparent colour or palette entry into alpha, which the background step can then
    // blend.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    // Transparent parts become white paper.
    png_color_16 white = {0, 255, 255, 255, 255};
    // Blending also removes the alpha channel, which the one-channel check below depends on.
    png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    if (color == PNG_COLOR_TYPE_RGB || color == PNG_COLOR_TYPE_RGB_ALPHA ||
        color == PNG_COLOR_TYPE_PALETTE) {
        // The 1 converts coloured pixels without a warning or error, and the negative weights
        // select libpng's defaults.
        png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    }
    png_set_interlace_handling(png);
    // Brings info up to date with the conversions, so the check below sees the rows as they will
    // be delivered.
    png_read_update_info(png, info);
    // The buffer holds one byte a pixel; wider rows would run past its end.
    if (png_get_channels(png, info) != 1 || png_get_bit_depth(png, info) != 8) {
        png_error(png, "could not turn the picture into 8-bit gray");
    }
    rows.resize(size_t(w) * size_t(h));
    row_pointers.resize(h);
    // Taken after the resize, which may move the data.
    for (png_uint_32 y = 0; y < h; ++y) row_pointers[y] = rows.data() + size_t(y) * w;
    png_read_image(png, row_pointers.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

bool read_gray_png(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height,
                   std::string& error) {
    PngFile in;
    in.file = std::fopen(path.c_str(), "rb");
    if (!in.file) {
        error = std::strerror(errno);
        return false;
    }
    uint8_t signature[8] = {};
    // A file shorter than eight bytes is refused here too.
    if (std::fread(signature, 1, 8, in.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        error = "not a PNG picture";
        return false;
    }
    std::vector<uint8_t> rows;
    std::vector<png_bytep> row_pointers;
    png_uint_32 w = 0, h = 0;
    if (!decode(in.file, rows, row_pointers, w, h, error)) return false;
    // The caller's pixels and sizes change only after the whole picture was decoded.
    pixels = std::move(rows);
    width = int(w);
    height = int(h);
    return true;
}
