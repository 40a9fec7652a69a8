/*
 * Runs the whole program in process through shadink_main and checks its exit code, its console
 * text and the state it leaves in DOS memory, the display and the key flags. Each test resets the
 * global state, sets a pool, settings or a hook, and then calls run; the hooks write counters and
 * logs that the test reads afterwards. The hooks are global too, so a test that sets one clears
 * host_hooks when it is done.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos_memory.h"
#include "platform/host_hooks.h"
#include "records/messages.h"
#include "records/settings.h"
#include "reset_all.h"

namespace {

// The five requests in the order they are made; the fourth is the panel backing, 73 * 60 = 4380
// bytes.
constexpr uint32_t heap_bytes = 16400 + 162 + 48 + 73 * 60 + 6400; // 27390

int attach_calls;
uint32_t memory_at_attach;
void count_attach() {
    ++attach_calls;
    memory_at_attach = dos_memory_in_use();
}

// The strings and the pointer list are static so that argv stays valid after the return. All the
// texts go in before the first pointer is taken, because a vector that grows moves its strings.
// The closing null is not counted, hence size() - 1.
int run(std::vector<std::string> args, std::string& out) {
    static std::vector<std::string> texts;
    static std::vector<char*> argv;
    texts = std::move(args);
    texts.insert(texts.begin(), "/nonexistent-shadink-dir/SHADINK.EXE");
    argv.clear();
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    console_capture(&out);
    return shadink_main(int(argv.size() - 1), argv.data());
}

std::string banner_line() {
    return std::string(banner_text) + credit_text + "\n";
}

struct MemoryCase {
    uint32_t pool;
    uint32_t granted; // bytes handed out before the request that fails
};

TEST(StartUp, EachMemoryRequestInOrderAndTheFirstFailureEndsWithTwo) {
    // A pool of 16561 covers the 16400 and leaves 161, one byte short of the 162 wanted next, so
    // the run ends with 16400 still in use.
    const MemoryCase cases[] = {
        {0, 0},
        {16399, 0},
        {16400 + 161, 16400},
        {16400 + 162 + 47, 16400 + 162},
        {16400 + 162 + 48 + 4379, 16400 + 162 + 48},
        {heap_bytes - 1, 16400 + 162 + 48 + 4380},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.pool);
        reset_all_state();
        reset_dos_memory(c.pool);
        attach_calls = 0;
        host_hooks.attach_graphics_memory = count_attach;
        display_state.graphics_shown = true;
        std::string out;
        EXPECT_EQ(run({}, out), 2);
        EXPECT_EQ(out, banner_line() + no_memory_text + "\n");
        EXPECT_EQ(dos_memory_in_use(), c.granted);
        // The graphics screen went off first and stays off.
        EXPECT_EQ(attach_calls, 1);
        EXPECT_EQ(memory_at_attach, 0u);
        EXPECT_FALSE(display_state.graphics_shown);
        host_hooks = {};
    }
}

TEST(StartUp, PanelBackingFollowsThePanelSize) {
    reset_all_state();
    settings.panel_w = 9;
    settings.panel_h = 4;
    // The last request finds 6399 bytes, one too few, so the total in use shows the backing alone:
    // (9 + 1) * (4 + 1) = 50.
    reset_dos_memory(16400 + 162 + 48 + 50 + 6399);
    std::string out;
    EXPECT_EQ(run({}, out), 2);
    EXPECT_EQ(dos_memory_in_use(), 16400u + 162 + 48 + 50);
}

std::vector<DisplayState> display_log;
void log_display() {
    display_log.push_back(display_state);
}

uint32_t esc_polls, esc_down_polls, last_down_poll;
// ESC is down for its polls 1 to 5000 and up from 5001 on; polls of other offsets are not counted.
void esc_held_first_polls(uint16_t offset) {
    if (offset != bios_esc_keys) return;
    ++esc_polls;
    bool down = esc_polls <= 5000;
    set_key_state_byte(bios_esc_keys, down ? 1 : 0);
    if (down) last_down_poll = esc_polls;
}

// Without a tablet the run goes from identification straight to the shutdown
// tail, which still puts the display, the key beep and the memory back.
TEST(Shutdown, TabletThatNeverAnswersStillRestoresEverything) {
    reset_all_state();
    display_log.clear();
    host_hooks.display_changed = log_display;
    set_key_state_byte(bios_beep_flag, 0x20 | 0x01);
    std::string out;
    EXPECT_EQ(run({"10", "20"}, out), 5);
    EXPECT_EQ(out.rfind(banner_line(), 0), 0u);
    ASSERT_GE(display_log.size(), 2u);
    const DisplayState& last = display_log.back();
    EXPECT_EQ(last.palette16_tone, 50);
    EXPECT_FALSE(last.gray_mode);
    EXPECT_TRUE(last.text_shown);
    // The 16-colour palette is shown only after the gray mode has gone.
    const DisplayState& before = display_log[display_log.size() - 2];
    EXPECT_EQ(before.palette16_tone, -1);
    EXPECT_FALSE(before.gray_mode);
    // Bit 0x20 is gone while bit 0x01, set beside it, is untouched.
    EXPECT_EQ(key_state_byte(bios_beep_flag), 0x01);
    // The screen store goes back; the heap stays with the program.
    EXPECT_EQ(dos_memory_in_use(), heap_bytes);
    // Identification failed, so the cuts were never doubled.
    EXPECT_EQ(settings.pressure_floor, 10);
    EXPECT_EQ(settings.pressure_ceiling, 20);
    host_hooks = {};
}

TEST(Shutdown, HeldEscHoldsTheExitUntilThirtyThousandPollsFindItUp) {
    reset_all_state();
    esc_polls = esc_down_polls = last_down_poll = 0;
    host_hooks.key_poll = esc_held_first_polls;
    std::string out;
    run({}, out);
    // 5000 polls with the key held and 30000 that find it up make 35000.
    EXPECT_GE(esc_polls, 35000u);
    EXPECT_GE(esc_polls - last_down_poll, 30000u);
    host_hooks = {};
}

} // namespace
