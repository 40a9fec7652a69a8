// Whole runs of the program on the virtual tablet with pen scripts: what the
// strokes leave in graphics memory, what the panel changes, where it is kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "brush/dither.h"
#include "brush/stamp.h"
#include "brush/tip_shape.h"
#include "process.h"
#include "records/settings.h"
#include "records/tools.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"

namespace {

// A pen script built from screen pixels: the tablet units of each pixel's
// centre, and the pressure field S of a UD-0608R.
struct Script {
    std::string text = "model ud\n";
    void pen(int px, int py, int s, int buttons) {
        text += "pen " + std::to_string(15 * px + 326) + " " + std::to_string(15 * py + 846) + " " +
                std::to_string(s) + " " + std::to_string(buttons) + "\n";
    }
    void hover(int px, int py) { pen(px, py, -60, 0); }
    // A tip press and lift in place, with an up report for every wait that
    // follows a tap.
    void tap(int px, int py) {
        hover(px, py);
        pen(px, py, 20, 1);
        for (int i = 0; i < 3; ++i) hover(px, py);
    }
};

// The shaped pressure of field S with the built-in cuts (the floor 4, doubled).
int16_t pressure_of(int s) {
    int raw = (s + 60) * 2;
    if (raw <= 8) return 0;
    if (raw >= 255) return 255;
    return int16_t((raw - 8) * 120 / (120 - 4));
}

struct RunResult {
    int status;
    std::string page0;
};

std::vector<std::string> args_for(const TempDir& dir, const std::string& script) {
    return {"--display=none", "--tablet=virtual:ud", "--pen-script=" + script,
            "--vram=" + (dir / "g.vram"), "--settings-dir=" + (dir / "s")};
}

RunResult run_script(const TempDir& dir, const Script& script,
                     const std::string& name = "pen.txt") {
    std::ofstream(dir / name) << script.text;
    Outcome o = run_program(SHADINK_BIN, args_for(dir, dir / name), dir);
    EXPECT_EQ(o.err, "");
    std::string vram = read_whole_file(dir / "g.vram");
    EXPECT_EQ(vram.size(), 524288u);
    return {o.status, vram.substr(0, 262144)};
}

// The page that the built-in brush paints on white paper for a pen pressed at
// pixel a, moved to pixel b at the same pressure, and lifted there: the stamp of
// the press, the segment's stamps one fifth-pixel on and S apart, and a lift
// that adds nothing.
std::string painted_page(int ax, int ay, int bx, int by, int16_t pressure,
                         void (*choose)() = nullptr) {
    reset_all_state();
    if (choose) choose();
    select_tip_shape(settings.tip_shape);
    build_brush_masks();
    load_dither_matrix(settings.pattern);
    int32_t x0 = ax * 5 + 2, y0 = ay * 5 + 2, x1 = bx * 5 + 2, y1 = by * 5 + 2;
    int16_t amount = int16_t(-settings.pen_tone * pressure);
    stamp(int16_t(ax), 2, int16_t(ay), 2, amount);
    int32_t length = std::abs(x1 - x0) + std::abs(y1 - y0);
    if (length > 639) length = 639;
    int32_t spacing = settings.brush_size; // no soft edge, no /SPEED
    for (int32_t k = 1; k <= length; k += spacing) {
        int32_t xi = ((length - k) * x0 + k * x1) / length;
        int32_t yi = ((length - k) * y0 + k * y1) / length;
        stamp(int16_t(xi / 5), int16_t(xi % 5), int16_t(yi / 5), int16_t(yi % 5), amount);
    }
    return std::string(reinterpret_cast<const char*>(frame_buffer.pages[0]), page_bytes);
}

size_t differing(const std::string& a, const std::string& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
}

Script stroke(int ax, int ay, int bx, int by, int s) {
    Script script;
    script.hover(ax, ay);
    script.pen(ax, ay, s, 1);
    script.pen(bx, by, s, 1);
    script.hover(bx, by);
    script.hover(bx + 30, by + 30);
    return script;
}

TEST(PanelRuns, AStrokeIsPaintedWithNoTraceOfCursorOrPanelAndEscLeavesWith100) {
    TempDir dir;
    RunResult run = run_script(dir, stroke(100, 100, 180, 130, 20));
    EXPECT_EQ(run.status, 100);
    std::string want = painted_page(100, 100, 180, 130, pressure_of(20));
    EXPECT_EQ(differing(run.page0, want), 0u);
    EXPECT_GT(differing(run.page0, std::string(page_bytes - 6144, '\xff')), 100u);
    // Left with ESC: nothing is saved.
    EXPECT_FALSE(std::filesystem::exists(dir / "s/SHADINK.PRM"));
}

TEST(PanelRuns, AStrokeAcrossThePanelIsPaintedUnderItAndThePanelComesBack) {
    TempDir dir;
    // From the picture onto the panel's middle: hidden by the clearance, so
    // the stamps land on the picture; shown again when the pen is up.
    RunResult run = run_script(dir, stroke(250, 200, 320, 200, 30));
    EXPECT_EQ(run.status, 100);
    EXPECT_EQ(differing(run.page0, painted_page(250, 200, 320, 200, pressure_of(30))), 0u);
}

TEST(PanelRuns, AToolAndALevelChosenOnThePanelPaintTheNextStroke) {
    TempDir dir;
    Script script;
    script.tap(283 + 35, 170 + 25); // tool 2, the dithered fill
    script.tap(283 + 24, 170 + 42); // level 128
    Script line = stroke(100, 300, 200, 340, 40);
    script.text += line.text.substr(line.text.find('\n') + 1);
    RunResult run = run_script(dir, script);
    EXPECT_EQ(run.status, 100);
    std::string want = painted_page(100, 300, 200, 340, pressure_of(40), [] {
        settings.tool = tool_fill;
        settings.pen_level = 128;
    });
    EXPECT_EQ(differing(run.page0, want), 0u);
    // The fill lays the level itself, through the dither screen.
    size_t at_level = 0;
    for (unsigned char c : run.page0) at_level += c == 128;
    EXPECT_GT(at_level, 50u);
}

// Leaves through the exit dialog: the exit button at the panel's corner (x, y),
// then the door under the same place.
void leave_through_door(Script& script, int x, int y) {
    script.tap(x + 65, y + 52);
    script.tap(x + 65, y + 52);
}

TEST(PanelRuns, ThePanelDraggedIsFoundAtItsNewPlaceOnTheNextRun) {
    TempDir dir;
    Script first;
    first.hover(283 + 10, 170 + 2);
    first.pen(283 + 10, 170 + 2, 20, 1); // the tap on the title bar
    first.pen(283 + 10, 170 + 2, 20, 1); // the drag's first report
    first.pen(350, 220, 20, 1);
    first.pen(493, 272, 20, 1);
    for (int i = 0; i < 3; ++i) first.hover(493, 272);
    leave_through_door(first, 483, 270);
    RunResult one = run_script(dir, first, "first.txt");
    EXPECT_EQ(one.status, 0);
    std::string prm = read_whole_file(dir / "s/SHADINK.PRM");
    ASSERT_EQ(prm.size(), 93u);
    EXPECT_EQ(uint8_t(prm[89]) + 256 * uint8_t(prm[90]), 483);
    EXPECT_EQ(uint8_t(prm[91]) + 256 * uint8_t(prm[92]), 270);
    EXPECT_EQ(differing(one.page0, std::string(page_bytes - 6144, '\xff')), 0u);

    // The door is found at the new place: the run ends with 0, not by ESC.
    Script second;
    leave_through_door(second, 483, 270);
    RunResult two = run_script(dir, second, "second.txt");
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(differing(two.page0, std::string(page_bytes - 6144, '\xff')), 0u);
}

} // namespace
