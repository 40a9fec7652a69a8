#include "shared/virtual_tablet.h"

#include <gtest/gtest.h>

#include "app/startup.h"
#include "platform/bios.h"
#include "platform/host_hooks.h"
#include "platform/serial.h"
#include "records/messages.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "reset_all.h"
#include "tablet/pen.h"
#include "tablet/tablet_setup.h"
#include "tablet/tablet_units.h"

namespace {

class VirtualTabletTest : public ::testing::Test {
  protected:
    std::unique_ptr<VirtualTablet> tablet;
    PenScriptReader script;

    void SetUp() override { reset_all_state(); }
    void TearDown() override { reset_all_state(); }

    void use(VirtualModel model, const char* script_text = nullptr) {
        reset_all_state();
        PenScriptReader* played = nullptr;
        if (script_text) {
            script.open_text(script_text, "t.pen");
            ASSERT_NE(script.peek(), PenRead::failed) << script.error();
            played = &script;
        }
        tablet = std::make_unique<VirtualTablet>(model, played, false);
        serial_attach_line(tablet.get());
    }
    bool identify() {
        testing::internal::CaptureStdout();
        bool ok = identify_tablet(display_setup_for_attempt);
        testing::internal::GetCapturedStdout();
        if (ok) {
            settings.pressure_floor = 8;
            settings.pressure_ceiling = 0;
        }
        return ok;
    }
};

TEST_F(VirtualTabletTest, EachModelIsRecognisedOrFailsAsItShould) {
    struct ModelCase {
        VirtualModel model;
        bool ok;
        uint8_t kind_or_status;
        bool second_attempt;
    } cases[] = {
        {VirtualModel::ud, true, 1, false},       {VirtualModel::sd, true, 2, false},
        {VirtualModel::artpad, true, 3, false},   {VirtualModel::silent, false, 5, true},
        {VirtualModel::foreign, false, 6, false}, {VirtualModel::slow, true, 1, true},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(int(c.model));
        use(c.model);
        EXPECT_EQ(identify(), c.ok);
        EXPECT_EQ(c.ok ? settings.tablet_kind : settings.exit_code, c.kind_or_status);
        EXPECT_EQ(second_attempt, c.second_attempt);
        EXPECT_EQ(tablet->configured(), c.ok);
        EXPECT_EQ(serial_rx_count(), 0) << "the set-up leaves nothing behind";
    }
}

// The slow tablet hears the query only at 9600 baud with 8 data bits, no
// parity and one stop bit; then it answers as a UD-0608R.
TEST_F(VirtualTabletTest, SlowTabletAnswersOnlyAt9600Baud8N1) {
    struct LineCase {
        uint8_t speed_index, mode;
        bool answers;
    } cases[] = {{0, 0, false}, {7, 0, false}, {6, 0x4C, false}, {7, 0x7C, false}, {7, 0x4C, true}};
    for (const LineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.speed_index) << " " << int(c.mode));
        use(VirtualModel::slow);
        serial_open(0, c.speed_index, c.mode, 0);
        serial_send_text(0, "~#~#");
        std::string got;
        for (int16_t byte; (byte = serial_get_byte(0)) >= 0;) got += char(byte);
        if (c.answers)
            EXPECT_EQ(got.rfind("~#UD-0608-R00 V1.4-1\r", 0), 0u) << got;
        else
            EXPECT_EQ(got, "");
        serial_close(0);
    }
}

TEST_F(VirtualTabletTest, ForcedModelConfiguresAForeignTablet) {
    use(VirtualModel::foreign);
    settings.tablet_kind = tablet_ud0608r;
    EXPECT_TRUE(identify());
    EXPECT_TRUE(tablet->configured());
}

