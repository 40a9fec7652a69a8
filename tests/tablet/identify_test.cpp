#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "brush/dither.h"
#include "fake_line.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/host_hooks.h"
#include "platform/serial.h"
#include "records/messages.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "reset_all.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"
#include "screen/primitives.h"
#include "tablet/tablet_setup.h"
#include "tablet_leave.h"

namespace {
int fade_steps;
}

namespace {

const std::string common = "IT2\nSR\nAL1\nIN0\nOC1\nPH1\n";
const std::string stop = "PO\n\x13";
const std::string query = "~#~#";
const std::string ud_reply = "~#UD-0608-R00 V1.4-1\r";
const std::string sd_reply = "~#SD-510C V1.2-0\r";
const std::string ap_reply = "~#KT-0405-R00 V1.1-0\r";

std::string console_text(const char* sjis) {
    testing::internal::CaptureStdout();
    console_write_line(sjis);
    return testing::internal::GetCapturedStdout();
}

class IdentifyTest : public ::testing::Test {
  protected:
    FakeLine line;
    std::string printed;

    void SetUp() override {
        reset_all_state();
        line = FakeLine();
        serial_attach_line(&line);
        fade_steps = 0;
        host_hooks.fade_step = [] { ++fade_steps; };
    }
    void TearDown() override {
        host_hooks.fade_step = nullptr;
        reset_all_state();
    }
    bool identify() {
        testing::internal::CaptureStdout();
        bool ok = identify_tablet(display_setup_for_attempt);
        printed = testing::internal::GetCapturedStdout();
        return ok;
    }
};

struct ReplyCase {
    const char* name;
    uint8_t forced;
    std::string reply;
    uint8_t model;
    std::string configuration; // bytes after the query
};

const std::string ud_configuration = "#" + common + "\x11" + "IT0\nAL2\n";
const std::string sd_configuration = "SC10240,7680\nAS1\n" + common + "\x11" + "IT0\n";

TEST_F(IdentifyTest, RecognisesOrForcesTheModelAndSendsItsConfiguration) {
    const ReplyCase cases[] = {
        {"UD-0608R", 0, ud_reply, 1, ud_configuration},
        {"SD-510C", 0, sd_reply, 2, sd_configuration},
        {"ArtPad", 0, ap_reply, 3, ud_configuration},
        {"letters before the first ~ are skipped", 0, "xx~#SD-510C", 2, sd_configuration},
        {"xx~#SD with /UD gives the UD-0608R", 1, "xx~#SD...", 1, ud_configuration},
        {"/SD wins over a UD reply", 2, ud_reply, 2, sd_configuration},
        {"/AP wins over garbage", 3, "hello", 3, ud_configuration},
        {"/UD wins over ~#ZZ", 1, "~#ZZ", 1, ud_configuration},
        {"a pair that fits no model resumes the scan", 0, "~#UX~#KT", 3, ud_configuration},
        {"the scan resumes after the second letter", 0, "~#SX~#UD", 1, ud_configuration},
        {"two replies, the first one counts", 0, sd_reply + ud_reply, 2, sd_configuration},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        settings.tablet_kind = c.forced;
        line.replies = {c.reply};
        ASSERT_TRUE(identify());
        EXPECT_EQ(settings.tablet_kind, c.model);
        EXPECT_EQ(line.transcript, "<open 0 00>" + stop + query + c.configuration);
        EXPECT_STREQ(restore_command, c.model == 2 ? "SC680,442\n" : "NR94\n");
        EXPECT_FALSE(second_attempt);
        EXPECT_EQ(settings.exit_code, 100);
        EXPECT_EQ(fade_steps, 128);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(work_buffer[0], 0x11);
        EXPECT_EQ(work_buffer[1], 0);
    }
}

TEST_F(IdentifyTest, ReplyOfNoKnownModelEndsWithStatus6) {
    // The byte after the first letter is the second letter whatever it is, and
    // a byte that does not fit is not looked at again as a "~".
    const char* replies[] = {"~#ZZ", "~#U", "~~#UD", "no tilde at all", "~#SX garbage", "~#S~#UD"};
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        SetUp();
        line.replies = {reply};
        EXPECT_FALSE(identify());
        EXPECT_EQ(settings.exit_code, 6);
        EXPECT_EQ(printed, console_text(unknown_tablet_text));
        EXPECT_EQ(line.transcript, "<open 0 00>" + stop + query);
        EXPECT_EQ(serial_rx_count(), 0);
        EXPECT_EQ(settings.tablet_kind, 0);
    }
}

