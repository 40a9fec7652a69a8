// The built program played from pen scripts: leaving through the exit dialog,
// and the screen menu's operations on both pages of the graphics memory file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "process.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"
#include "screen/screen_store.h"

namespace {

constexpr size_t page_size = 262144;

// A pen script for the UD-0608R: positions are screen pixels, put on their
// centres in tablet units.
struct Script {
    std::string text = "model ud\n";
    // pressure is the report's signed field: 63 full, 30 middle, -60 none.
    void pen(int x, int y, int pressure, int buttons) {
        const int tx = (x * 5 + 2) * 3 + 320;
        const int ty = (y * 5 + 2) * 3 + 840;
        text += "pen " + std::to_string(tx) + " " + std::to_string(ty) + " " +
                std::to_string(pressure) + " " + std::to_string(buttons) + "\n";
    }
    void up(int x, int y) { pen(x, y, -60, 0); }
    void tap(int x, int y) { pen(x, y, 63, 1); }
    void side(int x, int y) { pen(x, y, -60, 2); }
    // A press and the pen lifted again, at the same place.
    void click(int x, int y) {
        tap(x, y);
        up(x, y);
    }
};

struct ProgramRun {
    TempDir dir;
    Outcome outcome;
    std::string vram_path() const { return dir / "v.vram"; }
    std::string settings_path() const { return dir / "s/SHADINK.PRM"; }