// Every line waits until fewer than seven bytes are in the ring, so a key line
// takes effect between the reports around it.
TEST_F(VirtualTabletTest, ScriptPlaysWhenTheRingRunsLowAndKeysFallBetweenReports) {
    use(VirtualModel::ud, "pen 5000 4000 20 1\n"
                          "key INS down\n"
                          "pen 5300 4300 63 3\n"
                          "key INS up\n"
                          "raw 05\n"
                          "pen 5300 4300 63 1\n");
    ASSERT_TRUE(identify());
    EXPECT_EQ(tablet->items_played(), 0u) << "nothing before the program looks";
    PenReport report = {0, 0, 0, 0};
    read_pen(report);
    EXPECT_EQ(tablet->items_played(), 1u);
    EXPECT_EQ(report.pressure, 157);
    EXPECT_EQ(key_state_byte(bios_edit_keys), 0);
    read_pen(report);
    EXPECT_EQ(tablet->items_played(), 3u);
    EXPECT_EQ(report.pressure, 157) << "INS was down for the second report";
    EXPECT_EQ(report.buttons, 3);
    read_pen(report); // the stray byte: played together with the report after it
    EXPECT_EQ(tablet->items_played(), 6u);
    EXPECT_EQ(report.buttons, 3);
    read_pen(report);
    EXPECT_EQ(report.pressure, 246);
    EXPECT_EQ(report.buttons, 1);
    EXPECT_FALSE(esc_held());
}

TEST_F(VirtualTabletTest, UsedUpScriptHoldsEscForAThousandPollsThenLetsGo) {
    use(VirtualModel::ud, "pen 5000 4000 20 1\n");
    ASSERT_TRUE(identify());
    PenReport report = {0, 0, 0, 0};
    read_pen(report);
    EXPECT_FALSE(esc_held()) << "the script is not used up while its report is read";
    read_pen(report); // ring empty, script done: ESC goes down
    int held = 0;
    while (esc_held()) ++held;
    EXPECT_EQ(held, 999); // read_pen's own poll was the first
    serial_rx_count();
    EXPECT_FALSE(esc_held()) << "held once only";
}

// The host's key poll, as the Linux host's hooks pass it on.
VirtualTablet* key_polled_tablet;
void forward_key_poll(uint16_t offset) {
    if (key_polled_tablet) key_polled_tablet->key_polled(offset);
}

// The run read its last report with a script key line holding ESC: the exit
// then polls ESC alone until it is let go, and no poll of the ring ever comes.
class KeyboardWaitTest : public VirtualTabletTest {
  protected:
    void TearDown() override {
        host_hooks.key_poll = nullptr;
        host_hooks.key_poll_esc_only = false;
        key_polled_tablet = nullptr;
        VirtualTabletTest::TearDown();
    }
    // The script after a head that ends the run: ESC down, then a report.
    void run_until_esc(const std::string& rest) {
        use(VirtualModel::ud, ("key ESC down\npen 5100 4000 -60 0\n" + rest).c_str());
        key_polled_tablet = tablet.get();
        host_hooks.key_poll = forward_key_poll;
        ASSERT_TRUE(identify());
        PenReport report = {0, 0, 0, 0};
        read_pen(report);
        ASSERT_EQ(tablet->items_played(), 2u);
    }
    // ESC polls, the first included, that find the key down (bounded).
    int held_polls() {
        int held = 0;
        while (esc_held() && held < 1000000) ++held;
        return held;
    }
};

TEST_F(KeyboardWaitTest, EscWaitPlaysOnToTheNextKeyLineOrLetsGoWhenUsedUp) {
    struct WaitCase {
        const char* rest;
        int held;       // polls that find ESC down
        size_t played;  // lines played by then
        uint16_t bytes; // what they put into the ring
    } cases[] = {
        {"key ESC up\n", 65000, 3, 0},
        {"pen 5200 4000 -60 0\nkey ESC up\npen 5300 4000 -60 0\n", 65000, 4, 7},
        {"away\nkey INS down\nkey ESC up\n", 130001, 5, 7},
        // Used up with ESC down: let go as the used-up script does.
        {"pen 5200 4000 -60 0\n", 65000 + script_end_esc_polls, 3, 7},
        {"", 65000 + script_end_esc_polls, 2, 0},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.rest);
        run_until_esc(c.rest);
        EXPECT_EQ(held_polls(), c.held);
        EXPECT_EQ(tablet->items_played(), c.played);
        EXPECT_EQ(serial_line_waiting(), c.bytes);
        for (int i = 0; i < 200000; ++i) ASSERT_FALSE(esc_held());
    }
}

