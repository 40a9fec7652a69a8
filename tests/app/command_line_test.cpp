/*
 * Runs tables of argument lists through the command-line reader and through the check that only
 * reports a refusal, then tries the number parser and the program's entry point on a few inputs of
 * their own. Each row is turned into an argc and argv pair and starts from reset state, because
 * the reader writes its results into the shared settings and one row would otherwise colour the
 * next. Both tables also feed the check, so a row added to either one tests the two functions
 * against each other.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos_memory.h"
#include "platform/host_hooks.h"
#include "records/messages.h"
#include "records/settings.h"
#include "reset_all.h"

namespace {

// Owns the strings that argv points into, so it must outlive the call that uses them; a copy's
// pointers would still lead to the first object's strings.
struct Args {
    std::vector<std::string> texts;
    std::vector<char*> argv;
    explicit Args(std::vector<std::string> arguments) : texts(std::move(arguments)) {
        // The program name goes in before any pointer is taken, since inserting at the front moves
        // the strings and would leave earlier pointers stale.
        texts.insert(texts.begin(), "A:\\TOOLS\\SHADINK.EXE");
        for (std::string& t : texts) argv.push_back(t.data());
        argv.push_back(nullptr);
    }
    // The closing null is not counted: two arguments give four argv entries and an argc of 3.
    int argc() const { return int(argv.size() - 1); }
};

// The numbers matter only in accepted rows; refused rows leave them at 0 and they are not
// compared.
struct Case {
    std::vector<std::string> args;
    bool accepted;
    uint8_t floor = 0, ceiling = 0, kind = 0, relative = 0, speed = 0, sepa = 0;
};

// Numbers fill the floor, then the ceiling, even with a switch between them, and a floor not given
// is 4. Of two model switches the later one wins: /ud then /sd gives kind 2.
const Case cases[] = {
    {{}, true, 4, 0, 0, 0, 0, 0},
    {{"0"}, true, 0, 0, 0, 0, 0, 0},
    {{"00"}, false},
    {{"-0"}, false},
    {{"-3"}, false},
    {{"101"}, false},
    {{"256"}, false},
    {{"65637"}, false}, // not wrapped round to 101 or below
    {{"99999999999"}, false},
    {{"5", "6", "7"}, false},
    {{"5x"}, true, 5, 0, 0, 0, 0, 0},
    {{"+9"}, true, 9, 0, 0, 0, 0, 0},
    {{" 12"}, true, 12, 0, 0, 0, 0, 0},
    {{" 0"}, false},
    {{"100", "1"}, true, 100, 1, 0, 0, 0, 0},
    {{"7", "/UD", "0"}, true, 7, 0, 1, 0, 0, 0},
    {{"/ud", "/sd"}, true, 4, 0, 2, 0, 0, 0},
    {{"/SD", "/ap"}, true, 4, 0, 3, 0, 0, 0},
    {{"/Delta"}, true, 4, 0, 0, 1, 0, 0},
    {{"/speed", "/SEPA", "/sepa"}, true, 4, 0, 0, 0, 3, 1},
    {{"/XYZ"}, false},
    {{"/DELTAX"}, false},
    {{"/UD "}, false},
    {{"abc"}, false},
    {{""}, false},
};

TEST(CommandLine, TableOfArguments) {
    for (const Case& c : cases) {
        reset_all_state();
        Args a(c.args);
        std::string joined;
        // The brackets make an empty argument or a trailing space visible in a failure message.
        for (auto& s : c.args) joined += "[" + s + "]";
        SCOPED_TRACE(joined);
        ASSERT_EQ(read_command_line(a.argc(), a.argv.data()), c.accepted);
        if (!c.accepted) continue;
        EXPECT_EQ(settings.pressure_floor, c.floor);
        EXPECT_EQ(settings.pressure_ceiling, c.ceiling);
        EXPECT_EQ(settings.tablet_kind, c.kind);
        EXPECT_EQ(settings.relative_mode, c.relative);
        EXPECT_EQ(settings.speed_step, c.speed);
        EXPECT_EQ(settings.separate_pens, c.sepa);
    }
}

// The index counts as argv does, with the program name at 0, so 0 is free to mean that nothing was
// refused.
struct Refusal {
    std::vector<std::string> args;
    int16_t index;
    ArgumentFault fault;
};

// The first bad argument is the one named, and range is judged before count: 200 as a third number
// is out of range. Switches take up an index but are not counted as numbers, so the 0 after /SPEED
// is the third number, at index 4.
const Refusal refusals[] = {
    {{}, 0, ArgumentFault::none},
    {{"/SEPA", "4", "0"}, 0, ArgumentFault::none},
    {{"/XYZ"}, 1, ArgumentFault::not_understood},
    {{"5", "abc"}, 2, ArgumentFault::not_understood},
    {{"00"}, 1, ArgumentFault::not_understood},
    {{"-3"}, 1, ArgumentFault::not_understood},
    {{""}, 1, ArgumentFault::not_understood},
    {{"/UD "}, 1, ArgumentFault::not_understood},
    {{"150", "abc"}, 1, ArgumentFault::out_of_range},
    {{"/SD", "101"}, 2, ArgumentFault::out_of_range},
    {{"65637"}, 1, ArgumentFault::out_of_range},
    {{"5", "6", "7"}, 3, ArgumentFault::third_number},
    {{"5", "6", "/SPEED", "0", "/XYZ"}, 4, ArgumentFault::third_number},
    {{"5", "6", "200"}, 3, ArgumentFault::out_of_range},
};

// The check names the argument the reading refuses, agrees with the reading
// on every line of both tables, and leaves the settings as they were.
TEST(CommandLine, CheckNamesTheRefusedArgumentAndChangesNothing) {
    for (const Refusal& r : refusals) {
        reset_all_state();
        Args a(r.args);
        std::string joined;
        for (auto& s : r.args) joined += "[" + s + "]";
        SCOPED_TRACE(joined);
        Settings before = settings;
        ArgumentRefusal got = check_command_line(a.argc(), a.argv.data());
        EXPECT_EQ(got.index, r.index);
        EXPECT_EQ(got.fault, r.fault);
        EXPECT_EQ(std::memcmp(&before, &settings, sizeof settings), 0);
        // The reading comes last because it may write the settings that the comparison above needs
        // untouched.
        EXPECT_EQ(read_command_line(a.argc(), a.argv.data()), r.fault == ArgumentFault::none);
    }
    for (const Case& c : cases) {
        reset_all_state();
        Args a(c.args);
        EXPECT_EQ(check_command_line(a.argc(), a.argv.data()).fault == ArgumentFault::none,
                  c.accepted);
    }
}

// The parser takes leading digits and leaves limits to its callers, so 256 passes here though the
// command line refuses it. Starting v at -1 proves that the 0 was really written.
TEST(CommandLine, ParseNumberJudgesTheWholeValue) {
    reset_all_state();
    int32_t v = -1;
    EXPECT_TRUE(parse_number("0", v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(parse_number("256", v));
    EXPECT_EQ(v, 256);
    EXPECT_TRUE(parse_number("42abc", v));
    EXPECT_EQ(v, 42);
    EXPECT_FALSE(parse_number("/XYZ", v));
    EXPECT_FALSE(parse_number("-12", v));
    EXPECT_FALSE(parse_number("+", v));
}

int attach_calls;
uint32_t memory_at_attach;
void count_attach() {
    ++attach_calls;
    memory_at_attach = dos_memory_in_use();
}

std::string expected_banner() {
    return std::string(banner_text) + credit_text + "\n";
}

TEST(CommandLine, RefusedArgumentPrintsBannerAndUsageAndTouchesNothing) {
    for (const char* bad : {"/XYZ", "00", "101"}) {
        reset_all_state();
        attach_calls = 0;
        host_hooks.attach_graphics_memory = count_attach;
        std::string out;
        console_capture(&out);
        // Set beforehand so that a start which cleared the flag before refusing would be noticed.
        display_state.graphics_shown = true;
        Args a({"5", bad});
        EXPECT_EQ(shadink_main(a.argc(), a.argv.data()), 1);
        std::string expected = expected_banner();
        for (const char* line : usage_lines) expected += std::string(line) + "\n";
        EXPECT_EQ(out, expected);
        EXPECT_EQ(attach_calls, 0);
        EXPECT_TRUE(display_state.graphics_shown);
        EXPECT_EQ(dos_memory_in_use(), 0u);
        host_hooks = {};
    }
}

TEST(CommandLine, UsageHasNineLinesWithTheFirstAsShown) {
    ASSERT_EQ(sizeof usage_lines / sizeof usage_lines[0], 9u);
    EXPECT_STREQ(usage_lines[0], ">shadink [nnn1[nnn2]] [/SPEED] [/SEPA] [/DELTA] [/SD|/UD|/AP]");
    // The literal is split because a hex escape would swallow the following 1 as another digit.
    // The length 16 is 13 plain characters, two escaped bytes and that 1.
    EXPECT_EQ(std::string(banner_text, 16), std::string("Shadink rel.2\x83\xBF"
                                                        "1"));
}

} // namespace
