/*
 * Runs the built shadink-vram program as a child process and checks what it leaves on disk. A test
 * hands it PNG files in a fresh temporary directory and then reads back the exported PNG or the
 * raw g.vram file, so page layout, pixel order and refusals are all seen from outside. The raw
 * file holds two pages of 262144 bytes: 640 x 400 one-byte pixels, then a tail of 6144 bytes that
 * belongs to no picture. An import must come before an export unless the test writes g.vram
 * itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "linux/png_io.h"
#include "process.h"

namespace {

// The first import of a test finds no file at this path and makes it; an export without it is
// refused.
std::string vram_of(const TempDir& dir) {
    return "--vram=" + (dir / "g.vram");
}

TEST(VramTool, ExportThenImportGivesTheSameLevelsBack) {
    TempDir dir;
    // A picture of every level, smaller than the page: the rest becomes white.
    std::vector<uint8_t> picture(256 * 3);
    // Each row runs through all 256 levels once, in its own order: at x = 0 the three rows hold 0,
    // 85 and 170. A lost level or a swapped row therefore shows.
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 256; ++x) picture[size_t(y * 256 + x)] = uint8_t(x ^ (y * 85));
    }
    std::string error;
    ASSERT_TRUE(write_gray_png(dir / "in.png", picture.data(), 256, 3, error)) << error;
    // The page is given as two arguments here and as --page=1 in the export below, so both
    // spellings are covered.
    ASSERT_EQ(
        run_program(SHADINK_VRAM_BIN, {"import", "--page", "1", vram_of(dir), dir / "in.png"}, dir)
            .status,
        0);
    Outcome o =
        run_program(SHADINK_VRAM_BIN, {"export", "--page=1", vram_of(dir), dir / "out.png"}, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<uint8_t> page;
    int w = 0, h = 0;
    ASSERT_TRUE(read_gray_png(dir / "out.png", page, w, h, error)) << error;
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 400);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 640; ++x) {
            uint8_t expected = (x < 256 && y < 3) ? picture[size_t(y * 256 + x)] : 255;
            ASSERT_EQ(page[size_t(y * 640 + x)], expected) << x << "," << y;
        }
    }
    // Page 0 stayed white paper; the hidden tails stay zero.
    std::string vram = read_whole_file(dir / "g.vram");
    ASSERT_EQ(vram.size(), 524288u);
    // The picture went to page 1, so the first byte that is not 0xFF is the start of page 0's
    // tail, at 640 * 400 = 256000.
    EXPECT_EQ(vram.find_first_not_of('\xFF'), 256000u);
    EXPECT_EQ(vram.substr(256000, 6144), std::string(6144, '\0'));
    // Page 1 starts at 262144 and its tail at 518144; 518144 + 6144 = 524288 is exactly the end of
    // the file.
    EXPECT_EQ(vram.substr(262144 + 256000), std::string(6144, '\0'));
}

TEST(VramTool, LargeColourPictureIsGrayAndScaledDownToFit) {
    TempDir dir;
    // 1280 x 200: a black upper half over a lower half at 200.
    std::vector<uint8_t> gray(1280 * 200, 0);
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = (i / 1280) < 100 ? 0 : 200;
    std::string error;
    ASSERT_TRUE(write_gray_png(dir / "wide.png", gray.data(), 1280, 200, error));
    // Without --page the picture goes to page 0, from which the offsets below count. Halving the
    // width to 640 halves the height to 100 as well.
    ASSERT_EQ(run_program(SHADINK_VRAM_BIN, {"import", vram_of(dir), dir / "wide.png"}, dir).status,
              0);
    std::string vram = read_whole_file(dir / "g.vram");
    // 640 x 100: rows 0..49 black, 50..99 at 200, then white.
    EXPECT_EQ(uint8_t(vram[0]), 0);
    EXPECT_EQ(uint8_t(vram[49 * 640 + 639]), 0);
    // The cast is needed because char may be signed, and a byte of 200 would then compare as -56.
    EXPECT_EQ(uint8_t(vram[50 * 640]), 200);
    EXPECT_EQ(uint8_t(vram[99 * 640 + 639]), 200);
    EXPECT_EQ(uint8_t(vram[100 * 640]), 255);
}

TEST(VramTool, ColourBecomesGray) {
    TempDir dir;
    // An 8-bit RGB PNG of one red pixel, built byte by byte (stored zlib block).
    const unsigned char red_png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
        0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08,
        0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D,
        0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    {
        // The inner block closes the stream, so the bytes are written out before the child opens
        // the file.
        std::ofstream f(dir / "red.png", std::ios::binary);
        f.write(reinterpret_cast<const char*>(red_png), sizeof red_png);
    }
    Outcome o = run_program(SHADINK_VRAM_BIN, {"import", vram_of(dir), dir / "red.png"}, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    std::string vram = read_whole_file(dir / "g.vram");
    EXPECT_EQ(uint8_t(vram[0]), 54); // 0.2126 of full red
    // A picture smaller than the page is not enlarged: the second pixel is already white paper.
    EXPECT_EQ(uint8_t(vram[1]), 255);
}

TEST(VramTool, RefusalsNameTheThing) {
    TempDir dir;
    struct Row {
        std::vector<std::string> args;
        int status;
    };
    // Status 64 answers an unusable command line, such as page 2 when the pages are 0 and 1; 69
    // answers files that cannot be used. The export row expecting 69 relies on g.vram not existing
    // yet, so no row before it may create one.
    const Row rows[] = {
        {{}, 64},
        {{"paint"}, 64},
        {{"export", vram_of(dir)}, 64},
        {{"export", "--page=2", vram_of(dir), dir / "o.png"}, 64},
        {{"export", vram_of(dir), dir / "o.png"}, 69}, // no graphics memory yet
        {{"import", vram_of(dir), dir / "missing.png"}, 69},
    };
    for (const Row& r : rows) {
        Outcome o = run_program(SHADINK_VRAM_BIN, r.args, dir);
        EXPECT_EQ(o.status, r.status) << o.err;
        // A search backwards from position 0 can match only at the start, so this checks the
        // prefix.
        EXPECT_EQ(o.err.rfind("shadink-vram: ", 0), 0u) << o.err;
    }
    { std::ofstream(dir / "g.vram") << "short"; }
    Outcome o = run_program(SHADINK_VRAM_BIN, {"import", vram_of(dir), dir / "x.png"}, dir);
    EXPECT_EQ(o.status, 69);
    EXPECT_EQ(read_whole_file(dir / "g.vram"), "short");
}

// Exporting needs no write: a graphics memory file this user may only read is
// exported as it is, and left exactly as it was.
TEST(VramTool, ExportsAGraphicsMemoryItMayOnlyRead) {
    if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv";
    TempDir dir;
    std::string levels(524288, '\0');
    // The levels repeat every 251 bytes, which divides neither a row nor a page: page 0 starts
    // with 0, its second row with 213 and page 1 with 198. A shifted row or the wrong page would
    // not match.
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = char(i * 7 % 251);
    std::ofstream(dir / "g.vram", std::ios::binary) << levels;
    namespace fs = std::filesystem;
    // The other user has to enter the directory and create out.png in it, so only g.vram itself
    // loses its write permission.
    fs::permissions(dir.path, fs::perms::all);
    fs::permissions(dir / "g.vram",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Another user than the file's owner, when the tests run as root.
    std::vector<std::string> as_another = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                           SHADINK_VRAM_BIN};
    // Root may write whatever the mode bits say, so the read-only case is real only after setpriv
    // has changed user and group.
    const bool root = geteuid() == 0;
    Outcome o = root
                    ? run_program("/usr/bin/setpriv",
                                  with(as_another, {"export", vram_of(dir), dir / "out.png"}), dir)
                    : run_program(SHADINK_VRAM_BIN, {"export", vram_of(dir), dir / "out.png"}, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<uint8_t> page;
    int w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(read_gray_png(dir / "out.png", page, w, h, error)) << error;
    ASSERT_EQ(page.size(), 256000u);
    EXPECT_TRUE(std::equal(page.begin(), page.end(), levels.begin(),
                           [](uint8_t a, char b) { return a == uint8_t(b); }));
    EXPECT_EQ(read_whole_file(dir / "g.vram"), levels);
    EXPECT_FALSE(fs::exists(dir / "g.vram.under"));
}

} // namespace
