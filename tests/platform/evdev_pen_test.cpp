/*
 * Follows pen input from Linux input events to the reports the drawing program reads. Axis scaling
 * is checked alone first, then frames of events in the decoder, then evemu text parsed into a
 * device description and events, and last a recording played through the virtual tablet over the
 * serial line. The decoder tests build their events in memory, while the recording tests write a
 * temporary file and open it. The two tests that run more of the program share its global state,
 * so they reset it before and after.
 */
#include "linux/evdev_pen.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include "app/startup.h"
#include "linux/linux_host.h"
#include "linux/window.h"
#include "platform/serial.h"
#include "platform/serial_line.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "reset_all.h"
#include "tablet/pen.h"
#include "tablet/tablet_setup.h"

namespace {

// A made-up tablet: ten device units a fifth-pixel, five a raw pressure step
// of the UD-0608R (whose top is 246).
EvdevDevice test_tablet() {
    EvdevDevice d;
    d.x = {true, 0, 31999};
    d.y = {true, 0, 19999};
    d.pressure = {true, 0, 1230};
    // With tool keys reported, the BTN_TOOL keys alone decide whether the pen is near; a test
    // below turns this off to get the other rule.
    d.reports_tools = true;
    return d;
}

// Events made by these helpers carry time 0, so the decoder tests depend on the order of events
// and not on their times.
EvdevEvent key(unsigned code, int32_t value) {
    return {0, EV_KEY, uint16_t(code), value};
}
EvdevEvent abs_event(unsigned code, int32_t value) {
    return {0, EV_ABS, uint16_t(code), value};
}
const EvdevEvent report = {0, EV_SYN, SYN_REPORT, 0};
// The kernel sends SYN_DROPPED when its event buffer overran; a reader then has to ignore
// everything through the next SYN_REPORT.
const EvdevEvent dropped = {0, EV_SYN, SYN_DROPPED, 0};

// Feeds events and returns the state of the last frame that ended.
struct Frames {
    // Lives across feed calls, so a key or axis that a later feed leaves out keeps its earlier
    // value.
    EvdevPenDecoder decoder;
    // Counts the events for which the decoder reported a finished frame; a frame lost to
    // SYN_DROPPED does not add to it.
    int frames = 0;
    explicit Frames(const EvdevDevice& d, int16_t top = 246) : decoder(d, top) {}
    VirtualPenState feed(std::initializer_list<EvdevEvent> events) {
        for (const EvdevEvent& e : events)
            if (decoder.event(e)) ++frames;
        return decoder.pen();
    }
};

// The expected cells fit (value - minimum) * cells / (maximum - minimum + 1), rounded down: 5029 *
// 3200 / 32000 is 502.9, so cell 502. Values outside the range clamp to the first or last cell,
// and an absent axis or one with a single value gives 0. The last case spans 2^32 units, which
// 32-bit arithmetic cannot hold.
TEST(EvdevAxis, WholeRangeCoversEveryCellAndEndsClamp) {
    struct Case {
        EvdevAxis axis;
        int32_t value, cells, cell;
    } cases[] = {
        {{true, 0, 31999}, 0, 3200, 0},
        {{true, 0, 31999}, 31999, 3200, 3199},
        {{true, 0, 31999}, 5029, 3200, 502},
        {{true, 0, 31999}, -50, 3200, 0},
        {{true, 0, 31999}, 40000, 3200, 3199},
        {{true, -1000, 999}, -1000, 2000, 0},
        {{true, -1000, 999}, 0, 2000, 1000},
        {{true, -1000, 999}, 999, 2000, 1999},
        {{true, 0, 15199}, 15199, 3200, 3199},
        {{true, 0, 15199}, 7600, 3200, 1600},
        {{false, 0, 0}, 77, 3200, 0},
        {{true, 5, 5}, 5, 3200, 0},
        {{true, INT32_MIN, INT32_MAX}, INT32_MAX, 3200, 3199},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(evdev_axis_cell(c.axis, c.value, c.cells), c.cell);
    }
}

// Unlike a position, pressure is divided by maximum - minimum without the added one, so the
// device's maximum lands exactly on the model's top: 50 * 246 / 1230 is 10, and 1230 gives 246.
// The smallest step of a finer axis may vanish, as 1 of 2047 is about 0.12 of 255 and gives 0. A
// value below the minimum also gives 0.
TEST(EvdevAxis, PressureRangeSpansNoneToTheModelsTop) {
    struct Case {
        EvdevAxis axis;
        int32_t value;
        int16_t top, raw;
    } cases[] = {
        {{true, 0, 1230}, 0, 246, 0},      {{true, 0, 1230}, 1230, 246, 246},
        {{true, 0, 1230}, 50, 246, 10},    {{true, 0, 1230}, 2000, 246, 246},
        {{true, 0, 2047}, 2047, 255, 255}, {{true, 0, 2047}, 1, 255, 0},
        {{true, 100, 1123}, 100, 241, 0},  {{true, 100, 1123}, 1123, 241, 241},
        {{true, 100, 1123}, 50, 241, 0},   {{true, 0, 65535}, 65535, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(evdev_raw_pressure(c.axis, c.value, c.top), c.raw);
    }
}

// A full press must reach the highest raw pressure a model's report carries,
// and no field of the report may carry more.
TEST(EvdevAxis, TopPressureIsTheHighestEachModelDecodes) {
    struct Case {
        VirtualModel model;
        int16_t top;
    } cases[] = {
        {VirtualModel::ud, 246},      {VirtualModel::sd, 255},   {VirtualModel::artpad, 241},
        {VirtualModel::foreign, 246}, {VirtualModel::slow, 246},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.model));
        EXPECT_EQ(virtual_model_top_pressure(c.model), c.top);
        // Near and touching at an ordinary point, so that the pressure is the only value at its
        // limit.
        VirtualPenState full = {true, 5000, 4000, c.top, true, false};
        uint8_t bytes[7];
        code_virtual_pen(c.model, full, bytes);
        // The report decoder takes a number for the layout: sd is 2, artpad is 3, and the other
        // three models are read as 1.
        uint8_t kind = c.model == VirtualModel::sd ? 2 : c.model == VirtualModel::artpad ? 3 : 1;
        // Coding the top and decoding it again must give the same number; a pressure field too
        // narrow for it would not.
        EXPECT_EQ(decode_raw_pressure(kind, bytes[3], bytes[6]), c.top);
    }
}

