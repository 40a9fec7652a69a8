/*
 * Feeds hand-made seven-byte pen reports into the serial queue and checks what the decoder and the
 * two pen waits make of them. read_pen takes at most one report per call and writes into the
 * caller's PenReport, leaving alone the fields it has no new value for, so the contents before the
 * call matter. Settings, key bytes, the queue and the rel_ variables are shared globals: each test
 * sets them before it reads, and loops over cases reset them through SetUp. No read starts with
 * fewer than seven bytes queued unless ESC is down.
 */
#include "tablet/pen.h"

#include <gtest/gtest.h>

#include <vector>

#include "panel/popup_pen.h"
#include "platform/bios.h"
#include "platform/host_hooks.h"
#include "platform/serial.h"
#include "platform/serial_line.h"
#include "records/settings.h"
#include "reset_all.h"

namespace {

// The seven bytes sit in a struct so that a report can be returned by value and written as a
// braced list inside a case table.
struct Bytes {
    uint8_t b[7];
};

// A report as the tablet codes it: marker and proximity in b0, X and Y in two
// 7-bit halves, the switch bits in b3, the pressure field in b6.
Bytes report_bytes(bool proximity, int32_t x, int32_t y, uint8_t b3, uint8_t b6) {
    // Example: X = 5000 is 39 * 128 + 8, so b1 = 39 and b2 = 8; Y = 4000 is 31 * 128 + 32, so b4 =
    // 31 and b5 = 32. Nothing is range-checked here, which lets tests send coordinates off the
    // tablet.
    return {{uint8_t(proximity ? 0xC0 : 0x80), uint8_t(x >> 7), uint8_t(x & 0x7F), b3,
             uint8_t(y >> 7), uint8_t(y & 0x7F), b6}};
}

// The field is a signed 7-bit number, -64 to 63, in two's complement: -60 becomes 0x44, the lowest
// value is 0x40 and the highest 0x3F. Bit 7 stays clear, so the byte can't pass for a marker.
uint8_t pressure_field(int s) {
    return uint8_t(s & 0x7F);
}

// Only queues the bytes; nothing is decoded until a read. Several calls in a row therefore line up
// reports for one wait to work through.
void feed(const Bytes& r) {
    for (uint8_t byte : r.b) serial_line_deliver(byte);
}

// Start values that stand out from decoded ones, in the order pressure, buttons, x, y. A field
// that still holds its value here after a read was kept, not written.
const PenReport untouched = {-5, 0xEE, 111, 222};

// Gives each test fresh global state, plus a helper for the common case of one report and one
// read.
class PenTest : public ::testing::Test {
  protected:
    // gtest runs this once per test, not per loop pass, so table-driven tests call it again for
    // each case; otherwise keys, cuts or unread bytes of one case would leak into the next. The
    // cuts come after the reset so that they are the values in force.
    void SetUp() override {
        reset_all_state();
        settings.pressure_floor = 8; // the built-in cut 4, doubled by start-up
        settings.pressure_ceiling = 0;
    }
    // Runs one report through one read, starting from untouched. The queue must be empty
    // afterwards even if the report is rejected: a dropped report still uses up its seven bytes.
    // Key bytes and cuts have to be set before the call.
    PenReport decode(uint8_t kind, const Bytes& r) {
        settings.tablet_kind = kind;
        feed(r);
        PenReport report = untouched;
        read_pen(report);
        EXPECT_EQ(serial_rx_count(), 0) << "a report takes exactly seven bytes";
        return report;
    }
};

// Uses EXPECT, not ASSERT, so one run shows every field that differs. Failures are reported at
// these lines, which is why looping callers add a SCOPED_TRACE.
void expect_report(const PenReport& got, const PenReport& want) {
    EXPECT_EQ(got.pressure, want.pressure);
    EXPECT_EQ(got.buttons, want.buttons);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
}

// One report, the state it is decoded under and the full result. Fields that the decoder keeps are
// expected to equal those of untouched.
struct DecodeCase {
    const char* name;
    // As the case names tell, 1 is the UD model, 2 the SD and 3 the AP; each codes pressure and
    // switches in its own way.
    uint8_t kind;
    Bytes bytes;
    uint8_t shift_keys; // byte 0538h
    PenReport want;
};

// (5000 - 320) / 3 and (4000 - 840) / 3
constexpr int16_t mid_x = 1560, mid_y = 1053;

// With the cuts from SetUp, pressure is (raw - 8) * 120 / 116, cut to an integer. UD: field 63
// gives raw 2 * (63 + 60) = 246, and 238 * 120 / 116 = 246. SD: field -19 gives t = -19 + 32 = 13,
// raw 13 * 60 / 16 = 48, and 40 * 120 / 116 = 41.
TEST_F(PenTest, DecodesEachModel) {
    // Range check and clamp are different things: a UD X up to 10239 is accepted and clamped to
    // 3197, which is 639 * 5 + 2, while 10240 rejects the report, pressure and buttons included.
    // The case with b1 = 0x80 gives X = 128 * 128 = 16384 and is rejected; masking b1 to seven
    // bits would wrongly turn it into an accepted 0.
    const DecodeCase cases[] = {
        {"UD lowest pressure clamps to 0",
         1,
         report_bytes(true, 5000, 4000, 0x08, 0x40),
         0,
         {0, 1, mid_x, mid_y}},
        {"UD highest pressure field is raw 246",
         1,
         report_bytes(true, 5000, 4000, 0, 0x3F),
         0,
         {246, 0, mid_x, mid_y}},
        {"UD four switch bits",
         1,
         report_bytes(true, 5000, 4000, 0x78 | 0x87, pressure_field(-60)),
         0,
         {0, 15, mid_x, mid_y}},
        {"UD side switch alone",
         1,
         report_bytes(true, 5000, 4000, 0x10, pressure_field(-60)),
         0,
         {0, 2, mid_x, mid_y}},
        {"UD raw 10 above the floor",
         1,
         report_bytes(true, 5000, 4000, 0x08, pressure_field(-55)),
         0,
         {2, 1, mid_x, mid_y}},
        {"SD t = 13 is the tip",
         2,
         report_bytes(true, 5000, 4000, 0, pressure_field(-19)),
         0,
         {41, 1, mid_x, mid_y}},
        {"SD t = 12 is not",
         2,
         report_bytes(true, 5000, 4000, 0, pressure_field(-20)),
         0,
         {38, 0, mid_x, mid_y}},
        {"SD ignores the switch bits of b3",
         2,
         report_bytes(true, 5000, 4000, 0x78, 0x40),
         0,
         {0, 0, mid_x, mid_y}},
        {"SD SHIFT is the side switch",
         2,
         report_bytes(true, 5000, 4000, 0, pressure_field(-20)),
         key_shift,
         {38, 2, mid_x, mid_y}},
        {"SD GRPH with the tip",
         2,
         report_bytes(true, 5000, 4000, 0, pressure_field(-19)),
         key_grph,
         {41, 3, mid_x, mid_y}},
        {"SD CTRL", 2, report_bytes(true, 5000, 4000, 0, 0x40), key_ctrl, {0, 2, mid_x, mid_y}},
        {"SD other shift-byte bits are no switch",
         2,
         report_bytes(true, 5000, 4000, 0, 0x40),
         0xE6,
         {0, 0, mid_x, mid_y}},
        {"SD top of the field clamps to 255",
         2,
         report_bytes(true, 5000, 4000, 0, 0x3F),
         0,
         {255, 1, mid_x, mid_y}},
        {"SD raw 255 exactly",
         2,
         report_bytes(true, 5000, 4000, 0, pressure_field(36)),
         0,
         {255, 1, mid_x, mid_y}},
        {"AP origin is 320, 200 and clamps to 0, 0",
         3,
         report_bytes(true, 0, 0, 0x08, 0x40),
         0,
         {0, 1, 0, 0}},
        {"AP raw 9 gives 1",
         3,
         report_bytes(true, 3000, 3000, 0, pressure_field(-59)),
         0,
         {1, 0, 1500, 1286}},
        {"AP low pressure bit adds 4",
         3,
         report_bytes(true, 3000, 3000, 0x04, pressure_field(-59)),
         0,
         {5, 0, 1500, 1286}},
        {"AP top of the scale is raw 241",
         3,
         report_bytes(true, 3000, 3000, 0x0C, 0x3F),
         0,
         {241, 1, 1500, 1286}},
        {"AP last raw X in range",
         3,
         report_bytes(true, 6613, 3000, 0, 0x40),
         0,
         {0, 0, 3197, 1286}},
        {"AP raw X scaled past the range drops the report", 3,
         report_bytes(true, 6614, 3000, 0, 0x40), 0, untouched},
        {"AP raw Y scaled past the range drops the report", 3,
         report_bytes(true, 3000, 5000, 0, 0x40), 0, untouched},
        {"screen's right edge", 1, report_bytes(true, 9911, 6831, 0, 0x40), 0, {0, 0, 3197, 1997}},
        {"tablet's right edge clamps to the last pixel's middle",
         1,
         report_bytes(true, 10239, 7679, 0, 0x40),
         0,
         {0, 0, 3197, 1997}},
        {"left of the screen clamps to 0", 1, report_bytes(true, 0, 839, 0, 0x40), 0, {0, 0, 0, 0}},
        {"X = 10240 drops the whole report", 1, report_bytes(true, 10240, 4000, 0x08, 0x3F), 0,
         untouched},
        {"Y = 7680 drops the whole report", 1, report_bytes(true, 5000, 7680, 0x08, 0x3F), 0,
         untouched},
        {"b1 is taken whole", 1, {{0xC0, 0x80, 0, 0, 0, 0, 0}}, 0, untouched},
        {"out of proximity: pressure and switches 0, position kept",
         1,
         report_bytes(false, 5000, 4000, 0x08, 0x3F),
         0,
         {0, 0, 111, 222}},
        {"other b0 bits are not used",
         1,
         {{0xFF, 39, 8, 0x08, 31, 32, 0x3F}},
         0,
         {246, 1, mid_x, mid_y}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Set after SetUp, which resets state, and before decode, because the SD model takes its
        // side switch from this byte during the read.
        set_key_state_byte(bios_shift_keys, c.shift_keys);
        expect_report(decode(c.kind, c.bytes), c.want);
    }
}

// With f and c as half the settings, the curve is (raw - 2f) * 120 / (120 - f - c). Raw at or
// below 2f gives 0, and raw at or above 255 - 2c gives 255. The floor test has to come before the
// division: with 120/120 the divisor is 0, yet raw 120 must give 0 and raw 122 must give 255.
TEST_F(PenTest, PressureCurveFollowsTheDoubledCuts) {
    struct CurveCase {
        uint8_t floor, ceiling; // doubled
        int s;                  // UD pressure field: raw = 2 (s + 60)
        // Signed and wider than a byte because the curve isn't clamped: 214 * 120 / 100 = 256, and
        // with cuts 61 + 61, (124 - 122) * 120 / -2 = -120.
        int16_t want;
    } cases[] = {
        {8, 0, -56, 0},      // raw 8 at the floor
        {8, 0, -55, 2},      // raw 10
        {8, 0, 63, 246},     // raw 246
        {20, 20, 57, 256},   // raw 234: the top of the curve passes 255 unclamped
        {20, 20, 58, 255},   // raw 236 is past the ceiling cut
        {0, 0, -60, 0},      // raw 0 with no cut
        {0, 200, 0, 255},    // raw 120 past a ceiling at 55
        {122, 122, 2, -120}, // cuts 61 + 61: the divisor is -2, pressure goes negative
        {120, 120, 0, 0},    // cuts 60 + 60, raw 120 at the floor
        {120, 120, 1, 255},  // raw 122: zero divisor, above the floor counts as full
        {120, 120, 7, 255},  // raw 134
        {200, 40, 40, 0},    // raw 200 at a floor of 200
    };
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "cuts " << int(c.floor) << "/" << int(c.ceiling) << " s " << c.s);
        SetUp();
        settings.pressure_floor = c.floor;
        settings.pressure_ceiling = c.ceiling;
        EXPECT_EQ(decode(1, report_bytes(true, 5000, 4000, 0x08, pressure_field(c.s))).pressure,
                  c.want);
    }
}