// Any poll of the port, or of another key, shows a program that does more
// than wait for ESC: the lines wait for the ring as always. So it is when the
// host's key poll sees only the polls of ESC.
TEST_F(KeyboardWaitTest, PollsOfThePortOrOtherKeysKeepTheOrdinaryRule) {
    for (bool esc_only : {false, true}) {
        SCOPED_TRACE(esc_only ? "the hook sees ESC polls only" : "the hook sees every poll");
        run_until_esc("key ESC up\npen 5300 4000 -60 0\n");
        host_hooks.key_poll_esc_only = esc_only;
        for (int round = 0; round < 4; ++round) {
            for (int i = 0; i < 64000; ++i) ASSERT_TRUE(esc_held());
            if (round % 2)
                serial_tx_count();
            else
                key_state_byte(bios_edit_keys);
        }
        EXPECT_EQ(tablet->items_played(), 2u);
        EXPECT_TRUE(esc_held());
        EXPECT_EQ(serial_rx_count(), 7); // the ring runs low: the key line is played
        EXPECT_EQ(tablet->items_played(), 4u);
        EXPECT_FALSE(esc_held());
        host_hooks.key_poll_esc_only = false;
    }
}

// A tablet told to be quiet sends nothing: the wait goes on (sleeping) until
// the XON, then the next key line is played.
TEST_F(KeyboardWaitTest, SilencedTabletHoldsTheWaitUntilXon) {
    run_until_esc("pen 5200 4000 -60 0\nkey ESC up\n");
    serial_send_text(0, "\x13");
    for (int i = 0; i < 70000; ++i) ASSERT_TRUE(esc_held());
    EXPECT_EQ(tablet->items_played(), 2u);
    serial_send_text(0, "\x11");
    EXPECT_EQ(held_polls(), 65000);
    EXPECT_EQ(tablet->items_played(), 4u);
    EXPECT_EQ(serial_line_waiting(), 7);
}

TEST_F(VirtualTabletTest, XoffSilencesTheScriptUntilXon) {
    use(VirtualModel::ud, "pen 5000 4000 20 1\npen 5000 4000 20 1\n");
    ASSERT_TRUE(identify());
    serial_send_text(0, "\x13");
    EXPECT_EQ(serial_rx_count(), 0);
    EXPECT_TRUE(tablet->silenced());
    serial_send_text(0, "\x11");
    EXPECT_EQ(serial_rx_count(), 7);
    serial_send_text(0, "PO\n");
    serial_get_byte(0);
    EXPECT_EQ(serial_rx_count(), 6);
    serial_send_text(0, "\x11");
    EXPECT_EQ(serial_rx_count(), 13);
}

TEST_F(VirtualTabletTest, ShutdownSequenceRunsWithTheScriptUsedUp) {
    use(VirtualModel::sd, "");
    ASSERT_TRUE(identify());
    PenReport report = {0, 0, 0, 0};
    read_pen(report);
    EXPECT_TRUE(esc_held());
    tablet_stop();
    serial_send_text(0, restore_command);
    wait_transmit();
    tablet_start();
    serial_close(0);
    EXPECT_EQ(serial_tx_count(), 0);
}