TEST_F(IdentifyTest, SilenceTwiceEndsWithStatus5AfterTwoFadeIns) {
    EXPECT_FALSE(identify());
    EXPECT_EQ(settings.exit_code, 5);
    EXPECT_EQ(printed, console_text(no_tablet_text));
    EXPECT_TRUE(second_attempt);
    EXPECT_EQ(fade_steps, 256);
    EXPECT_EQ(line.transcript, "<open 0 00>" + stop + query + "<close><open 7 4C>" + stop + query);

    // Shutdown still gives the tablet its texts; no model, so no restore text.
    line.transcript.clear();
    leave_tablet();
    EXPECT_EQ(line.transcript, stop + common + "\x11<hangup>");
}

TEST_F(IdentifyTest, ForcedModelStillNeedsSomeReply) {
    settings.tablet_kind = tablet_ud0608r;
    EXPECT_FALSE(identify());
    EXPECT_EQ(settings.exit_code, 5);
}

TEST_F(IdentifyTest, SecondAttemptAt9600AndHangUpAtExit) {
    line.replies = {"", ud_reply};
    ASSERT_TRUE(identify());
    EXPECT_TRUE(second_attempt);
    EXPECT_EQ(settings.tablet_kind, 1);
    EXPECT_EQ(fade_steps, 256);
    EXPECT_EQ(line.transcript, "<open 0 00>" + stop + query + "<close><open 7 4C>" + stop + query +
                                   ud_configuration);
    line.transcript.clear();
    leave_tablet();
    EXPECT_EQ(line.transcript, stop + "NR94\n" + common + "\x11<hangup>");
}

TEST_F(IdentifyTest, ExitAfterFirstAttemptLeavesTheLinesUp) {
    line.replies = {sd_reply};
    ASSERT_TRUE(identify());
    line.transcript.clear();
    line.pending = "\xC0\x01\x02\x03\x04\x05\x06"; // a report still on its way
    leave_tablet();
    EXPECT_EQ(line.transcript, stop + "SC680,442\n" + common + "\x11<close>");
}

TEST_F(IdentifyTest, RestoreTextFromTheSettingsFileIsSentAsItIs) {
    line.replies = {ud_reply};
    ASSERT_TRUE(identify());
    std::strcpy(restore_command, "XY1\nZ\n");
    line.transcript.clear();
    leave_tablet();
    EXPECT_EQ(line.transcript, stop + "XY1\nZ\n" + common + "\x11<close>");
}

// A quiet line counts as drained after 65000 empty polls; the line end is
// given an idle wait for every thousand of them, so the wait sleeps.
TEST_F(IdentifyTest, DrainWaitsForQuietAndSleepsMeanwhile) {
    serial_open(0, 0, 0, 0);
    line.pending = "abc";
    drain_receive();
    EXPECT_EQ(serial_rx_count(), 0);
    EXPECT_EQ(line.idle_waits, 65);
}

TEST_F(IdentifyTest, DrainEndsWithEscWhileBytesKeepComing) {
    serial_open(0, 0, 0, 0);
    line.pending = std::string(100000, 'x');
    static int polls;
    polls = 0;
    host_hooks.key_poll = [](uint16_t offset) {
        if (offset == bios_esc_keys && ++polls == 5000) set_key_state_byte(bios_esc_keys, 1);
    };
    drain_receive();
    host_hooks.key_poll = nullptr;
    EXPECT_EQ(polls, 5000);
}

// A line that takes nothing: the transmit wait gives up after its 65001 tests.
class StuckLine : public FakeLine {
  public:
    bool service(SerialPoll) override { return false; }
};

TEST_F(IdentifyTest, TransmitWaitIsBounded) {
    StuckLine stuck;
    serial_attach_line(&stuck);
    serial_open(0, 0, 0, 0);
    serial_send_text(0, "PO\n");
    wait_transmit();
    EXPECT_EQ(serial_tx_count(), 3);
    EXPECT_EQ(stuck.idle_waits, 65);
    set_key_state_byte(bios_esc_keys, 1);
    wait_transmit(); // and ends at once with ESC
    EXPECT_EQ(stuck.idle_waits, 65);
}

} // namespace