TEST(EvdevDecoder, PenComesNearTouchesPressesAndLeaves) {
    Frames f(test_tablet());
    VirtualPenState s =
        f.feed({key(BTN_TOOL_PEN, 1), abs_event(ABS_X, 5020), abs_event(ABS_Y, 2520), report});
    EXPECT_TRUE(s.in_proximity);
    // 5020 lies in cell 502 of ten units; a cell is three tablet units wide and x starts at 320,
    // which makes 1826. For y, 2520 gives cell 252 and 252 * 3 + 840 = 1596.
    EXPECT_EQ(s.tablet_x, 502 * 3 + 320);
    EXPECT_EQ(s.tablet_y, 252 * 3 + 840);
    EXPECT_FALSE(s.tip);
    EXPECT_EQ(s.pressure, 0);

    s = f.feed({key(BTN_TOUCH, 1), abs_event(ABS_PRESSURE, 50), report});
    EXPECT_TRUE(s.tip);
    EXPECT_EQ(s.pressure, 10);
    s = f.feed({abs_event(ABS_PRESSURE, 1230), key(BTN_STYLUS, 1), report});
    EXPECT_EQ(s.pressure, 246);
    EXPECT_TRUE(s.side);
    s = f.feed({key(BTN_STYLUS, 2), abs_event(ABS_X, 31999), abs_event(ABS_Y, 19999), report});
    EXPECT_TRUE(s.side) << "a held key repeats with value 2";
    EXPECT_EQ(s.tablet_x, 3199 * 3 + 320);
    EXPECT_EQ(s.tablet_y, 1999 * 3 + 840);

    // Lifted, with pressure still reported before the switch opens.
    s = f.feed({key(BTN_TOUCH, 0), key(BTN_STYLUS, 0), abs_event(ABS_PRESSURE, 300), report});
    EXPECT_FALSE(s.tip);
    // 300 units would scale to 60, but a pen whose touch switch is open must report no pressure.
    EXPECT_EQ(s.pressure, 0);

    // Leaving, the tablet zeroes its axes; the pen stays where it was.
    s = f.feed({abs_event(ABS_X, 0), abs_event(ABS_Y, 0), key(BTN_TOOL_PEN, 0), report});
    EXPECT_FALSE(s.in_proximity);
    EXPECT_EQ(s.tablet_x, 3199 * 3 + 320);
    EXPECT_EQ(s.tablet_y, 1999 * 3 + 840);
    // Six feeds, each with one SYN_REPORT, so each counted once.
    EXPECT_EQ(f.frames, 6);
}