// The pointer's state, coded for the model and decoded again, is the state:
// position exactly (ArtPad: the nearest the scale reaches), the smallest
// pressure that reaches the wanted one, the switches.
TEST_F(VirtualTabletTest, PointerStateIsCodedForEachModel) {
    struct PenCase {
        VirtualModel model;
        VirtualPenState state;
        PenReport want;
        uint8_t shift_keys;
    } cases[] = {
        {VirtualModel::ud, {true, 5000, 4000, 0, false, false}, {0, 0, 1560, 1053}, 0},
        {VirtualModel::ud, {true, 5000, 4000, 128, true, false}, {124, 1, 1560, 1053}, 0},
        {VirtualModel::ud, {true, 9911, 6831, 255, true, true}, {246, 3, 3197, 1997}, 0},
        {VirtualModel::slow, {true, 320, 840, 10, false, true}, {2, 2, 0, 0}, 0},
        {VirtualModel::sd, {true, 5000, 4000, 0, false, false}, {0, 0, 1560, 1053}, 0},
        {VirtualModel::sd, {true, 5000, 4000, 1, true, false}, {41, 1, 1560, 1053}, 0},
        {VirtualModel::sd, {true, 5000, 4000, 200, true, true}, {200, 3, 1560, 1053}, key_shift},
        {VirtualModel::artpad, {true, 5000, 4000, 9, true, false}, {1, 1, 1560, 1053}, 0},
        {VirtualModel::artpad, {true, 5001, 4001, 13, false, false}, {5, 0, 1560, 1053}, 0},
        {VirtualModel::artpad, {true, 9911, 6831, 255, true, true}, {241, 3, 3197, 1997}, 0},
    };
    for (const PenCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.model) << " p " << c.state.pressure);
        use(c.model);
        settings.tablet_kind = c.model == VirtualModel::sd       ? 2
                               : c.model == VirtualModel::artpad ? 3
                                                                 : 1;
        ASSERT_TRUE(identify());
        tablet->pen(c.state);
        EXPECT_EQ(key_state_byte(bios_shift_keys), c.shift_keys);
        PenReport report = {-1, 0xFF, -1, -1};
        // A tip going down comes after the pen hovering at its point.
        const int hovers = c.state.tip ? hovers_before_press : 0;
        ASSERT_EQ(serial_rx_count(), 7 * (hovers + 1));
        for (int i = 0; i < hovers; ++i) {
            read_pen(report);
            EXPECT_EQ(report.pressure, 0);
            EXPECT_EQ(report.buttons, c.want.buttons & 2);
            EXPECT_EQ(report.x, c.want.x);
            EXPECT_EQ(report.y, c.want.y);
        }
        read_pen(report);
        EXPECT_EQ(report.pressure, c.want.pressure);
        EXPECT_EQ(report.buttons, c.want.buttons);
        EXPECT_EQ(report.x, c.want.x);
        EXPECT_EQ(report.y, c.want.y);
    }
}

// Before the tablet is configured nothing is sent: the pen is held, and the
// program finds it at its first look for a report.
TEST_F(VirtualTabletTest, PointerSendsOnlyChangesAndHoldsThePenUntilConfigured) {
    use(VirtualModel::ud);
    VirtualPenState state = {true, 5000, 4000, 0, false, false};
    serial_open(0, 0, 0, 0);
    tablet->pen(state);
    EXPECT_EQ(serial_rx_count(), 0);
    serial_close(0);
    ASSERT_TRUE(identify());
    EXPECT_EQ(serial_line_waiting(), 0);
    tablet->pen(state);
    tablet->pen(state);
    EXPECT_EQ(serial_rx_count(), 7);
    state.in_proximity = false;
    tablet->pen(state);
    state.tablet_x = 1;
    tablet->pen(state); // still away: no new report
    EXPECT_EQ(serial_rx_count(), 14);
    PenReport report = {9, 9, 9, 9};
    read_pen(report);
    read_pen(report);
    EXPECT_EQ(report.pressure, 0);
    EXPECT_EQ(report.buttons, 0);
    EXPECT_EQ(report.x, 1560);
}

