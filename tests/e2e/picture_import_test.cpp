// Pictures that lie about themselves: import refuses them with a line that
// says why, before it takes memory for what they claim, and reads any picture
// it accepts a row at a time.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>

#include "process.h"

namespace {

// CRC-32 as PNG stores it, worked out bit by bit: the register starts as all ones and is inverted
// at the end. The crafted pictures need right sums, or a reader could refuse them as damaged and
// not for the claim under test.
uint32_t crc_of(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        // The term 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
        // polynomial goes in only for a set bit.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The length counts the data alone, while the checksum covers type and data but not the length. An
// empty chunk such as IEND therefore takes 4 + 4 + 0 + 4 = 12 bytes.
std::string chunk(const std::string& type, const std::string& data) {
    return be32(uint32_t(data.size())) + type + data + be32(crc_of(type + data));
}

const std::string signature = "\x89PNG\r\n\x1a\n";

// The explicit length 5 keeps the zero bytes, at the first of which a plain C string would end.
// With two sizes of 4 bytes the data comes to the 13 bytes PNG asks for.
std::string header(uint32_t w, uint32_t h) {
    return chunk("IHDR", be32(w) + be32(h) + std::string("\x08\x00\x00\x00\x00", 5));
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before an import starts.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// shadink-vram with its address space limited, as a small machine or a
// container would (not under AddressSanitizer, whose shadow needs far more).
Outcome import_limited(const TempDir& dir, const std::string& picture) {
    int out = open((dir / ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open((dir / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
#if !defined(__SANITIZE_ADDRESS__)
        // Set in the child after the fork, the 256 MiB limit spares the test process and stays in
        // force across execl. A 1 GiB text chunk, or 65535 x 65535 pixels at one byte each, cannot
        // fit under it.
        rlimit limit = {256u << 20, 256u << 20};
        setrlimit(RLIMIT_AS, &limit);
#endif
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        const std::string vram = "--vram=" + (dir / "g.vram");
        execl(SHADINK_VRAM_BIN, SHADINK_VRAM_BIN, "import", vram.c_str(), picture.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when execl fails; 127 matches no status the tests expect, and _exit leaves
        // the parent's copied buffers unflushed.
        _exit(127);
    }
    close(in);
    close(out);
    close(err);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Outcome o;
    o.status = exit_code(wstatus);
    o.err = read_whole_file(dir / ".err");
    return o;
}

TEST(PictureImport, PicturesThatClaimTooMuchAreRefusedBeforeMemoryIsTaken) {
    TempDir dir;
    // The size guards the hand-built bytes: huge.png is 8 + 25 + 22 + 12 = 67, and text.png is 8 +
    // 25 + 12 = 45, its last chunk claiming 1 GiB but holding 4 bytes.
    struct Bomb {
        const char* name;
        std::string bytes;
        size_t size;
        std::string reason;
    } bombs[] = {
        {"huge.png",
         signature + header(65535, 65535) +
             chunk("IDAT", std::string("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10)) +
             chunk("IEND", ""),
         67, "the picture is 65535 x 65535 pixels; at most 16384 x 16384 can be imported"},
        {"text.png", signature + header(4, 4) + be32(1u << 30) + "tEXt" + "Cmnt", 45,
         "the file is cut short: the picture is truncated"},
    };
    for (const Bomb& b : bombs) {
        SCOPED_TRACE(b.name);
        ASSERT_EQ(b.bytes.size(), b.size);
        write_file(dir / b.name, b.bytes);
        Outcome o = import_limited(dir, dir / b.name);
        EXPECT_EQ(o.status, 69);
        EXPECT_EQ(o.err, "shadink-vram: " + (dir / b.name) + ": " + b.reason + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "g.vram")) << "refused before the memory file";
    }
}

// A picture written by libpng, optionally interlaced.
bool write_png(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h,
               bool interlaced) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports a failure by jumping back here, so this must
    // come before the first writing call.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // libpng gets all row pointers at once because interlacing goes over the picture in several
    // passes.
    std::vector<png_bytep> rows(h);
    for (uint32_t y = 0; y < h; ++y)
        rows[y] = const_cast<png_bytep>(rgb.data() + size_t(y) * w * 3);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// Read a row, or a pass, at a time, an interlaced picture lands exactly where
// the same picture without interlacing does, scaled down or not.
TEST(PictureImport, InterlacedPicturesReadPassByPassToTheSameLevels) {
    TempDir dir;
    struct Size {
        uint32_t w, h;
    } sizes[] = {{333, 97}, {1999, 1001}, {7, 1500}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        std::vector<uint8_t> rgb(size_t(s.w) * s.h * 3);
        // A fixed pattern that varies from byte to byte, so misplaced pixels show: byte 6 is 47514
        // >> 1 = 23757, cut to 205.
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t((i * 7919) >> (i % 5));
        ASSERT_TRUE(write_png(dir / "plain.png", rgb, s.w, s.h, false));
        ASSERT_TRUE(write_png(dir / "inter.png", rgb, s.w, s.h, true));
        std::string pages[2];
        const char* names[2] = {"plain.png", "inter.png"};
        for (int k = 0; k < 2; ++k) {
            Outcome o = import_limited(dir, dir / names[k]);
            ASSERT_EQ(o.status, 0) << o.err;
            // Both imports use the same memory file, so the first page's 640 x 400 bytes are
            // copied out before the next run.
            pages[k] = read_whole_file(dir / "g.vram").substr(0, 256000);
        }
        EXPECT_TRUE(pages[0] == pages[1]);
        // Two blank pages would also be equal; some byte other than white proves that a picture
        // landed.
        EXPECT_NE(pages[0].find_first_not_of('\xFF'), std::string::npos);
    }
}

TEST(PictureImport, CutShortOrDamagedPicturesAreNamedSo) {
    TempDir dir;
    std::vector<uint8_t> rgb(size_t(200) * 100 * 3, 90);
    ASSERT_TRUE(write_png(dir / "whole.png", rgb, 200, 100, false));
    const std::string whole = read_whole_file(dir / "whole.png");
    std::string bad_crc = whole;
    bad_crc[30] ^= 0x01; // inside the header's data
    // The 20-byte case ends right after the width, inside the header chunk. GIF89a is shorter than
    // the PNG signature too, yet must be called another format, not cut short.
    struct Case {
        std::string bytes;
        std::string reason;
    } cases[] = {
        {whole.substr(0, whole.size() / 2), "the file is cut short: the picture is truncated"},
        {whole.substr(0, 20), "the file is cut short: the picture is truncated"},
        {bad_crc, "the picture is damaged (a checksum does not match)"},
        {"GIF89a", "not a PNG picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        write_file(dir / "bad.png", c.bytes);
        Outcome o = import_limited(dir, dir / "bad.png");
        EXPECT_EQ(o.status, 69);
        EXPECT_EQ(o.err, "shadink-vram: " + (dir / "bad.png") + ": " + c.reason + "\n");
    }
    // A FIFO is neither waited on nor read as a picture.
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    // The FIFO has no writer, so a plain blocking open would hang, and import_limited waits
    // without a time limit.
    Outcome o = import_limited(dir, dir / "fifo.png");
    EXPECT_EQ(o.status, 69);
    EXPECT_EQ(o.err, "shadink-vram: " + (dir / "fifo.png") + ": not a regular file\n");
}

} // namespace