namespace {

class DisplaySetupTest : public IdentifyTest {};

void paint_middle() {
    for (int16_t y = 190; y < 210; ++y)
        for (int16_t x = 310; x < 330; ++x) put_pixel(x, y, uint8_t(x * 7 + y * 3));
}

bool middle_unchanged() {
    for (int16_t y = 190; y < 210; ++y)
        for (int16_t x = 310; x < 330; ++x)
            if (get_pixel(x, y) != uint8_t(x * 7 + y * 3)) return false;
    return true;
}

// Each attempt shows the gray mode, fades in, builds the dither matrix for the
// built-in pattern and leaves the picture as it found it.
TEST_F(DisplaySetupTest, AttemptShowsGrayModeBuildsThePatternAndLeavesThePicture) {
    paint_middle();
    reset_dither_matrix();
    display_setup_for_attempt();
    EXPECT_TRUE(display_state.gray_mode);
    EXPECT_TRUE(display_state.graphics_shown);
    EXPECT_EQ(fade_steps, 128);
    EXPECT_EQ(frame_buffer.palette[255][0], 254);
    EXPECT_EQ(frame_buffer.palette[128][1], 127);
    EXPECT_EQ(settings.pattern, 4);
    uint8_t built[16];
    std::memcpy(built, dither_matrix, sizeof built);
    load_dither_matrix(4);
    EXPECT_EQ(std::memcmp(built, dither_matrix, sizeof built), 0);
    EXPECT_TRUE(middle_unchanged());
}

TEST_F(DisplaySetupTest, IdentificationAndExitLeaveThePictureAsTheyFoundIt) {
    paint_middle();
    line.replies = {"", ud_reply};
    ASSERT_TRUE(identify());
    EXPECT_TRUE(middle_unchanged());
    leave_tablet();
    EXPECT_TRUE(middle_unchanged());
}

} // namespace

namespace {

class WaitCountTest : public IdentifyTest {};

// Counts the polls of one kind the program makes.
int polls_of_kind[4];
void count_poll(SerialPoll poll) {
    ++polls_of_kind[int(poll)];
}

// A line that never takes a byte: the transmit wait is its 65001 tests and
// no more.
TEST_F(WaitCountTest, TransmitWaitTestsTheCount65001Times) {
    StuckLine stuck;
    serial_attach_line(&stuck);
    serial_open(0, 0, 0, 0);
    serial_send_text(0, "PO\n");
    for (int& n : polls_of_kind) n = 0;
    serial_taps.polled = count_poll;
    wait_transmit();
    serial_taps.polled = nullptr;
    EXPECT_EQ(polls_of_kind[int(SerialPoll::tx_count)], 65001);
    EXPECT_EQ(polls_of_kind[int(SerialPoll::rx_byte)], 0);
}

// Delivers one byte at each of the chosen polls, counted from the open.
class SparseLine : public FakeLine {
  public:
    std::vector<long> arrivals;
    long polls = 0;
    bool service(SerialPoll) override {
        ++polls;
        for (long at : arrivals)
            if (at == polls) {
                serial_line_deliver('x');
                return true;
            }
        return false;
    }
};

// The quiet that ends the drain is counted afresh from every byte: bytes
// 40000 and 60000 polls apart keep it going, and it ends on the 65000th
// empty poll after the last one.
TEST_F(WaitCountTest, DrainEndsAfter65000EmptyPollsCountedFromTheLastByte) {
    SparseLine sparse;
    sparse.arrivals = {40000, 100000};
    serial_attach_line(&sparse);
    serial_open(0, 0, 0, 0);
    drain_receive();
    EXPECT_EQ(sparse.polls, 100000 + 65000);
    EXPECT_EQ(serial_line_waiting(), 0);
}

// After the query, the reply stops; the first poll that finds the ring empty
// is where the scan runs dry, and from the next poll on the rest comes, one
// byte a poll.
class PausingLine : public FakeLine {
  public:
    std::string tail;
    bool paused = false;
    bool service(SerialPoll poll) override {
        bool moved = FakeLine::service(poll);
        if (paused && !tail.empty()) {
            serial_line_deliver(uint8_t(tail[0]));
            tail.erase(0, 1);
            return true;
        }
        if (!moved && poll == SerialPoll::rx_byte && serial_line_waiting() == 0 &&
            transcript.find(query) != std::string::npos)
            paused = true;
        return moved;
    }
};

// A reply that pauses is read only up to the pause: what comes after it is
// taken and dropped before the message, whatever it says.
TEST_F(WaitCountTest, ReplyThatPausesEndsTheScanAndTheRestIsDropped) {
    struct PauseCase {
        const char* reply;
        const char* tail;
        uint8_t forced;
        bool ok;
    } cases[] = {
        {"~#", "UD-0608-R00 V1.4-1\r", 0, false}, // dry before the first letter
        {"~#U", "D-0608-R00 V1.4-1\r", 0, false}, // dry right after it
        {"xx~", "#SD-510C V1.2-0\r", 0, false},
        {"~#", "UD-0608-R00 V1.4-1\r", 2, true}, // a forced model needs only some byte
    };
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.reply);
        SetUp();
        PausingLine pausing;
        pausing.replies = {c.reply};
        pausing.tail = c.tail;
        serial_attach_line(&pausing);
        settings.tablet_kind = c.forced;
        EXPECT_EQ(identify(), c.ok);
        EXPECT_TRUE(pausing.paused);
        EXPECT_EQ(pausing.tail, "") << "the rest of the reply is taken";
        EXPECT_EQ(serial_line_waiting(), 0);
        if (c.ok) {
            EXPECT_EQ(settings.tablet_kind, 2);
            EXPECT_EQ(pausing.transcript, "<open 0 00>" + stop + query + sd_configuration);
        } else {
            EXPECT_EQ(settings.exit_code, 6);
            EXPECT_EQ(printed, console_text(unknown_tablet_text));
            EXPECT_EQ(pausing.transcript, "<open 0 00>" + stop + query);
        }
        serial_attach_line(&line);
    }
}