// A recorder's look at the keys as a report's first byte comes can bring in
// the window's events, and with them a new pen state: it waits for the next
// look, so both reports reach the program whole and in order.
VirtualTablet* tapped_tablet;
bool moved_in_tap;
void move_in_tap(uint8_t byte) {
    if (!(byte & 0x80) || moved_in_tap) return;
    moved_in_tap = true;
    tapped_tablet->pen({true, 6000, 4100, 0, false, false});
}

TEST_F(VirtualTabletTest, APenStateThatComesWhileAReportArrivesFollowsItWhole) {
    use(VirtualModel::ud);
    ASSERT_TRUE(identify());
    tapped_tablet = tablet.get();
    moved_in_tap = false;
    serial_taps.received = move_in_tap;
    tablet->pen({true, 5000, 4000, 0, false, false});
    EXPECT_TRUE(moved_in_tap);
    PenReport first = {}, second = {};
    read_pen(first);
    read_pen(second);
    EXPECT_EQ(first.x, tablet_x_to_fifths(5000)) << "the report that was arriving";
    EXPECT_EQ(first.y, tablet_y_to_fifths(4000));
    EXPECT_EQ(second.x, tablet_x_to_fifths(6000)) << "the state that came meanwhile";
    EXPECT_EQ(second.y, tablet_y_to_fifths(4100));
}

// A still pen keeps reporting while the program's waits may need it: each
// change goes out still_pen_reports times in all (the press after its hovers),
// then the tablet is quiet until the pen moves again. A held press is given
// the same way once the tablet is configured.
TEST_F(VirtualTabletTest, AStillPenReportsAsOftenAsTheLongestChainOfWaitsThenRests) {
    struct StillCase {
        const char* what;
        std::vector<VirtualPenState> before_configured, after;
        std::vector<VirtualPenState> reports;
    };
    const VirtualPenState hover = {true, 1000, 4000, 0, false, false},
                          press = {true, 1000, 4000, 200, true, false},
                          away = {false, 1000, 4000, 0, false, false};
    const StillCase cases[] = {
        {"a hover", {}, {hover}, {hover, hover, hover, hover}},
        {"a press", {}, {press}, {hover, hover, hover, hover, press, press, press, press}},
        {"a hover, then at once out of proximity",
         {},
         {hover, away},
         {hover, away, away, away, away}},
        {"a press held while the program started",
         {hover, press},
         {},
         {hover, hover, hover, hover, press, press, press, press}},
    };
    for (const StillCase& c : cases) {
        SCOPED_TRACE(c.what);
        use(VirtualModel::ud);
        serial_open(0, 0, 0, 0);
        for (const VirtualPenState& s : c.before_configured) tablet->pen(s);
        serial_close(0);
        ASSERT_TRUE(identify());
        settings.pressure_floor = 0;
        for (const VirtualPenState& s : c.after) tablet->pen(s);
        for (const VirtualPenState& want : c.reports) {
            PenReport report = {-1, 0xFF, -1, -1};
            read_pen(report);
            // A report out of proximity carries no position.
            EXPECT_EQ(report.x, want.in_proximity ? (want.tablet_x - 320) / 3 : -1);
            EXPECT_EQ(report.buttons, want.tip ? 1 : 0);
            EXPECT_EQ(report.pressure > 0, want.tip);
        }
        for (int i = 0; i < 5000; ++i) ASSERT_EQ(serial_rx_count(), 0) << "idle stays idle";
    }
}

// With a clock to keep (the window's pointer), the still pen's reports come at
// the line's pace, seven bytes at 9600 baud, and the tablet says when.
TEST_F(VirtualTabletTest, AStillPensReportsKeepTheLinesPace) {
    reset_all_state();
    tablet = std::make_unique<VirtualTablet>(VirtualModel::ud, nullptr, true);
    serial_attach_line(tablet.get());
    ASSERT_TRUE(identify());
    EXPECT_EQ(tablet->repeat_due_ms(), -1) << "nothing owed before the pen moved";
    tablet->pen({true, 1000, 4000, 0, false, false});
    EXPECT_EQ(serial_rx_count(), 7);
    PenReport report = {-1, 0xFF, -1, -1};
    read_pen(report);
    const int due = tablet->repeat_due_ms();
    EXPECT_GE(due, 0);
    EXPECT_LE(due, 8);
}