// A marker has bit 7 set, so 0x12 and 0x40 can't begin a report. Each call discards one such byte
// and returns with the report unchanged, so nine queued bytes need three calls.
TEST_F(PenTest, ByteWithoutMarkerIsDroppedOneACall) {
    settings.tablet_kind = tablet_ud0608r;
    serial_line_deliver(0x12);
    serial_line_deliver(0x40);
    feed(report_bytes(true, 5000, 4000, 0x08, 0x3F));
    PenReport report = untouched;
    read_pen(report);
    expect_report(report, untouched);
    read_pen(report);
    expect_report(report, untouched);
    // Exactly the two stray bytes are gone; the whole report behind them is intact.
    EXPECT_EQ(serial_rx_count(), 7);
    read_pen(report);
    expect_report(report, {246, 1, mid_x, mid_y});
}

// The first read takes the five bytes left of the cut report plus the next report's marker and b1.
// The five bytes that remain of the second report all have bit 7 clear, so five calls drop them
// one by one, and the seventh call decodes the third report whole.
TEST_F(PenTest, ShortReportIsReadWithTheNextOnesMarkerInsideAndStepIsRegained) {
    settings.tablet_kind = tablet_ud0608r;
    Bytes cut = report_bytes(true, 5000, 4000, 0x08, 0x3F);
    for (int i = 0; i < 5; ++i) serial_line_deliver(cut.b[i]); // two bytes lost
    feed(report_bytes(true, 6000, 5000, 0x08, 0x3F));
    feed(report_bytes(true, 7000, 6000, 0x00, 0x3F));
    PenReport report = untouched;
    // The count guard stops the loop before a call that would have too few bytes to finish; 8 is
    // one more than the calls needed.
    for (int i = 0; i < 8 && serial_rx_count() >= 7; ++i) read_pen(report);
    // The third report is the only one sent without the tip bit, so buttons = 0 helps to show that
    // it was the one decoded last.
    expect_report(report, {246, 0, (7000 - 320) / 3, (6000 - 840) / 3});
}