TEST(EvdevDecoder, TheEraserIsAPenAndEitherToolKeepsItNear) {
    Frames f(test_tablet());
    EXPECT_TRUE(
        f.feed({key(BTN_TOOL_RUBBER, 1), abs_event(ABS_X, 100), abs_event(ABS_Y, 100), report})
            .in_proximity);
    EXPECT_TRUE(f.feed({key(BTN_TOOL_PEN, 1), report}).in_proximity);
    // The pen key is still down, so letting go of the rubber must not end the nearness; one flag
    // shared by both tools would fail here.
    EXPECT_TRUE(f.feed({key(BTN_TOOL_RUBBER, 0), report}).in_proximity);
    EXPECT_FALSE(f.feed({key(BTN_TOOL_PEN, 0), report}).in_proximity);
    // A puck or a finger on the same device is no pen.
    EXPECT_FALSE(f.feed({key(BTN_TOOL_MOUSE, 1), key(BTN_TOOL_FINGER, 1), report}).in_proximity);
}

TEST(EvdevDecoder, NothingMovesUntilTheFrameEndsAndALostFrameIsDropped) {
    Frames f(test_tablet());
    f.feed({key(BTN_TOOL_PEN, 1), abs_event(ABS_X, 1000), abs_event(ABS_Y, 1000), report});
    // No SYN_REPORT follows, so this x stays pending in the decoder.
    f.feed({abs_event(ABS_X, 20000)});
    EXPECT_EQ(f.decoder.pen().tablet_x, 100 * 3 + 320) << "no frame end yet";
    // Events were lost: what follows up to the next frame end cannot be trusted.
    f.feed({dropped, abs_event(ABS_X, 30000), key(BTN_TOUCH, 1), report});
    // The report that closed the lost frame must not count as a frame.
    EXPECT_EQ(f.frames, 1);
    VirtualPenState s = f.feed({abs_event(ABS_Y, 2000), report});
    EXPECT_EQ(f.frames, 2);
    // The 20000 arrived before the loss and was still pending, so the next whole frame delivers it
    // as cell 2000. The 30000 and the touch came after the loss and are gone.
    EXPECT_EQ(s.tablet_x, 2000 * 3 + 320);
    EXPECT_FALSE(s.tip);
}

TEST(EvdevDecoder, DeviceWithoutToolKeysIsNearOnceItHasAPosition) {
    EvdevDevice d = test_tablet();
    d.reports_tools = false;
    // An empty axis is an absent one, which leaves the touch key as the only sign of a press.
    d.pressure = {};
    Frames f(d, 246);
    // One axis is not yet a position: nearness waits until both x and y have been seen.
    EXPECT_FALSE(f.feed({abs_event(ABS_X, 1000), report}).in_proximity);
    VirtualPenState s = f.feed({abs_event(ABS_Y, 1000), key(BTN_TOUCH, 1), report});
    EXPECT_TRUE(s.in_proximity);
    EXPECT_EQ(s.pressure, 246) << "a touch with no pressure axis is a full press";
    // A tool event shows the device tells when the pen is near after all.
    EXPECT_FALSE(f.feed({key(BTN_TOOL_PEN, 0), report}).in_proximity);
}

// Gives each test a recording file of its own, named with the process id so that test processes
// running side by side do not overwrite each other's.
class EvemuRecordingTest : public ::testing::Test {
  protected:
    std::string path = std::filesystem::temp_directory_path() /
                       ("shadink-evemu-" + std::to_string(getpid()) + ".evemu");
    void TearDown() override { std::filesystem::remove(path); }
    int open_text(const std::string& text, EvemuRecording& r, std::string& error) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the recording is opened.
        std::ofstream(path, std::ios::binary) << text;
        return r.open(path, error);
    }
};