// Every source's press goes through the same rule: the tip going down is seen
// after the pen hovering at its point at least hovers_before_press times in a
// row; a press that follows hovering there already adds only what is missing,
// and nothing else gets reports of its own.
TEST_F(VirtualTabletTest, TipGoingDownComesAfterThePenHoveringAtItsPoint) {
    struct Step {
        int16_t x;
        bool tip;
        int16_t pressure;
        bool side;
    };
    struct SequenceCase {
        const char* what;
        std::vector<Step> steps;
        std::vector<Step> reports; // as decoded: x in tablet units, the tip bit, pressure
    };
    const Step hover_a = {1000, false, 0, false}, hover_b = {4000, false, 0, false};
    const SequenceCase cases[] = {
        {"a press with no report before",
         {{1000, true, 200, false}},
         {hover_a, hover_a, hover_a, hover_a, {1000, true, 200, false}}},
        {"a press after one move there",
         {hover_a, {1000, true, 200, false}},
         {hover_a, hover_a, hover_a, hover_a, {1000, true, 200, false}}},
        {"a touch away from the last stroke",
         {{1000, true, 200, false}, {1000, false, 0, false}, {4000, true, 100, false}},
         {hover_a,
          hover_a,
          hover_a,
          hover_a,
          {1000, true, 200, false},
          hover_a,
          hover_b,
          hover_b,
          hover_b,
          hover_b,
          {4000, true, 100, false}}},
        {"the stroke itself and its lift add nothing",
         {hover_a,
          hover_a,
          hover_a,
          hover_a,
          {1000, true, 200, false},
          {1100, true, 210, false},
          {1100, false, 0, false}},
         {hover_a,
          hover_a,
          hover_a,
          hover_a,
          {1000, true, 200, false},
          {1100, true, 210, false},
          {1100, false, 0, false}}},
        {"the side switch held stays held while hovering",
         {{1000, false, 0, true}, {1000, true, 200, true}},
         {{1000, false, 0, true},
          {1000, false, 0, true},
          {1000, false, 0, true},
          {1000, false, 0, true},
          {1000, true, 200, true}}},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.what);
        use(VirtualModel::ud);
        ASSERT_TRUE(identify());
        settings.pressure_floor = 0;
        for (const Step& s : c.steps)
            tablet->pen({true, int16_t(s.x), 4000, s.pressure, s.tip, s.side});
        ASSERT_EQ(serial_rx_count(), 7 * c.reports.size());
        for (const Step& want : c.reports) {
            PenReport report = {-1, 0xFF, -1, -1};
            read_pen(report);
            EXPECT_EQ(report.x, (want.x - 320) / 3);
            EXPECT_EQ(report.buttons, (want.tip ? 1 : 0) | (want.side ? 2 : 0));
            EXPECT_EQ(report.pressure > 0, want.pressure > 0);
        }
    }
}

// A pen device's lightest touch and full press reach these: the raw
// pressures each model's reports give with the tip down.
TEST_F(VirtualTabletTest, PressureRangeIsWhatTheModelSendsWithTheTipDown) {
    struct RangeCase {
        VirtualModel model;
        int16_t lowest, highest;
    } cases[] = {{VirtualModel::ud, 0, 246},
                 {VirtualModel::sd, 48, 255},
                 {VirtualModel::artpad, 0, 241},
                 {VirtualModel::slow, 0, 246}};
    for (const RangeCase& c : cases) {
        use(c.model);
        int16_t lowest = -1, highest = -1;
        tablet->pressure_range(lowest, highest);
        EXPECT_EQ(lowest, c.lowest) << int(c.model);
        EXPECT_EQ(highest, c.highest) << int(c.model);
    }
}

} // namespace