// ESC gives up the read without consuming anything: the partial report stays queued, and the
// caller's values stay as they were.
TEST_F(PenTest, EscWithFewerThanSevenBytesLeavesTheReport) {
    settings.tablet_kind = tablet_ud0608r;
    for (int i = 0; i < 6; ++i) serial_line_deliver(0xC0);
    set_key_state_byte(bios_esc_keys, 0x01);
    PenReport report = untouched;
    read_pen(report);
    expect_report(report, untouched);
    EXPECT_EQ(serial_rx_count(), 6);
}

// The held pressure is the one already in the caller's report, so the same PenReport must be
// passed to successive reads. Raw 160 gives 152 * 120 / 116 = 157, which stays while the key is
// down although the new field would give 246.
TEST_F(PenTest, InsAndDelHoldThePressureWhilePositionAndSwitchesMove) {
    for (uint8_t key : {key_ins, key_del}) {
        SetUp();
        settings.tablet_kind = tablet_ud0608r;
        PenReport report = untouched;
        feed(report_bytes(true, 5000, 4000, 0x08, pressure_field(20)));
        read_pen(report);
        // ASSERT, since the checks that follow mean nothing unless 157 is really there to be held.
        ASSERT_EQ(report.pressure, 157); // raw 160
        set_key_state_byte(bios_edit_keys, key);
        feed(report_bytes(true, 5300, 4300, 0x18, 0x3F));
        read_pen(report);
        expect_report(report, {157, 3, 1660, 1153});
        set_key_state_byte(bios_edit_keys, 0);
        feed(report_bytes(true, 5300, 4300, 0x18, 0x3F));
        read_pen(report);
        EXPECT_EQ(report.pressure, 246);
    }
}