const std::string description = "# EVEMU 1.3\n"
                                "N: Pen\n"
                                "I: 0003 056a 0302 0100\n"
                                "B: 01 00 00 00 00 00 00 00 00\n"
                                "A: 00 0 31999 4 0 100\n"
                                "A: 01 0 19999 4 0 100\n"
                                "A: 18 0 1230 0 0 0\n";

TEST_F(EvemuRecordingTest, DescriptionGivesTheAxesAndEventsComeInOrder) {
    EvemuRecording r;
    std::string error;
    ASSERT_EQ(open_text(description + "E: 0.000001 0001 0140 0001\t# EV_KEY / BTN_TOOL_PEN 1\n"
                                      "\n"
                                      "# a comment line\n"
                                      "E: 12.5 0003 0018 -003\n"
                                      "E: 3.000020 0000 0000 0000   # SYN_REPORT\n",
                        r, error),
              0)
        << error;
    EXPECT_EQ(r.device().name, "Pen");
    EXPECT_TRUE(r.device().x.present);
    EXPECT_EQ(r.device().x.maximum, 31999);
    EXPECT_EQ(r.device().y.maximum, 19999);
    EXPECT_EQ(r.device().pressure.maximum, 1230);
    // The key bits of the description decide this, even though the events contain BTN_TOOL_PEN.
    EXPECT_FALSE(r.device().reports_tools);
    // Type and code are hexadecimal and the value is decimal, so 0140 is 0x140 and -003 is -3. The
    // fraction counts as decimal places, making 12.5 equal to 12500000 microseconds. The third
    // time is earlier than the second: events come in file order, not sorted by time.
    struct Want {
        uint64_t us;
        uint16_t type, code;
        int32_t value;
    } want[] = {{1, 1, 0x140, 1}, {12500000, 3, 0x18, -3}, {3000020, 0, 0, 0}};
    for (const Want& w : want) {
        EvdevEvent e;
        ASSERT_TRUE(r.next(e));
        EXPECT_EQ(e.time_us, w.us);
        EXPECT_EQ(e.type, w.type);
        EXPECT_EQ(e.code, w.code);
        EXPECT_EQ(e.value, w.value);
    }
    EvdevEvent e;
    EXPECT_FALSE(r.next(e));
    // Asking again after the end must keep answering that there is nothing more.
    EXPECT_FALSE(r.next(e));
}

TEST_F(EvemuRecordingTest, KeyBitsOfTheDescriptionTellWhetherToolsAreReported) {
    std::string keys;
    for (int line = 0; line < 12; ++line)
        keys += line == 5 ? "B: 01 01 04 00 00 00 00 00 00\n" : "B: 01 00 00 00 00 00 00 00 00\n";
    EvemuRecording r;
    std::string error;
    // The axis lines have five numbers here instead of six, so the last one may be missing.
    ASSERT_EQ(
        open_text("N: Pen\nI: 0003 056a 0302 0100\n" + keys + "A: 00 0 100 0 0\nA: 01 0 100 0 0\n",
                  r, error),
        0)
        << error;
    EXPECT_TRUE(r.device().reports_tools);
    EXPECT_FALSE(r.device().pressure.present);
}

