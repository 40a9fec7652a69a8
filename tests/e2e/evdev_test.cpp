// A pen tablet's input device played from a recording of its events, as a
// user's bug report would bring it.
#include <gtest/gtest.h>

#include <fstream>

#include "process.h"

namespace {

const std::string rising_stroke = std::string(SHADINK_TEST_DATA) + "/evdev/rising_stroke.evemu";

// The same stroke as pen script lines: the recording's tablet has ten device
// units a fifth-pixel and five a raw pressure step, so its pen comes near at
// fifth-pixel (502, 252), touches with raw pressure 10 and presses to the
// UD-0608R's top, 246, four pixels a step; lifted and hovering its field is
// the lowest, -64.
const char rising_stroke_script[] = "model ud\n"
                                    "pen 1826 1596 -64 0\n"
                                    "pen 1826 1596 -55 1\n"
                                    "pen 1886 1596 -45 1\n"
                                    "pen 1946 1596 -30 1\n"
                                    "pen 2006 1596 -15 1\n"
                                    "pen 2066 1596 0 1\n"
                                    "pen 2126 1596 15 1\n"
                                    "pen 2186 1596 30 1\n"
                                    "pen 2246 1596 45 1\n"
                                    "pen 2306 1596 63 1\n"
                                    "pen 2306 1596 -64 0\n"
                                    "away\n";

// One page of the graphics memory file. At 640 bytes a row, 400 rows take 256000 bytes; the 6144
// bytes after them are compared too.
constexpr size_t page_bytes = 262144;

// The name keeps runs in one TempDir apart: "device" gets device.vram and the settings directory
// device, so no run starts on the picture or settings another one left.
std::vector<std::string> run_args(const TempDir& dir, const std::string& name) {
    return {"--display=none", "--vram=" + (dir / name + ".vram"), "--settings-dir=" + (dir / name)};
}

std::string page0(const std::string& vram) {
    // substr cuts a longer file to its first page but returns a shorter one as it is, so a caller
    // that indexes into the result has to check its size first.
    return read_whole_file(vram).substr(0, page_bytes);
}

// Plays one stroke three ways, from the device recording, from the hand-written script and from
// what the first run recorded, then compares the three pages byte for byte. The device run has to
// come first, since its --record file is the replay's input.
TEST(EvdevRun, RecordedStrokeWithRisingPressurePaintsAsItsPenScriptAndReplays) {
    TempDir dir;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a run reads it.
    std::ofstream(dir / "stroke.pen") << rising_stroke_script;

    Outcome from_device =
        run_program(SHADINK_BIN,
                    with(run_args(dir, "device"),
                         {"--tablet=evdev:" + rising_stroke, "--record=" + (dir / "recorded.pen")}),
                    dir);
    EXPECT_EQ(from_device.status, 100) << "a used-up recording ends as ESC does";
    EXPECT_EQ(from_device.err, "");
    Outcome from_script = run_program(
        SHADINK_BIN, with(run_args(dir, "script"), {"--pen-script=" + (dir / "stroke.pen")}), dir);
    EXPECT_EQ(from_script.status, 100);
    Outcome replayed =
        run_program(SHADINK_BIN,
                    with(run_args(dir, "replay"), {"--pen-script=" + (dir / "recorded.pen")}), dir);
    EXPECT_EQ(replayed.status, 100);

    std::string painted = page0(dir / "device.vram");
    // Fatal, because the pixel comparison below reads up to offset 50 * 640 + 131 = 32131.
    ASSERT_EQ(painted.size(), page_bytes);
    EXPECT_NE(painted, std::string(page_bytes, '\xFF')) << "the stroke painted nothing";
    // Darkest where the pressure is highest, at the stroke's end (132, 50).
    EXPECT_LT(uint8_t(painted[50 * 640 + 131]), uint8_t(painted[50 * 640 + 104]));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two pages of 262144 bytes each.
    EXPECT_TRUE(painted == page0(dir / "script.vram")) << "differs from the pen script's picture";
    EXPECT_TRUE(painted == page0(dir / "replay.vram")) << "its recording replays otherwise";
}

// A pressure curve changes what the same recorded stroke paints (linear is
// the default's picture exactly), and the run's recording keeps the curved
// pressures: its replay, with no curve, paints the curved picture.
TEST(EvdevRun, APressureCurveShapesTheDevicesPressureAndItsRecordingKeepsIt) {
    TempDir dir;
    auto device_run = [&](const std::string& name, std::vector<std::string> extra) {
        extra.push_back("--tablet=evdev:" + rising_stroke);
        extra.push_back("--record=" + (dir / name + ".pen"));
        EXPECT_EQ(run_program(SHADINK_BIN, with(run_args(dir, name), extra), dir).status, 100);
        return page0(dir / name + ".vram");
    };
    const std::string plain = device_run("plain", {});
    EXPECT_TRUE(device_run("linear", {"--pressure-curve=linear"}) == plain);
    const std::string firm = device_run("firm", {"--pressure-curve=0:0,0.75:0.25,1:1"});
    EXPECT_FALSE(firm == plain);
    // Firmer: lighter wherever the stroke is not at its full press.
    EXPECT_GT(uint8_t(firm[50 * 640 + 110]), uint8_t(plain[50 * 640 + 110]));
    Outcome replayed = run_program(
        SHADINK_BIN, with(run_args(dir, "replay"), {"--pen-script=" + (dir / "firm.pen")}), dir);
    EXPECT_EQ(replayed.status, 100);
    EXPECT_TRUE(page0(dir / "replay.vram") == firm) << "the recording lost the curve";
    // Too light to touch until two thirds of the press: the stroke starts later.
    const std::string late = device_run("late", {"--pressure-minimum=0.66"});
    EXPECT_EQ(uint8_t(late[50 * 640 + 104]), 0xFF);
    EXPECT_LT(uint8_t(late[50 * 640 + 131]), 0xFF);
}

TEST(EvdevRun, UnusableDeviceOrRecordingIsRefusedBeforeTheProgramStarts) {
    TempDir dir;
    // The fifth line is the bad one: its E: entry stops after the code, with no value, which is
    // why the expected message says ":5:".
    std::ofstream(dir / "bad.evemu") << "# EVEMU 1.3\nN: Pen\nA: 00 0 100 0 0 0\nA: 01 0 100 0 0 "
                                        "0\nE: 0.1 0003 0000\n";
    std::ofstream(dir / "s.pen") << "away\n";
    // This recording is a copy of the one the first test plays, so that case is refused for the
    // pairing with --pen-script.
    std::filesystem::copy_file(rising_stroke, dir / "r.evemu");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string line;
    } cases[] = {
        {{"--tablet=evdev:" + (dir / "event99")},
         69,
         "shadink: " + (dir / "event99") + ": No such file or directory\n"},
        {{"--tablet=evdev:/dev/null"},
         69,
         "shadink: /dev/null: neither an input device (/dev/input/eventN) nor an evemu "
         "recording\n"},
        {{"--tablet=evdev:"}, 64, "shadink: --tablet=evdev:PATH: which device?\n"},
        {{"--tablet=evdev:" + (dir / "bad.evemu")},
         64,
         "shadink: " + (dir / "bad.evemu") + ":5: E: expected \"E: SEC.USEC TYPE CODE VALUE\"\n"},
        {{"--tablet=evdev:" + (dir / "r.evemu"), "--pen-script=" + (dir / "s.pen")},
         64,
         "shadink: --pen-script plays the virtual tablet, not evdev:" + (dir / "r.evemu") + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Outcome o = run_program(SHADINK_BIN, with(run_args(dir, "run"), c.args), dir);
        // 69 stands for a path that cannot serve as a device or recording, 64 for a bad option,
        // recording line or combination of options.
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.err, c.line);
        EXPECT_EQ(o.out, "") << "the program itself never started";
        // The cases share the name "run", so a graphics memory file left by one would also fail
        // those after it.
        EXPECT_FALSE(std::filesystem::exists(dir / "run.vram"));
    }
}

} // namespace
