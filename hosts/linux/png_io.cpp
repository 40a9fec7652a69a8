// 8-bit gray PNG pictures in and out, with libpng.
#include "linux/png_io.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linux/host_paths.h"
#include "shared/picture_import.h"

namespace {

// Owns the stream and closes it on every way out of a scope. Code that closes the stream itself
// must set file to null afterwards, or the destructor would close it a second time.
struct PngFile {
    std::FILE* file = nullptr;
    ~PngFile() {
        if (file) std::fclose(file);
    }
};

// What libpng says, in words a user reads: the first reason found is kept.
void keep_message(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error && error->empty()) {
        const std::string said = message;
        if (said.find("CRC") != std::string::npos)
            *error = "the picture is damaged (a checksum does not match)";
        else if (said.find("user limit") != std::string::npos ||
                 said.find("too large") != std::string::npos ||
                 said.find("exceeds") != std::string::npos)
            *error = "the picture holds more data than can be imported (" + said + ")";
        else
            *error = "the picture is damaged (" + said + ")";
    }
    // The jump lands at the setjmp in encode or decode, which frees libpng's structures and
    // returns false. The local strings live in the block above and are destroyed before this
    // point; a jump from inside it would skip their destructors.
    png_longjmp(png, 1);
}

// Without a handler libpng would print its warnings on standard error.
void ignore_warning(png_structp, png_const_charp) {}

// Reads for libpng; a file that ends early is named as cut short.
void read_bytes(png_structp png, png_bytep data, size_t length) {
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, file) == length) return;
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error && error->empty())
        *error = std::ferror(file) ? std::string("cannot be read: ") + std::strerror(errno)
                                   : "the file is cut short: the picture is truncated";
    // png_error does not return: it goes through keep_message, which leaves the reason set above
    // in place because error is no longer empty.
    png_error(png, "read");
}

// The stream is buffered, so a full disk may not show here but only when the buffer is flushed;
// encode checks for that at its end.
void write_bytes(png_structp png, png_bytep data, size_t length) {
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, file) == length) return;
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error && error->empty()) *error = std::strerror(errno);
    png_error(png, "write");
}

void flush_bytes(png_structp png) {
    std::fflush(static_cast<std::FILE*>(png_get_io_ptr(png)));
}

// Rows are packed with no padding: in a picture 640 wide, row 2 starts at byte 1280. The stream
// stays open, since closing it is the caller's part.
bool encode(std::FILE* file, const uint8_t* pixels, int width, int height, std::string& error) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, keep_message, ignore_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // info is null when either structure could not be made, and the destroy call accepts a null
    // png, so one branch serves both failures.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    // Returns 0 when first passed and 1 when keep_message jumps back. png and info are not changed
    // after this point, so their values still hold after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, file, write_bytes, flush_bytes);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, pixels + size_t(y) * size_t(width));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Pushes the buffered tail out while a failure can still be reported. ferror also catches an
    // earlier failure in flush_bytes, which drops its result.
    if (std::fflush(file) != 0 || std::ferror(file)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// The directory part of a path: "a.png" gives ".", "/a.png" gives "/", and "/x/a.png" gives "/x".
std::string directory_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A pipe or a device named as the picture is written straight into.
bool write_straight(const std::string& path, const uint8_t* pixels, int width, int height,
                    std::string& error) {
    // With O_NONBLOCK a FIFO that has no reader fails at once with ENXIO; a plain open would wait
    // until a reader came.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ENXIO ? "a FIFO that nothing reads" : std::strerror(errno);
        return false;
    }
    // Blocking again for the writing itself: a full pipe must make the write wait, not fail with
    // EAGAIN halfway through the picture.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    PngFile out;
    out.file = fdopen(fd, "wb");
    if (!out.file) {
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    return encode(out.file, pixels, width, height, error);
}

} // namespace

bool write_gray_png(const std::string& path, const uint8_t* pixels, int width, int height,
                    std::string& error) {
    error.clear();
    struct stat st;
    // A path that does not exist yet makes stat fail and goes on to the temporary file, as a
    // regular file does.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))
            return write_straight(path, pixels, width, height, error);
        error = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
        return false;
    }
    // A hidden name beside the picture: the rename is then within one
    // filesystem, and a run cut short leaves the old picture whole.
    const std::string dir = directory_of(path);
    // With no slash, npos + 1 wraps to 0 and the whole path is the name. So "pic.png" gets the
    // pattern "./.pic.png.XXXXXX", and "/pic.png" gets "/.pic.png.XXXXXX" without a doubled slash.
    const std::string base = path.substr(path.find_last_of('/') + 1);
    std::string temp = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
    // What an export cut off here left (no export holds it now) goes first.
    remove_abandoned_files(dir, "." + base + ".", 6);
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    hold_while_written(fd);
    // mkstemp makes the file readable by its owner alone, so the usual permissions are worked out
    // here: a mask of 022 gives 0644. umask can only be read by setting it, hence the second call
    // that puts it back.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    bool ok;
    {
        PngFile out;
        out.file = fdopen(fd, "wb");
        if (!out.file) {
            error = std::strerror(errno);
            ::close(fd);
            ok = false;
        } else {
            // The data must be on the disk before the rename, or a power cut could leave the new
            // name on an incomplete picture. When encode has given its own reason, the line below
            // keeps it and errno is not consulted.
            ok = encode(out.file, pixels, width, height, error) && fsync(fileno(out.file)) == 0;
            if (!ok && error.empty()) error = std::strerror(errno);
            // Closing can still report a write error, so it counts as a failure, but it never
            // replaces an earlier reason.
            if (std::fclose(out.file) != 0 && ok) {
                error = std::strerror(errno);
                ok = false;
            }
            out.file = nullptr;
        }
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Syncing the directory makes the rename itself last through a crash. The picture is already
    // in place, so a failure here is not reported.
    int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        fsync(dir_fd);
        ::close(dir_fd);
    }
    return true;
}