// A key counts as held when it was down at either reading of the key byte.
TEST_F(PenTest, KeyDownOnlyWhenTheWaitBeganStillHolds) {
    settings.tablet_kind = tablet_ud0608r;
    // Static so that the lambda can count without capturing anything; it is zeroed separately
    // because a static keeps its value if the test is run again in the same process.
    static int reads;
    reads = 0;
    host_hooks.key_poll = [](uint16_t offset) {
        // Only readings of the edit-key byte count. The first finds INS down and later ones find
        // it up, so a decoder that looked just once, after the bytes came in, would miss the key.
        if (offset == bios_edit_keys)
            set_key_state_byte(bios_edit_keys, ++reads == 1 ? key_ins : 0);
    };
    feed(report_bytes(true, 5000, 4000, 0x08, 0x3F));
    PenReport report = untouched;
    read_pen(report);
    // Taken out before the checks, so the hook can't go on changing the key byte in later tests.
    host_hooks.key_poll = nullptr;
    EXPECT_EQ(reads, 2);
    // Pressure is still the -5 from untouched, while buttons and position come from the report.
    expect_report(report, {-5, 1, mid_x, mid_y});
}

// The arrow names the direction in which the pen may still move: up or down keeps X at its old
// value, left or right keeps Y, and one of each pins the position. Pressure and buttons go on
// being updated.
TEST_F(PenTest, ArrowsHoldOneCoordinate) {
    struct ArrowCase {
        uint8_t key;
        PenReport want;
    } cases[] = {
        {key_up, {246, 1, 111, 1153}},
        {key_down, {246, 1, 111, 1153}},
        {key_left, {246, 1, 1660, 222}},
        {key_right, {246, 1, 1660, 222}},
        {uint8_t(key_up | key_left), {246, 1, 111, 222}},
    };
    for (const ArrowCase& c : cases) {
        SCOPED_TRACE(int(c.key));
        SetUp();
        set_key_state_byte(bios_edit_keys, c.key);
        expect_report(decode(1, report_bytes(true, 5300, 4300, 0x08, 0x3F)), c.want);
    }
}