// The block under the hourglass, as save_block keeps it.
std::vector<uint8_t> block(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    std::vector<uint8_t> saved(size_t((x1 - x0 + 1) * (y1 - y0 + 1)));
    save_block(x0, y0, x1, y1, saved.data());
    return saved;
}

// Records what the middle of the screen shows at the first transmit poll.
class WatchingLine : public StuckLine {
  public:
    std::vector<uint8_t> seen;
    bool service(SerialPoll poll) override {
        if (poll == SerialPoll::tx_count && seen.empty()) seen = block(310, 190, 329, 209);
        return false;
    }
};

void paint_block_area() {
    for (int16_t y = 185; y < 215; ++y)
        for (int16_t x = 305; x < 335; ++x) put_pixel(x, y, uint8_t(x * 5 + y * 11));
}

// A serial wait keeps the block from (317, 196) to (323, 204) in the panel's
// save buffer and shows the hourglass at its corner; each attempt's set-up
// keeps the block from (316, 195) to (324, 205).
TEST_F(WaitCountTest, HourglassBlocksOfTheWaitsAndOfTheSetUp) {
    paint_block_area();
    std::vector<uint8_t> wait_block = block(317, 196, 323, 204);
    std::vector<uint8_t> setup_block = block(316, 195, 324, 205);
    std::vector<uint8_t> picture = block(310, 190, 329, 209);
    draw_hourglass(317, 196);
    std::vector<uint8_t> waiting_picture = block(310, 190, 329, 209);
    restore_block(310, 190, 329, 209, picture.data());

    WatchingLine watching;
    serial_attach_line(&watching);
    serial_open(0, 0, 0, 0);
    serial_send_text(0, "PO\n");
    set_key_state_byte(bios_esc_keys, 1); // one test is enough
    wait_transmit();
    set_key_state_byte(bios_esc_keys, 0);
    EXPECT_EQ(watching.seen, waiting_picture);
    EXPECT_EQ(std::vector<uint8_t>(panel_backing, panel_backing + wait_block.size()), wait_block);
    EXPECT_EQ(block(310, 190, 329, 209), picture);

    display_setup_for_attempt();
    EXPECT_EQ(std::vector<uint8_t>(panel_backing, panel_backing + setup_block.size()), setup_block);
    EXPECT_EQ(block(310, 190, 329, 209), picture);
}

} // namespace