    void write_vram(const std::vector<uint8_t>& both) {
        std::ofstream out(vram_path(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(both.data()), std::streamsize(both.size()));
    }
    std::vector<uint8_t> vram() const {
        std::string bytes = read_whole_file(vram_path());
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    void play(const Script& script) {
        {
            std::ofstream out(dir / "pen.txt");
            out << script.text;
        }
        outcome = run_program(SHADINK_BIN,
                              {"--display=none", "--tablet=virtual:ud",
                               "--pen-script=" + (dir / "pen.txt"), "--vram=" + vram_path(),
                               "--settings-dir=" + (dir / "s")},
                              dir);
    }
};

// The built-in panel sits at (283, 170).
constexpr int panel_x = 283, panel_y = 170;

TEST(DialogsEndToEnd, LeavingThroughTheExitDialogSavesTheSettings) {
    ProgramRun run;
    Script s;
    const int bx = panel_x + 65, by = panel_y + 52; // the exit button
    s.up(bx, by);
    s.click(bx, by);
    // The dialog's corner is 8 pixels up and left of the tap: the side-switch
    // button first, then the door.
    s.click(bx - 8 + 20, by - 8 + 8);
    s.click(bx - 8 + 5, by - 8 + 5);
    s.up(bx, by);
    s.up(bx, by);
    run.play(s);
    EXPECT_EQ(run.outcome.status, 0) << run.outcome.err;

    const std::string saved = read_whole_file(run.settings_path());
    ASSERT_EQ(saved.size(), 93u);
    EXPECT_EQ(uint8_t(saved[88]), 1); // side_picker switched to the level picker
    EXPECT_EQ(uint8_t(saved[89]) | uint8_t(saved[90]) << 8, panel_x);

    // Dialog, panel and cursor leave no trace on the new white paper.
    const std::vector<uint8_t> vram = run.vram();
    ASSERT_EQ(vram.size(), 2 * page_size);
    EXPECT_TRUE(std::all_of(vram.begin(), vram.begin() + picture_bytes,
                            [](uint8_t v) { return v == 255; }));
}

TEST(DialogsEndToEnd, CancellingTheExitDialogKeepsTheRunGoing) {
    ProgramRun run;
    Script s;
    const int bx = panel_x + 65, by = panel_y + 52;
    s.up(bx, by);
    s.click(bx, by);
    s.click(bx - 8 + 29, by - 8 + 8); // beside the buttons: closes, stays
    s.up(bx, by);
    run.play(s);
    // The script runs out and ESC ends the run: nothing is saved.
    EXPECT_EQ(run.outcome.status, 0) << run.outcome.err;
    EXPECT_FALSE(std::filesystem::exists(run.settings_path()));
}

// Both pages of a picture that differs from pixel to pixel.
std::vector<uint8_t> noise_pages() {
    std::vector<uint8_t> both(2 * page_size);
    uint32_t v = 777;
    for (uint8_t& b : both) {
        v = v * 1103515245u + 12345u;
        b = uint8_t(v >> 16);
    }
    return both;
}

// What the whole-screen operations make of the pages, worked out here with
// the program's own frame buffer.
struct PagesModel {
    std::vector<uint8_t> page0, page1;
    explicit PagesModel(const std::vector<uint8_t>& both)
        : page0(both.begin(), both.begin() + page_size),
          page1(both.begin() + page_size, both.end()) {
        reset_all_state();
        attach_pages(page0.data(), page1.data());
    }
    ~PagesModel() { attach_pages(nullptr, nullptr); }
    std::vector<uint8_t> both() const {
        std::vector<uint8_t> out(page0);
        out.insert(out.end(), page1.begin(), page1.end());
        return out;
    }
};

// The menu opened from the panel's menu button at (329, 222) has its corner
// at (293, 207); buttons counted from 1, left to right, top row first.
constexpr int menu_tap_x = panel_x + 46, menu_tap_y = panel_y + 52;
constexpr int mx = menu_tap_x - 36, my = menu_tap_y - 15;

void open_menu(Script& s) {
    s.up(menu_tap_x, menu_tap_y);
    s.click(menu_tap_x, menu_tap_y);
}

void press_button(Script& s, int button, bool confirm) {
    const int x = mx + 8 + 14 * ((button - 1) % 5);
    const int y = my + 8 + 14 * ((button - 1) / 5);
    s.click(x, y);
    if (button == 1 || button == 2 || button == 7) {
        if (confirm)
            s.tap(500, 100); // the tip alone confirms
        else
            s.side(500, 100);
        s.up(500, 100);
    }
    s.up(x, y); // the menu drawn again waits for the pen to rise
}

void leave_menu(Script& s) {
    s.click(100, 100);
    s.up(100, 100);
}

TEST(DialogsEndToEnd, ScreenMenuMovesBothPagesAsTheOperationsDo) {
    const std::vector<uint8_t> start = noise_pages();
    std::vector<uint8_t> want;
    {
        PagesModel m(start);
        mirror_left_right();
        rotate_pages_vertically(100);
        rotate_pages_horizontally(160);
        swap_pages();
        mirror_top_bottom();
        rotate_pages_vertically(-100);
        rotate_pages_horizontally(-160);
        rotate_pages_horizontally(-160);
        copy_page_0_to_1();
        want = m.both();
    }
    ProgramRun run;
    run.write_vram(start);
    Script s;
    open_menu(s);
    for (int button : {3, 4, 5, 6, 8, 9, 10, 10}) press_button(s, button, true);
    press_button(s, 2, false); // refused: page 0 keeps its picture
    press_button(s, 7, true);
    leave_menu(s);
    run.play(s);
    EXPECT_EQ(run.outcome.status, 100) << run.outcome.err;
    EXPECT_TRUE(run.vram() == want);
}

TEST(DialogsEndToEnd, ScreenMenuFillsAndCopiesAfterTheConfirmClick) {
    const std::vector<uint8_t> start = noise_pages();
    std::vector<uint8_t> want;
    {
        PagesModel m(start);
        // The dark pen with no level chosen paints black.
        std::fill(m.page0.begin(), m.page0.begin() + picture_bytes, 0);
        swap_pages();
        want = m.both();
    }
    ProgramRun run;
    run.write_vram(start);
    Script s;
    open_menu(s);
    press_button(s, 7, false);
    press_button(s, 1, false);
    press_button(s, 1, true);
    press_button(s, 6, true);
    leave_menu(s);
    run.play(s);
    EXPECT_EQ(run.outcome.status, 100) << run.outcome.err;
    EXPECT_TRUE(run.vram() == want);

    // Copying page 1 onto page 0 replaces the menu and the panel with it.
    {
        PagesModel m(want);
        copy_page_1_to_0();
        want = m.both();
    }
    Script again;
    open_menu(again);
    press_button(again, 2, true);
    leave_menu(again);
    run.play(again);
    EXPECT_EQ(run.outcome.status, 100) << run.outcome.err;
    EXPECT_TRUE(run.vram() == want);
}

// A settings file holding the built-in values, as the program saves them.
std::string built_in_settings_file() {
    std::string f = "Shadink rel.2\x83\xBF"
                    "1";
    f.append(48, '\0'); // no restore text from the file
    const uint8_t fields[] = {0, 3, 0,    0,    1,   1,          1,        1,   2,   2,
                              2, 0, 0,    0,    255, 0,          255,      0,   255, 0,
                              4, 0, 0xFF, 0xFF, 0,   283 & 0xFF, 283 >> 8, 170, 0};
    f.append(reinterpret_cast<const char*>(fields), sizeof fields);
    return f;
}

// The pen hovers at the stroke's start, so no segment leads there (the
// panel's last wait for the pen to rise takes one of these), then presses at
// middle pressure and moves right.
void stroke(Script& s) {
    for (int i = 0; i < 3; ++i) s.up(100, 300);
    for (int x = 100; x <= 200; x += 4) s.pen(x, 300, 30, 1);
    s.up(200, 300);
}

std::vector<uint8_t> page0_after(const Script& script, const std::string& settings_file) {
    ProgramRun run;
    if (!settings_file.empty()) {
        std::filesystem::create_directories(run.dir / "s");
        std::ofstream out(run.settings_path(), std::ios::binary);
        out << settings_file;
    }
    run.play(script);
    EXPECT_EQ(run.outcome.status, 100) << run.outcome.err;
    std::vector<uint8_t> vram = run.vram();
    vram.resize(page_size);
    return vram;
}

TEST(DialogsEndToEnd, StrengthChosenInThePopUpPaintsTheNextStroke) {
    // The gray ramp opens the strength pop-up while no level is chosen; the
    // pop-up for that tap has its corner at (212, 202).
    Script chosen;
    chosen.up(panel_x + 5, panel_y + 40);
    chosen.click(panel_x + 5, panel_y + 40);
    chosen.click(212 + 35, 202 + 8); // strength 64
    chosen.click(600, 50);           // a new press outside closes it
    chosen.up(600, 50);
    stroke(chosen);

    Script plain;
    stroke(plain);
    std::string file = built_in_settings_file();
    file[78] = 64;

    const std::vector<uint8_t> by_pop_up = page0_after(chosen, "");
    EXPECT_TRUE(by_pop_up == page0_after(plain, file));
    EXPECT_FALSE(by_pop_up == page0_after(plain, ""));
}

TEST(DialogsEndToEnd, AlternateToolChosenInThePopUpPaintsTheNextStroke) {
    // The first tap on the fourth slot takes tool 3, the second opens the
    // pop-up, corner (325, 175), where the third row is tool 6, the shaped
    // dithered fill.
    const int slot_x = panel_x + 50, slot_y = panel_y + 27;
    Script chosen;
    chosen.up(slot_x, slot_y);
    chosen.click(slot_x, slot_y);
    chosen.up(slot_x, slot_y);
    chosen.click(slot_x, slot_y);
    chosen.click(325 + 5, 175 + 35);
    chosen.click(600, 50);
    chosen.up(600, 50);
    stroke(chosen);

    Script plain;
    stroke(plain);
    std::string file = built_in_settings_file();
    file[64] = 6;
    file[65] = 6;

    const std::vector<uint8_t> by_pop_up = page0_after(chosen, "");
    EXPECT_TRUE(by_pop_up == page0_after(plain, file));
    file[64] = 3;
    EXPECT_FALSE(by_pop_up == page0_after(plain, file));
}

} // namespace
