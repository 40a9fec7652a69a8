// Whole runs of the program against a tablet on the serial line: what start-up
// loads and prepares, and what shutdown sends and keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "pen_feed.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/host_hooks.h"
#include "platform/serial_line.h"
#include "records/messages.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "reset_all.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

bool esc_pressed;

// Answers the identification query as a UD-0608R; once the run is under way
// (the text screen has gone) it plays its pen, one report each time the
// program looks for bytes and has taken the last ones, and then keeps quiet.
class UdTablet : public TestPenFeed {
  public:
    std::string sent;
    std::vector<Pen> pens;

    UdTablet() : TestPenFeed(TestPenFeed::later) {
        refill = Refill::last_one_taken;
        plays_when = [] { return !display_state.text_shown; };
        when_used_up = [] {
            // Nothing more to play: the user presses ESC and lets it go a
            // little later, as the host does for a signal.
            if (esc_pressed) return;
            esc_pressed = true;
            hold_esc_for_polls(1000);
        };
    }
    void close(bool hang_up) override { sent += hang_up ? "<hangup>" : "<close>"; }
    bool service(SerialPoll poll) override {
        if (!queued) {
            play(pens);
            queued = true;
        }
        bool moved = false;
        uint8_t bytes[64];
        uint16_t n;
        while ((n = serial_line_peek(bytes, sizeof bytes)) > 0) {
            serial_line_take(n);
            for (uint16_t i = 0; i < n; ++i) {
                sent += char(bytes[i]);
                if (sent.size() >= 4 && sent.compare(sent.size() - 4, 4, "~#~#") == 0) {
                    reply += "~#UD-0608-R00 V1.4-1\r";
                }
            }
            moved = true;
        }
        if (!reply.empty()) {
            serial_line_deliver(uint8_t(reply[0]));
            reply.erase(0, 1);
            return true;
        }
        return TestPenFeed::service(poll) || moved;
    }

  private:
    std::string reply;
    bool queued = false;
};

class Run : public ::testing::Test {
  protected:
    UdTablet line;
    fs::path dir;
    std::vector<char> own_path;
    std::string out;

    void SetUp() override {
        reset_all_state();
        serial_attach_line(&line);
        esc_pressed = false;
        dir = make_temp_dir("shadink-run-");
        std::string p = (dir / "SHADINK.EXE").string();
        own_path.assign(p.begin(), p.end());
        own_path.push_back(0);
    }
    void TearDown() override {
        host_hooks = {};
        reset_all_state();
        fs::remove_all(dir);
    }
    int run(std::vector<std::string> args) {
        std::vector<char*> argv = {own_path.data()};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        console_capture(&out);
        int status = shadink_main(int(argv.size() - 1), argv.data());
        console_capture(nullptr);
        return status;
    }
    std::string prm() const { return read_whole_file(dir / "SHADINK.PRM"); }
    void write_prm(const std::string& bytes) {
        std::ofstream f(dir / "SHADINK.PRM", std::ios::binary);
        f << bytes;
    }
};

// A settings file with the given restore text and flag, tool 4, pattern 9 and
// the panel at (10, 20).
std::string settings_file_with(const std::string& restore, uint8_t flag) {
    std::string b(banner_text, 16);
    b.push_back(char(flag));
    std::string text = restore;
    text.resize(47, '\0');
    b += text;
    const uint8_t fields[] = {4, 3,   0, 0,   1, 1, 1, 1,    2,    2, 2,  0, 0,  0, 255,
                              0, 255, 0, 255, 0, 9, 0, 0xFF, 0xFF, 0, 10, 0, 20, 0};
    b.append(reinterpret_cast<const char*>(fields), sizeof fields);
    return b;
}