TEST_F(EvemuRecordingTest, LineThatIsNotTheRecordingsIsRefusedWithItsNumber) {
    // Several cases sit just past a limit: seven decimal places, a type of more than 16 bits, and
    // the value 2^32. The event of 18 bytes with 4079 spaces makes 4097, one byte too many. The
    // text with the NUL is given its length of 8, since a plain literal would end at the NUL.
    struct Case {
        std::string text;
        std::string ending;
    } cases[] = {
        {description + "E: 0.1 0003 0000\n", ":8: E: expected \"E: SEC.USEC TYPE CODE VALUE\""},
        {description + "E: 0.1 0003 0000 12x\n", ":8: E: expected"},
        {description + "E: 1 0003 0000 1\n", ":8: E: expected"},
        {description + "E: 0.1234567 0003 0000 1\n", ":8: E: expected"},
        {description + "E: 0.1 10003 0000 1\n", ":8: E: expected"},
        {description + "E: 0.1 0003 0000 4294967296\n", ":8: E: expected"},
        {description + "E: 0.1 0003 0000 1\nA: 02 0 10 0 0 0\n",
         ":9: A: the description after the events"},
        {description + "X: 1\n", ":8: 'X:' is not a line of an evemu recording"},
        {"A: 00 10 10 0 0 0\n", ":1: A: 00: its minimum is not below its maximum"},
        {"A: 00 0 10 0\n", ":1: A: expected"},
        {"B: 01 00 00\n", ":1: B: expected a type and eight hexadecimal bytes"},
        {"I: 0003 056a 0302\n", ":1: I: expected four hexadecimal numbers"},
        {std::string("N: Pen\0\n", 8), ":1: a NUL byte in the line"},
        {"A: 00 0 100 0 0 0\n", ": no x and y axes (A: 00 and A: 01 lines): not a recording of a "
                                "pen tablet"},
        {"", ": no x and y axes"},
        {description + "E: 0.1 0003 0000 1" + std::string(4079, ' ') + "\n",
         ":8: the line is longer than 4096 bytes"},
        {description + std::string(3'000'000, 'E') + "# a comment after it\n",
         ":8: the line is longer than 4096 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EvemuRecording r;
        std::string error;
        // 64 stands for a file that was read but whose content was refused; a path that cannot be
        // opened as a pen gives 69 in a later test.
        EXPECT_EQ(open_text(c.text, r, error), 64);
        // Searching backwards from position 0 can only match at the start, so this compares a
        // prefix and the message may go on.
        EXPECT_EQ(error.rfind("shadink: " + path + c.ending, 0), 0u) << error;
    }
}

// A line is bounded before its comment only, as a pen script's is: 4096 bytes
// before it are read, and a comment of any length is passed over.
TEST_F(EvemuRecordingTest, ALineOfTheBoundAndAnyCommentAreRead) {
    // 18 bytes, so 4078 spaces fill the line to exactly 4096; the refusal test above has one byte
    // more.
    const std::string event = "E: 0.1 0003 0000 7";
    EvemuRecording r;
    std::string error;
    ASSERT_EQ(open_text(description + event + std::string(4096 - event.size(), ' ') + "\n" +
                            "E: 0.2 0003 0001 9 #" + std::string(3'000'000, 'c') + "\n",
                        r, error),
              0)
        << error;
    EvdevEvent e;
    ASSERT_TRUE(r.next(e));
    EXPECT_EQ(e.value, 7);
    ASSERT_TRUE(r.next(e));
    EXPECT_EQ(e.value, 9);
    EXPECT_FALSE(r.next(e));
}

TEST(EvdevRefusal, PermissionErrorNamesWhoMayOpenTheDevice) {
    // An empty group and the group root lead to the same advice, since joining root's group is not
    // offered.
    struct Case {
        int error_number;
        const char* group;
        const char* line;
    } cases[] = {
        {EACCES, "input",
         "shadink: /dev/input/event5: Permission denied (the group \"input\" may read it: sudo "
         "adduser $USER input, then log in again)"},
        {EACCES, "",
         "shadink: /dev/input/event5: Permission denied (only root may read it; a udev rule with "
         "TAG+=\"uaccess\" gives the desktop's user access)"},
        {EACCES, "root", "shadink: /dev/input/event5: Permission denied (only root may read it; "},
        {ENOENT, "input", "shadink: /dev/input/event5: No such file or directory"},
        {ENODEV, "input", "shadink: /dev/input/event5: No such device"},
    };
    for (const Case& c : cases) {
        std::string line = evdev_open_refusal("/dev/input/event5", c.error_number, c.group);
        EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
        // Other errors get no advice, so their line must match in full and not only at its start.
        if (c.error_number != EACCES) {
            EXPECT_EQ(line, c.line);
        }
    }
}

TEST(EvdevPenOpen, WhatIsNeitherADeviceNorARecordingIsNotOpened) {
    struct Case {
        const char* path;
        const char* line;
    } cases[] = {
        {"/nonexistent/event9", "shadink: /nonexistent/event9: No such file or directory"},
        {"/dev/null",
         "shadink: /dev/null: neither an input device (/dev/input/eventN) nor an evemu recording"},
        {"/", "shadink: /: neither an input device (/dev/input/eventN) nor an evemu recording"},
    };
    for (const Case& c : cases) {
        EvdevPen pen(false);
        std::string error;
        // Each path fails differently: one does not exist, one is a device that is no input
        // device, and one is a directory.
        EXPECT_EQ(pen.open(c.path, VirtualModel::ud, error), 69);
        EXPECT_EQ(error, c.line);
        EXPECT_FALSE(pen.is_device());
    }
}

// A recording plays as the program asks for reports: only while fewer than
// seven bytes wait, each frame one report, and when it ends ESC is held.
TEST_F(EvemuRecordingTest, RecordingFillsTheRingAReportAtATimeThenHoldsEsc) {
    reset_all_state();
    // Three frames: the pen comes near at cell 502, 252; it touches (014a is BTN_TOUCH) with full
    // pressure; then an event of type 4 alters nothing in the pen's state.
    std::ofstream(path) << description
                        << "E: 0.0 0001 0140 0001\nE: 0.0 0003 0000 5020\nE: 0.0 0003 0001 2520\n"
                           "E: 0.0 0000 0000 0000\n"
                           "E: 0.1 0001 014a 0001\nE: 0.1 0003 0018 1230\nE: 0.1 0000 0000 0000\n"
                           "E: 0.2 0004 0000 0001\nE: 0.2 0000 0000 0000\n";
    EvdevPen pen(false);
    std::string error;
    ASSERT_EQ(pen.open(path, VirtualModel::ud, error), 0) << error;
    VirtualTablet tablet(VirtualModel::ud, nullptr, false);
    // The pen feeds the tablet and the tablet answers on the serial line, so both links must stand
    // before identify_tablet talks to it.
    tablet.set_feed(&pen);
    serial_attach_line(&tablet);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(identify_tablet(display_setup_for_attempt));
    testing::internal::GetCapturedStdout();
    settings.pressure_floor = 8;
    settings.pressure_ceiling = 0;
    ASSERT_TRUE(tablet.configured());
    EXPECT_LE(serial_line_waiting(), 7) << "one report at a time";
    // None of these start values is one the checks expect, so a field that read_pen left untouched
    // would show.
    PenReport r = {-1, 0xFF, -1, -1};
    read_pen(r);
    EXPECT_LE(serial_line_waiting(), 7) << "one report at a time";
    EXPECT_EQ(r.buttons, 0);
    // The program gets back the cell of the recording: 5020 became 502 * 3 + 320 on the tablet and
    // is 502 again here.
    EXPECT_EQ(r.x, 502);
    EXPECT_EQ(r.y, 252);
    EXPECT_FALSE(esc_held());
    // The press comes through the tablet's one press path: seen hovering at
    // its point first.
    int hovers = 0;
    // The limit of ten ends the loop if the press never comes, and the check of the buttons then
    // fails instead of the test hanging.
    for (read_pen(r); r.buttons == 0 && hovers < 10; read_pen(r)) {
        EXPECT_EQ(r.x, 502);
        EXPECT_EQ(r.y, 252);
        ++hovers;
    }
    EXPECT_GE(hovers, 1);
    EXPECT_EQ(r.buttons, 1);
    EXPECT_EQ(r.pressure, 246);
    // The last frame changes nothing a report carries: the recording is used
    // up, and ESC is held.
    EXPECT_EQ(serial_rx_count(), 0);
    EXPECT_TRUE(esc_held());
    // The tablet is a local variable, so the line must let go of it before the test returns.
    serial_attach_line(nullptr);
    reset_all_state();
}

// In a window the title names the pen device as the pressure's source, where
// the mouse would show its click pressure.
TEST(EvdevPenWindow, TitleNamesThePenDevice) {
    reset_all_state();
    // SDL's dummy driver needs no display; it has to be chosen before the host starts and opens
    // its window.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("shadink-evdev-title-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    HostOptions options;
    options.tablet = std::string("evdev:") + SHADINK_TEST_DATA + "/evdev/rising_stroke.evemu";
    // Graphics memory and settings go into the test's own directory, away from those of the user
    // running it.
    options.vram = (dir / "g.vram").string();
    options.settings_dir = (dir / "s").string();
    ASSERT_EQ(linux_host_start(options), 0);
    EXPECT_EQ(window_title(), "Shadink - pen: Shadink Test Tablet Pen");
    // The host must stop before its directory is removed, as it works with files in there.
    linux_host_stop();
    std::filesystem::remove_all(dir);
    reset_all_state();
}

} // namespace