// The position is a running sum of differences between successive reports, kept in tablet units in
// rel_x and rel_y and converted to fifth-pixels only for the report. rel_prev_x = -1 means there
// is no earlier report to measure from.
TEST_F(PenTest, RelativeModeMovesByTheDifferenceAndRestartsOnLeavingProximity) {
    settings.tablet_kind = tablet_ud0608r;
    settings.relative_mode = 1;
    rel_x = 3000;
    rel_y = 3000;
    rel_prev_x = -1;
    PenReport report = untouched;
    auto pen_at = [&](int32_t x, int32_t y) {
        feed(report_bytes(true, x, y, 0x08, 0x3F));
        read_pen(report);
    };
    pen_at(5000, 4000); // the first report after a reset moves nothing
    EXPECT_EQ(rel_x, 3000);
    EXPECT_EQ(report.x, (3000 - 320) / 3);
    pen_at(5030, 4000);
    EXPECT_EQ(rel_x, 3030);
    EXPECT_EQ(report.x, (3030 - 320) / 3); // ten fifth-pixels on
    // Leaving proximity sets rel_prev_x back to -1. Without that, the next report at 9000 would
    // add 9000 - 5030 and make the position jump.
    feed(report_bytes(false, 0, 0, 0, 0));
    read_pen(report);
    EXPECT_EQ(rel_prev_x, -1);
    pen_at(9000, 100); // back in proximity far away: nothing moves
    EXPECT_EQ(rel_x, 3030);
    EXPECT_EQ(rel_y, 3000);
    pen_at(9010, 50);
    EXPECT_EQ(rel_x, 3040);
    EXPECT_EQ(rel_y, 2950);
    pen_at(10239, 7679); // accumulated position clamps to the tablet
    EXPECT_EQ(rel_x, 4269);
    // The difference is 5000 - 10239 = -5239, and 4269 - 5239 is below zero, so the sum stops at
    // 0.
    pen_at(5000, 7679); // and at its low end
    EXPECT_EQ(rel_x, 0);
    EXPECT_EQ(rel_y, 7679);
    // Set by hand to reach the upper limit: 9000 + 5239 = 14239 is held to 10239, and the report's
    // X is then clamped again, to the last pixel's 3197.
    rel_x = 9000;
    pen_at(10239, 7679);
    EXPECT_EQ(rel_x, 10239);
    EXPECT_EQ(report.x, 3197);
    // Out-of-range reports leave the chain alone.
    int16_t before_last = rel_last_x;
    pen_at(10240, 10);
    EXPECT_EQ(rel_last_x, before_last);
}