namespace {

// libpng leaves by a long jump on errors: whatever owns memory belongs to the
// caller, so nothing here is skipped over.
bool decode(std::FILE* file, PictureImport& fit, std::vector<uint8_t>& row, std::string& error) {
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
    png_set_read_fn(png, file, read_bytes);
    // read_fitted has checked the signature and left the stream at byte 8, so libpng is told not
    // to expect those 8 bytes again.
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, png_max_side, png_max_side);
    png_set_chunk_cache_max(png, 256);
    png_set_chunk_malloc_max(png, png_max_chunk_bytes);
    // Words and notes about the picture change none of its levels: they are
    // passed over, never read into memory.
    static const png_byte passed_over[] =
        "tEXt\0zTXt\0iTXt\0eXIf\0sPLT\0tIME\0pHYs\0oFFs\0pCAL\0sCAL\0hIST";
    // The 11 must match the number of names in the list, each taking five bytes with its
    // terminator.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, passed_over, 11);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    int color = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    // Transparent parts become white paper.
    png_color_16 white = {0, 255, 255, 255, 255};
    png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    // color is still the type the header declared, so palette pictures are named here too: by this
    // stage they are being expanded to RGB. In the call, 1 means colour pixels are converted
    // without a warning or error, and -1 picks libpng's default weights.
    if (color == PNG_COLOR_TYPE_RGB || color == PNG_COLOR_TYPE_RGB_ALPHA ||
        color == PNG_COLOR_TYPE_PALETTE) {
        png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    }
    // Interlaced pictures are read pass by pass, each pixel straight to its
    // place: no pass needs the picture whole.
    const bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    // Must follow all the transformations above: only then do the channel count and bit depth
    // describe the rows that will be delivered.
    png_read_update_info(png, info);
    // row holds one byte per pixel, so any other layout would make png_read_row write past its
    // end.
    if (png_get_channels(png, info) != 1 || png_get_bit_depth(png, info) != 8) {
        png_error(png, "could not turn the picture into 8-bit gray");
    }
    row.resize(w);
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        const png_uint_32 cols = interlaced ? PNG_PASS_COLS(w, pass) : w;
        const png_uint_32 rows = interlaced ? PNG_PASS_ROWS(h, pass) : h;
        // A narrow picture has no pixels in some passes: one 4 wide has none in pass 1, which
        // starts at column 4. libpng skips such a pass as well, so asking for its rows would take
        // rows of a later pass.
        if (cols == 0) continue;
        for (png_uint_32 r = 0; r < rows; ++r) {
            png_read_row(png, row.data(), nullptr);
            // Turns a position within the pass into one in the picture: row 3 of pass 6 is row 7,
            // and column 1 of pass 1 is column 12. Interlaced pixels therefore reach
            // picture_import_take out of picture order.
            const png_uint_32 y = interlaced ? PNG_ROW_FROM_PASS_ROW(r, pass) : r;
            for (png_uint_32 i = 0; i < cols; ++i) {
                const png_uint_32 x = interlaced ? PNG_COL_FROM_PASS_COL(i, pass) : i;
                picture_import_take(fit, x, y, row[i]);
            }
        }
    }
    // Reads on to the closing chunk, so a file cut off after its last row of pixels is still
    // refused.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool read_fitted(const std::string& path, PictureImport& fit, std::vector<uint8_t>& pixels,
                 int& width, int& height, std::string& error) {
    error.clear();
    PngFile in;
    // A FIFO or a device is never waited on, nor read as a picture.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
        ::close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    in.file = fdopen(fd, "rb");
    if (!in.file) {
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    // The signature and the size the header declares, looked at before
    // libpng takes any memory for the picture.
    uint8_t head[24] = {};
    // 24 bytes reach just to the end of the height: 8 of signature, 8 of chunk length and type, 4
    // of width and 4 of height. A shorter file gives a smaller got, which is passed on with the
    // bytes.
    const size_t got = std::fread(head, 1, sizeof head, in.file);
    if (!picture_import_begin(head, got, fit, error)) return false;
    if (std::fseek(in.file, 8, SEEK_SET) != 0) {
        error = std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> row;
    if (!decode(in.file, fit, row, error)) return false;
    picture_import_finish(fit);
    // The caller's pixels, width and height are set only here, after everything has succeeded; a
    // refused file leaves them as they were.
    pixels = std::move(fit.pixels);
    width = fit.tw;
    height = fit.th;
    return true;
}

} // namespace

bool import_gray_png(const std::string& path, int max_width, int max_height,
                     std::vector<uint8_t>& pixels, int& width, int& height, std::string& error) {
    PictureImport fit;
    fit.max_w = max_width;
    fit.max_h = max_height;
    fit.refuse_larger = false;
    return read_fitted(path, fit, pixels, width, height, error);
}

bool read_gray_png(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height,
                   std::string& error, int max_width, int max_height) {
    PictureImport fit;
    fit.max_w = max_width;
    fit.max_h = max_height;
    // The only setting in which this differs from import_gray_png; both read through read_fitted.
    fit.refuse_larger = true;
    return read_fitted(path, fit, pixels, width, height, error);
}