TEST_F(Run, LeavingWithEscKeepsTheFileAndEndsWithOneHundred) {
    std::string file = settings_file_with("XR1\n", 1);
    write_prm(file);
    set_key_state_byte(bios_beep_flag, 0);
    EXPECT_EQ(run({"10", "20", "/UD"}), 100);
    EXPECT_TRUE(esc_pressed);
    EXPECT_EQ(prm(), file); // not written
    // Start-up doubled the cuts after the tablet was set up and loaded the file.
    EXPECT_EQ(settings.pressure_floor, 20);
    EXPECT_EQ(settings.pressure_ceiling, 40);
    EXPECT_EQ(settings.tool, 4);
    EXPECT_EQ(settings.pattern, 9);
    // The file's restore text went to the tablet at exit, between stop and start.
    EXPECT_NE(line.sent.find("PO\n\x13XR1\nIT2\n"), std::string::npos);
    EXPECT_EQ(line.sent.substr(line.sent.size() - 7), "<close>");
    EXPECT_EQ(out, std::string(banner_text) + credit_text + "\n");
    EXPECT_TRUE(display_state.text_shown);
    EXPECT_FALSE(display_state.gray_mode);
    EXPECT_EQ(display_state.palette16_tone, 50);
    EXPECT_EQ(key_state_byte(bios_beep_flag) & 0x20, 0);
}

TEST_F(Run, WithoutASettingsFileTheModelsRestoreTextIsSent) {
    EXPECT_EQ(run({}), 100);
    EXPECT_NE(line.sent.find("PO\n\x13NR94\nIT2\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "SHADINK.PRM"));
    EXPECT_EQ(settings.panel_x, 283);
    EXPECT_EQ(settings.panel_y, 170);
}

// The panel is centred at (283, 170): its exit button is at offsets 62..71,
// 48..57, and the exit dialog for a tap at (x, y) has its door 8 pixels up and
// left of it. Both the dialog and the panel wait for the pen to rise after a
// tap, so the pen is seen up twice at the end.
const std::vector<Pen> leave_through_the_dialog = {{349, 222, 0}, {349, 222, 1}, {346, 219, 0},
                                                   {346, 219, 1}, {346, 219, 0}, {346, 219, 0}};

TEST_F(Run, LeavingThroughTheExitDialogSavesAndEndsWithZero) {
    line.pens = leave_through_the_dialog;
    EXPECT_EQ(run({"/UD"}), 0);
    EXPECT_FALSE(esc_pressed);
    std::string file = prm();
    ASSERT_EQ(file.size(), 93u);
    EXPECT_EQ(file.substr(0, 16), std::string(banner_text, 16));
    EXPECT_EQ(file.substr(17, 6), std::string("NR94\n\0", 6));
    EXPECT_EQ(file.substr(89), std::string("\x1B\x01\xAA\x00", 4)); // (283, 170)
    EXPECT_FALSE(fs::exists(dir / "SHADINK.$$$"));
    EXPECT_EQ(out, std::string(banner_text) + credit_text + "\n");
}

TEST_F(Run, SettingsFileThatCannotBeWrittenEndsWithSevenAndStillRestores) {
    fs::create_directory(dir / "SHADINK.PRM"); // nothing can take its place
    line.pens = leave_through_the_dialog;
    EXPECT_EQ(run({}), 7);
    EXPECT_EQ(out, std::string(banner_text) + credit_text + "\n" + settings_not_saved_text + "\n");
    EXPECT_NE(line.sent.find("PO\n\x13NR94\nIT2\n"), std::string::npos);
    EXPECT_TRUE(display_state.text_shown);
    EXPECT_FALSE(display_state.gray_mode);
    EXPECT_EQ(display_state.palette16_tone, 50);
    EXPECT_TRUE(fs::is_directory(dir / "SHADINK.PRM"));
}

TEST_F(Run, EscAfterTheExitDialogWasOpenedEndsWithZeroAndSavesNothing) {
    // The dialog is opened, then closed by a tap outside it.
    line.pens = {{349, 222, 0}, {349, 222, 1}, {346, 219, 0}, {100, 100, 1}, {100, 100, 0}};
    EXPECT_EQ(run({}), 0);
    EXPECT_TRUE(esc_pressed);
    EXPECT_FALSE(fs::exists(dir / "SHADINK.PRM"));
}

} // namespace