// The pen counts as up only when pressure and buttons are both 0 in a decoded report. The wait
// stops right there, leaving the last report for the next reader.
TEST_F(PenTest, WaitPenUpReadsUntilLiftedWithNoSwitch) {
    settings.tablet_kind = tablet_ud0608r;
    feed(report_bytes(true, 5000, 4000, 0x08, 0x3F));
    feed(report_bytes(true, 5000, 4000, 0x00, 0x3F)); // pressure left, no switch
    feed(report_bytes(true, 5000, 4000, 0x10, 0x40)); // side switch
    serial_line_deliver(0x05);                        // out of step: decodes nothing
    feed(report_bytes(true, 5000, 4000, 0x00, 0x40)); // up
    feed(report_bytes(true, 5000, 4000, 0x08, 0x3F)); // not read
    wait_pen_up();
    EXPECT_EQ(serial_rx_count(), 7);
}

// The stray byte comes first, so the wait has not decoded anything yet; its initial values must
// not be taken for a lifted pen. A report out of proximity does count as up.
TEST_F(PenTest, WaitPenUpCallThatDecodesNothingDoesNotEndTheWait) {
    settings.tablet_kind = tablet_ud0608r;
    serial_line_deliver(0x05);
    feed(report_bytes(true, 5000, 4000, 0x08, 0x3F));
    feed(report_bytes(false, 0, 0, 0, 0));
    feed(report_bytes(true, 5000, 4000, 0x08, 0x3F));
    wait_pen_up();
    EXPECT_EQ(serial_rx_count(), 7);
}

TEST_F(PenTest, WaitPenUpEndsWithEscAndInsCannotHoldIt) {
    settings.tablet_kind = tablet_ud0608r;
    set_key_state_byte(bios_esc_keys, 0x01);
    wait_pen_up(); // nothing waits: returns at once
    set_key_state_byte(bios_esc_keys, 0);
    set_key_state_byte(bios_edit_keys, key_ins);
    // With INS down the full pressure in this report isn't taken over, so the wait ends on it. If
    // a held pressure counted as still pressing, the wait would go on with an empty queue.
    feed(report_bytes(true, 5000, 4000, 0x00, 0x3F));
    wait_pen_up();
    EXPECT_EQ(serial_rx_count(), 0);
}

// The click is waited for in two stages: first the pen has to be up, so that the tap which opened
// the question can't answer it, then the first report with a button ends the wait and its buttons
// are returned.
TEST_F(PenTest, ConfirmClickGivesTheFirstButtons) {
    settings.tablet_kind = tablet_ud0608r;
    feed(report_bytes(true, 5000, 4000, 0x08, 0x3F)); // still down from the tap
    feed(report_bytes(true, 5000, 4000, 0x00, 0x40)); // lifted
    feed(report_bytes(true, 5100, 4000, 0x00, 0x40)); // moving
    feed(report_bytes(true, 5200, 4000, 0x18, 0x3F)); // tip and side: cancels
    EXPECT_EQ(wait_confirm_click(), 3);
    EXPECT_EQ(serial_rx_count(), 0);

    // The lifted report is needed here too; otherwise the press after it would be read as the old
    // tap still being down.
    feed(report_bytes(true, 5000, 4000, 0x00, 0x40));
    feed(report_bytes(true, 5000, 4000, 0x08, 0x3F));
    EXPECT_EQ(wait_confirm_click(), 1);

    // ESC with nothing queued returns 0, a value that no click gives.
    set_key_state_byte(bios_esc_keys, 0x01);
    EXPECT_EQ(wait_confirm_click(), 0);
}

} // namespace

