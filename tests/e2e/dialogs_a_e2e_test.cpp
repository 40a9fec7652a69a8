// The pattern, brush and scatter pop-ups opened from the panel of the built
// program, played by a pen script on the virtual UD-0608R: the picture comes
// back as it was under them, and the next stroke paints as the choice says.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace {

constexpr size_t page_size = 262144;
constexpr int band_top = 240, band_bottom = 360; // white paper where strokes go

// Page 0: a picture of varying levels with a white band; page 1 white; both
// hidden tails zero, as a graphics memory file holds them.
std::string start_picture() {
    std::string vram(2 * page_size, '\0');
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool band = y >= band_top && y <= band_bottom;
            vram[size_t(y) * 640 + size_t(x)] = char(band ? 255 : uint8_t(x * 7 + y * 13 + x * y));
            vram[page_size + size_t(y) * 640 + size_t(x)] = char(255);
        }
    return vram;
}

// Pen script lines for the UD-0608R: pixel (x, y) at its centre; the signed
// pressure field s gives the raw pressure (s + 60) x 2 before the default cuts.
struct Script {
    std::ostringstream text;
    void pen(int x, int y, int s, int buttons) {
        text << "pen " << 320 + 3 * (5 * x + 2) << ' ' << 840 + 3 * (5 * y + 2) << ' ' << s << ' '
             << buttons << '\n';
    }
    void up(int x, int y) { pen(x, y, -60, 0); }
    void tip(int x, int y, int s = -10) { pen(x, y, s, 1); }
    void side(int x, int y) { pen(x, y, -60, 2); }
    // A tap at panel offset (e, d) of the panel at its first place (283, 170),
    // with the pen lifted for every wait that follows.
    void tap_panel(int e, int d) {
        tip(283 + e, 170 + d);
        for (int i = 0; i < 3; ++i) up(283 + e, 170 + d);
    }
    void stroke(int s) {
        up(100, 300);
        for (int x = 100; x <= 200; x += 2) tip(x, 300, s);
        up(200, 300);
        up(200, 300);
    }
};

struct ScriptRun {
    std::string page0;
    int status;
};

ScriptRun run_script(const Script& script) {
    TempDir dir;
    std::filesystem::create_directories(dir / "v");
    {
        std::ofstream vram(dir / "v/g.vram", std::ios::binary);
        const std::string picture = start_picture();
        vram.write(picture.data(), std::streamsize(picture.size()));
        std::ofstream pen(dir / "pen.txt");
        pen << script.text.str();
    }
    Outcome o =
        run_program(SHADINK_BIN,
                    {"--display=none", "--tablet=virtual:ud", "--pen-script=" + (dir / "pen.txt"),
                     "--vram=" + (dir / "v/g.vram"), "--settings-dir=" + (dir / "s")},
                    dir);
    const std::string vram = read_whole_file(dir / "v/g.vram");
    return {vram.substr(0, page_size), o.status};
}

uint8_t level(const ScriptRun& run, int x, int y) {
    return uint8_t(run.page0[size_t(y) * 640 + size_t(x)]);
}

// Outside the band the picture is as it was: the pop-ups, the panel and the
// cursor left no trace.
void expect_picture_outside_band(const ScriptRun& run) {
    const std::string want = start_picture().substr(0, page_size);
    int differences = 0;
    for (int y = 0; y < 400; ++y) {
        if (y >= band_top && y <= band_bottom) continue;
        for (int x = 0; x < 640; ++x) {
            const size_t i = size_t(y) * 640 + size_t(x);
            if (run.page0[i] != want[i] && ++differences <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is "
                              << int(uint8_t(run.page0[i])) << ", was " << int(uint8_t(want[i]));
        }
    }
}

TEST(DialogsFromPanel, PatternPopUpScreensTheNextFill) {
    Script script;
    script.up(100, 100);
    script.tap_panel(35, 25); // tool 2, the dithered fill
    // The pattern glyph; the pop-up's corner is then (242, 211).
    script.tip(288, 222);
    script.up(288, 222);
    script.tip(298, 216); // pattern 10, horizontal lines
    script.up(298, 216);
    script.tip(100, 100); // a press outside closes
    for (int i = 0; i < 3; ++i) script.up(100, 100);
    script.stroke(-27); // pressure 60
    const ScriptRun run = run_script(script);
    ASSERT_EQ(run.page0.size(), page_size);
    expect_picture_outside_band(run);
    // Amounts up to 60 pass only the first row of the horizontal-line screen;
    // the starting pattern would leave every odd column of row 300 white.
    int filled_odd_columns = 0;
    for (int x = 110; x <= 190; ++x) {
        filled_odd_columns += x % 2 == 1 && level(run, x, 300) == 0;
        for (int y : {298, 299, 301, 302}) EXPECT_EQ(level(run, x, y), 255) << x << ", " << y;
    }
    EXPECT_GT(filled_odd_columns, 20);
}

TEST(DialogsFromPanel, BrushPopUpMakesTheNextStrokeLarger) {
    Script script;
    script.up(100, 100);
    // The box of the active pen; the pop-up's corner is then (262, 150).
    script.tip(303, 180);
    script.up(303, 180);
    script.tip(327, 155); // size 7, hard edge
    script.up(327, 155);
    script.tip(267, 185); // shape 0, the square
    script.up(267, 185);
    script.side(327, 155);
    for (int i = 0; i < 3; ++i) script.up(327, 155);
    script.stroke(40); // pressure 198
    const ScriptRun run = run_script(script);
    ASSERT_EQ(run.page0.size(), page_size);
    expect_picture_outside_band(run);
    for (int x = 110; x <= 190; x += 10) {
        EXPECT_LT(level(run, x, 303), 255) << "a size-7 square reaches three rows down, " << x;
        EXPECT_LT(level(run, x, 297), 255) << x;
        EXPECT_EQ(level(run, x, 305), 255) << x;
    }
}

TEST(DialogsFromPanel, ScatterPopUpThrowsTheNextStamps) {
    Script script;
    script.up(100, 100);
    // The scatter box; the pop-up's corner is then (282, 151).
    script.tip(333, 180);
    script.up(333, 180);
    script.tip(342, 155);     // scatter 100
    script.tip(300, 180, 40); // still held: scratch on the pad
    script.tip(310, 185, 40);
    script.up(310, 185);
    script.side(342, 155);
    for (int i = 0; i < 3; ++i) script.up(342, 155);
    script.stroke(40);
    const ScriptRun run = run_script(script);
    ASSERT_EQ(run.page0.size(), page_size);
    expect_picture_outside_band(run);
    int far = 0;
    for (int y = band_top; y <= band_bottom; ++y)
        for (int x = 0; x < 640; ++x) {
            if (level(run, x, y) == 255) continue;
            const int d = y > 300 ? y - 300 : 300 - y;
            EXPECT_LE(d, 52) << x << ", " << y;
            far += d > 10;
        }
    EXPECT_GT(far, 20) << "stamps thrown well off the stroke";
}

} // namespace