namespace {

// The clamp follows the canvas the settings give: the middle of its last pixel.
TEST_F(PenTest, ClampFollowsTheCanvasCorner) {
    // decode doesn't reset state, so this corner holds for both reports below, which lie on either
    // side of the clamp.
    settings.canvas_x1 = 600;
    settings.canvas_y1 = 350;
    // (9000 - 320) / 3 = 2893 and (5000 - 840) / 3 = 1386 are inside.
    expect_report(decode(1, report_bytes(true, 9000, 5000, 0x08, 0x40)), {0, 1, 2893, 1386});
    // (9400 - 320) / 3 = 3026 and (6400 - 840) / 3 = 1853 are past 600 * 5 + 2, 350 * 5 + 2.
    expect_report(decode(1, report_bytes(true, 9400, 6400, 0x08, 0x40)), {0, 1, 3002, 1752});
}

// Each in-range report measures from the one before it, in Y as in X.
TEST_F(PenTest, RelativeModeFollowsYReportByReport) {
    settings.tablet_kind = tablet_ud0608r;
    settings.relative_mode = 1;
    rel_x = 5000;
    rel_y = 3000;
    rel_prev_x = -1;
    PenReport report = untouched;
    // The last step goes back by 90, so falling differences are covered as well; X stays at 6000
    // throughout and must leave rel_x alone.
    const int32_t ys[] = {4000, 4030, 4090, 4000};
    const int16_t want_rel_y[] = {3000, 3030, 3090, 3000};
    for (int i = 0; i < 4; ++i) {
        feed(report_bytes(true, 6000, ys[i], 0x08, 0x3F));
        read_pen(report);
        EXPECT_EQ(rel_y, want_rel_y[i]) << i;
        // After a read, rel_prev_y is the report before and rel_last_y the current one. The first
        // report fills both with its own Y, which makes its difference 0.
        EXPECT_EQ(rel_prev_y, i == 0 ? 4000 : ys[i - 1]) << i;
        EXPECT_EQ(rel_last_y, ys[i]) << i;
        EXPECT_EQ(report.y, (want_rel_y[i] - 840) / 3) << i;
        EXPECT_EQ(rel_x, 5000) << i;
    }
}

// A raw pressure equal to 255 - c is past the ceiling cut (odd raw values need
// the SD-510C or the ArtPad).
TEST_F(PenTest, RawPressureAtTheCeilingCutIsFull) {
    // The ceiling setting is a doubled value and so even, which makes 255 minus it odd. UD raw
    // values are even and can never land exactly on that cut; hence the other two models here.
    struct EdgeCase {
        uint8_t kind;
        uint8_t floor, ceiling; // doubled
        uint8_t b3, b6;
        // 255 and the unclamped 256 or 257 tell the two sides of the cut apart, although the
        // pressures are nearly the same.
        int16_t want;
    } cases[] = {
        // SD: t = 60 gives 60 * 60 / 16 = 225, the cut of c = 30; with c = 28
        // it is below the cut: (225 - 20) * 120 / (120 - 10 - 14) = 256.
        {2, 20, 30, 0, pressure_field(28), 255},
        {2, 20, 28, 0, pressure_field(28), 256},
        // ArtPad: (2 * 51 + 128) * 15 / 16 = 215, the cut of c = 40; with c = 38
        // it is below: (215 - 20) * 120 / (120 - 10 - 19) = 257.
        {3, 20, 40, 0x00, 51, 255},
        {3, 20, 38, 0x00, 51, 257},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.kind) << " cuts " << int(c.floor) << "/" << int(c.ceiling));
        SetUp();
        settings.pressure_floor = c.floor;
        settings.pressure_ceiling = c.ceiling;
        EXPECT_EQ(decode(c.kind, report_bytes(true, 5000, 4000, c.b3, c.b6)).pressure, c.want);
    }
}

} // namespace
