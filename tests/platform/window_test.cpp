#include "linux/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "app/startup.h"
#include "linux/linux_host.h"
#include "linux/png_io.h"
#include "panel/panel.h"
#include "panel/popup_pen.h"
#include "pen_feed.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/host_hooks.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "reset_all.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"
#include "screen/overlays.h"

namespace {

struct WindowTest : testing::Test {
    void SetUp() override {
        reset_all_state();
        // The dummy driver needs no display and loads no GL library.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    void TearDown() override { reset_all_state(); }

    // The files of the current directory, the dot files left out.
    static std::vector<std::string> names_here() {
        std::vector<std::string> names;
        DIR* d = opendir(".");
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
        return names;
    }

    void open_window() {
        std::string error;
        ASSERT_EQ(window_open(1, error), 0) << error;
        ASSERT_TRUE(window_is_open());
    }
    // Hands one event to the window as if the system had delivered it.
    static void deliver(SDL_Event e) {
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        window_wait_for_input(0);
    }
    static void key(SDL_Keycode keycode, bool down) {
        SDL_Event e = {};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = keycode;
        deliver(e);
    }
    // SDL_Event is a union, and motion and button events keep their coordinates in different
    // members. The type therefore decides which member is filled; button has no meaning for a
    // motion event.
    static void mouse(Uint32 type, int x, int y, Uint8 button = 0) {
        SDL_Event e = {};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x, e.motion.y = y;
        } else {
            e.button.x = x, e.button.y = y, e.button.button = button;
        }
        deliver(e);
    }
    static void window_event(Uint8 what) {
        SDL_Event e = {};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        deliver(e);
    }
};

// Whole-number scaling applies from 2x up. 1920x1080 would allow 2.7x, so it gets 2x, 1280x800,
// with margins (1920 - 1280) / 2 = 320 and (1080 - 800) / 2 = 140. Below 2x the picture fills the
// tighter side instead: a width of 1279 gives a height of 1279 * 400 / 640 = 799, and the odd
// margin rounds down, (2000 - 799) / 2 = 600.
TEST_F(WindowTest, PictureTakesTheLargestIntegerScaleCentredElseKeepsTheAspect) {
    const int cases[][6] = {
        // output w, h, picture x, y, w, h
        {640, 400, 0, 0, 640, 400},        {1300, 820, 10, 10, 1280, 800},
        {1920, 1080, 320, 140, 1280, 800}, {1279, 2000, 0, 600, 1279, 799}, // 1.998x: no longer 1x
        {320, 400, 0, 100, 320, 200},      {800, 300, 160, 0, 480, 300},
    };
    for (auto& c : cases) {
        PictureRect r = fit_picture(c[0], c[1]);
        EXPECT_EQ(r.x, c[2]) << c[0] << "x" << c[1];
        EXPECT_EQ(r.y, c[3]) << c[0] << "x" << c[1];
        EXPECT_EQ(r.w, c[4]) << c[0] << "x" << c[1];
        EXPECT_EQ(r.h, c[5]) << c[0] << "x" << c[1];
    }
}

TEST_F(WindowTest, OutputPointsMapToPixelsAndTheMarginsClampToTheEdge) {
    PictureRect r = fit_picture(1920, 1080); // scale 2 at (320, 140)
    // Each pixel covers a 2x2 block of output points, so (322, 143) is (2 / 2, 3 / 2) = (1, 1)
    // after the picture's origin is taken off. The axes clamp separately: (-50, 500) is held at
    // column 0 but still gives row (500 - 140) / 2 = 180.
    const int cases[][4] = {
        {320, 140, 0, 0}, {321, 141, 0, 0},       {322, 143, 1, 1},   {1599, 939, 639, 399},
        {0, 0, 0, 0},     {1919, 1079, 639, 399}, {-50, 500, 0, 180},
    };
    for (auto& c : cases) {
        int16_t px, py;
        output_to_pixel(r, c[0], c[1], px, py);
        EXPECT_EQ(px, c[2]) << c[0] << "," << c[1];
        EXPECT_EQ(py, c[3]) << c[0] << "," << c[1];
    }
}

TEST_F(WindowTest, KeysMapToTheirKeyStateBits) {
    struct Case {
        SDL_Keycode keycode;
        uint16_t offset;
        uint8_t bit;
    };
    // Several keys share one bit, for instance both SHIFT keys, and ALT together with the mode
    // key. The mapping alone therefore can't tell which of them is down.
    const Case cases[] = {
        {SDLK_ESCAPE, 0x052A, 0x01}, {SDLK_INSERT, 0x0531, 0x01}, {SDLK_DELETE, 0x0531, 0x02},
        {SDLK_UP, 0x0531, 0x04},     {SDLK_LEFT, 0x0531, 0x08},   {SDLK_RIGHT, 0x0531, 0x10},
        {SDLK_DOWN, 0x0531, 0x20},   {SDLK_LSHIFT, 0x0538, 0x01}, {SDLK_RSHIFT, 0x0538, 0x01},
        {SDLK_LALT, 0x0538, 0x08},   {SDLK_RALT, 0x0538, 0x08},   {SDLK_MODE, 0x0538, 0x08},
        {SDLK_LCTRL, 0x0538, 0x10},  {SDLK_RCTRL, 0x0538, 0x10},
    };
    for (const Case& c : cases) {
        uint16_t offset = 0;
        uint8_t bit = 0;
        ASSERT_TRUE(bios_key_for_keycode(c.keycode, offset, bit)) << c.keycode;
        EXPECT_EQ(offset, c.offset) << c.keycode;
        EXPECT_EQ(bit, c.bit) << c.keycode;
    }
    // Keys without a key state bit are refused, F12 among them; the window uses that key for
    // snapshots.
    uint16_t offset;
    uint8_t bit;
    EXPECT_FALSE(bios_key_for_keycode(SDLK_a, offset, bit));
    EXPECT_FALSE(bios_key_for_keycode(SDLK_F12, offset, bit));
}

TEST_F(WindowTest, FrameShowsLevelsThroughThePaletteOnlyWhileGraphicsAreShownInGrayMode) {
    std::vector<uint8_t> page(page_bytes, 0);
    // Offset 255999 is 399 * 640 + 639, the last visible pixel. Checking the first and last
    // offsets shows that the whole 640x400 picture is converted.
    page[0] = 1, page[1] = 200, page[255999] = 255;
    uint8_t palette[256][3] = {};
    palette[1][0] = 10, palette[1][1] = 20, palette[1][2] = 30; // red, green, blue
    palette[200][0] = palette[200][1] = palette[200][2] = 199;
    palette[255][0] = palette[255][1] = palette[255][2] = 254;
    std::vector<uint32_t> argb(640 * 400);

    // Level 1 has three different channel values, so a swapped channel order would show: 10, 20,
    // 30 must become 0x0A, 0x14, 0x1E under an opaque alpha. Level 200 maps to 199, which proves
    // that the palette is applied rather than the raw level.
    compose_frame(page.data(), palette, {true, true, false, false, -1}, argb.data());
    EXPECT_EQ(argb[0], 0xFF0A141Eu);
    EXPECT_EQ(argb[1], 0xFFC7C7C7u);
    EXPECT_EQ(argb[2], 0xFF000000u);
    EXPECT_EQ(argb[255999], 0xFFFEFEFEu);

    const DisplayState dark[] = {
        {true, false, false, false, -1}, // graphics display off
        {false, true, true, true, -1},   // ordinary mode
        {false, true, true, true, 50},   // the 16 black colours at exit
    };
    // The same buffer is reused and still holds the picture from the call above, so a dark frame
    // has to be written as opaque black and not merely skipped.
    for (const DisplayState& s : dark) {
        compose_frame(page.data(), palette, s, argb.data());
        EXPECT_EQ(argb[0], 0xFF000000u);
        EXPECT_EQ(argb[255999], 0xFF000000u);
    }
}

// One wheel notch is worth 8 raw steps: 192 - 3 * 8 = 168. The result is held within 0 to 255, so
// 250 + 16 stops at 255 and 4 - 8 stops at 0.
TEST_F(WindowTest, WheelStepsTheClickPressureWithinTheRawRange) {
    EXPECT_EQ(wheel_pressure(192, 1), 200);
    EXPECT_EQ(wheel_pressure(192, -3), 168);
    EXPECT_EQ(wheel_pressure(250, 2), 255);
    EXPECT_EQ(wheel_pressure(4, -1), 0);
}

TEST_F(WindowTest, NoVideoDeviceRefusesWithOneDisplayLine) {
    // Overrides the dummy driver for this test alone; SetUp puts the dummy back before the next
    // one.
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    std::string error;
    EXPECT_EQ(window_open(1, error), 69);
    // rfind with a start position of 0 can match only at the beginning, so this is a prefix test.
    // Together with the newline check it holds the error to a single line.
    EXPECT_EQ(error.rfind("shadink: display: ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_FALSE(window_is_open());
}

TEST_F(WindowTest, WindowKeysPlayTheKeyStateBytes) {
    open_window();
    key(SDLK_ESCAPE, true);
    EXPECT_EQ(key_state_byte(bios_esc_keys), 0x01);
    key(SDLK_ESCAPE, false);
    EXPECT_EQ(key_state_byte(bios_esc_keys), 0x00);

    // Both SHIFT keys feed one bit, so the window has to remember them apart: releasing the left
    // one must not clear the bit while the right one is down.
    key(SDLK_LSHIFT, true);
    key(SDLK_RSHIFT, true);
    key(SDLK_LALT, true);
    key(SDLK_LSHIFT, false); // the other SHIFT is still down
    EXPECT_EQ(key_state_byte(bios_shift_keys), key_shift | key_grph);
    key(SDLK_UP, true);
    key(SDLK_DELETE, true);
    EXPECT_EQ(key_state_byte(bios_edit_keys), key_up | key_del);

    window_event(SDL_WINDOWEVENT_FOCUS_LOST); // keys let go while away are never seen
    EXPECT_EQ(key_state_byte(bios_shift_keys), 0);
    EXPECT_EQ(key_state_byte(bios_edit_keys), 0);
}

TEST_F(WindowTest, PointerIsThePenAndLeavingTakesItOutOfProximity) {
    open_window(); // scale 1: window points are screen pixels
    mouse(SDL_MOUSEMOTION, 100, 50);
    VirtualPenState pen = window_pen_state();
    EXPECT_TRUE(pen.in_proximity);
    // Every screen pixel spans 5 steps of 3 tablet units, and the 2 aims at the middle step, so
    // the position falls inside the pixel and not on its border. Column 100 gives 502 * 3 + 320 =
    // 1826.
    EXPECT_EQ(pen.tablet_x, (100 * 5 + 2) * 3 + 320);
    EXPECT_EQ(pen.tablet_y, (50 * 5 + 2) * 3 + 840);
    EXPECT_FALSE(pen.tip);
    EXPECT_EQ(pen.pressure, 0);

    mouse(SDL_MOUSEBUTTONDOWN, 101, 50, SDL_BUTTON_LEFT);
    pen = window_pen_state();
    EXPECT_TRUE(pen.tip);
    EXPECT_EQ(pen.pressure, mouse_pressure_start);

    SDL_Event wheel = {};
    wheel.type = SDL_MOUSEWHEEL;
    // Two notches add 2 * 8 = 16. The button is still down, so the new click pressure must reach
    // the pen at once as well as the stored setting.
    wheel.wheel.y = 2;
    deliver(wheel);
    EXPECT_EQ(window_mouse_pressure(), mouse_pressure_start + 16);
    EXPECT_EQ(window_pen_state().pressure, mouse_pressure_start + 16);

    mouse(SDL_MOUSEBUTTONUP, 101, 50, SDL_BUTTON_LEFT);
    // The right button is the side switch and carries no pressure, even though the wheel has left
    // a raised click pressure behind.
    mouse(SDL_MOUSEBUTTONDOWN, 101, 50, SDL_BUTTON_RIGHT);
    pen = window_pen_state();
    EXPECT_FALSE(pen.tip);
    EXPECT_TRUE(pen.side);
    EXPECT_EQ(pen.pressure, 0);

    window_event(SDL_WINDOWEVENT_LEAVE);
    pen = window_pen_state();
    EXPECT_FALSE(pen.in_proximity);
    EXPECT_FALSE(pen.side);
    EXPECT_EQ(pen.tablet_x, (101 * 5 + 2) * 3 + 320); // a lifted pen keeps its place
}

TEST_F(WindowTest, PenScriptKeepsTheWindowOffThePenAndTheKeys) {
    open_window();
    // With input turned away, the events are still delivered and drained but must leave both the
    // pen and the key bytes at rest.
    window_take_input(false);
    mouse(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_LEFT);
    key(SDLK_ESCAPE, true);
    EXPECT_FALSE(window_pen_state().in_proximity);
    EXPECT_EQ(key_state_byte(bios_esc_keys), 0);
}

TEST_F(WindowTest, ClosingTheWindowHoldsEscForAThousandPolls) {
    open_window();
    window_event(SDL_WINDOWEVENT_CLOSE);
    // Each read of the key state byte counts as one poll. The limit of 2000 ends the loop even if
    // ESC were held forever, and the poll that ends it is the first one to find ESC released.
    int held = 0;
    while (held < 2000 && (key_state_byte(bios_esc_keys) & 1)) ++held;
    EXPECT_EQ(held, 1000);
    EXPECT_EQ(key_state_byte(bios_esc_keys) & 1, 0);
    EXPECT_FALSE(window_pen_state().in_proximity);
}

TEST_F(WindowTest, F12WritesPageZeroAsAGrayPictureInTheCurrentDirectory) {
    char dir[] = "/tmp/shadink-window-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    put_pixel(3, 2, 17);
    put_pixel(639, 399, 0);
    open_window();
    key(SDLK_F12, true);
    key(SDLK_F12, false);
    key(SDLK_F12, true); // a second snapshot in the same second gets a name of its own

    const std::vector<std::string> names = names_here();
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names) {
        EXPECT_EQ(name.rfind("shadink-", 0), 0u) << name;
        std::vector<uint8_t> pixels;
        int w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(read_gray_png(name, pixels, w, h, error)) << error;
        ASSERT_EQ(w * h, 256000);
        EXPECT_EQ(pixels[2 * 640 + 3], 17);
        EXPECT_EQ(pixels[255999], 0);
        EXPECT_EQ(pixels[0], 255);
        unlink(name.c_str());
    }
    EXPECT_EQ(chdir(cwd), 0);
    rmdir(dir);
}

// A snapshot holds the picture, never the panel, a pop-up or the cursor over
// it: it equals page 0 once they are all taken off. The title says where it
// went, for a few seconds.
TEST_F(WindowTest, F12WritesThePictureUnderThePanelPopUpAndCursorAndSaysWhere) {
    char dir[] = "/tmp/shadink-window-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    uint32_t v = 7;
    for (uint32_t i = 0; i < page_bytes; ++i) {
        v = v * 1103515245u + 12345u;
        frame_buffer.pages[0][i] = uint8_t(v >> 16);
    }
    settings.panel_x = 100;
    settings.panel_y = 40;
    show_panel(100, 40);
    open_popup(150, 60, 230, 110);
    show_cursor(160, 70);
    const std::vector<uint8_t> shown = copy_page(0);
    open_window();
    key(SDLK_F12, true);

    hide_cursor();
    restore_under_overlay(overlay_popup, 150, 60, 230, 110, work_buffer);
    hide_panel();
    const std::vector<uint8_t> picture = copy_page(0);
    ASSERT_NE(shown, picture);

    const std::vector<std::string> names = names_here();
    ASSERT_EQ(names.size(), 1u);
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(read_gray_png(names[0], pixels, w, h, error)) << error;
    ASSERT_EQ(w * h, 256000);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), picture.begin()));
    EXPECT_NE(window_title().find(std::string("saved ") + dir + "/" + names[0]), std::string::npos)
        << window_title();
    for (int i = 0; i < 400 && window_title().find("saved") != std::string::npos; ++i)
        window_wait_for_input(50);
    EXPECT_EQ(window_title().find("saved"), std::string::npos) << "the note stays";

    unlink(names[0].c_str());
    EXPECT_EQ(chdir(cwd), 0);
    rmdir(dir);
}

// The host's hooks reach the open window while they are wired: a key poll
// brings the window's events in, the window does the waiting; unwired, the
// core's hooks are empty again and a poll brings nothing in.
TEST_F(WindowTest, HooksReachTheWindowWhileWiredAndComeOffWhenUnwired) {
    open_window();
    wire_linux_hooks();
    EXPECT_NE(host_hooks.wait_for_input, nullptr);
    EXPECT_NE(host_hooks.display_changed, nullptr);
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_ESCAPE;
    // Pushed straight to SDL and not through deliver, which would drain the queue itself. Here the
    // key poll hook has to do that when the key state byte is read.
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    SDL_Delay(5); // past the pump's interval
    EXPECT_EQ(key_state_byte(bios_esc_keys), 0x01);
    unwire_linux_hooks();
    EXPECT_EQ(host_hooks.wait_for_input, nullptr);
    EXPECT_EQ(host_hooks.key_poll, nullptr);
    e.type = SDL_KEYUP;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    SDL_Delay(5);
    EXPECT_EQ(key_state_byte(bios_esc_keys), 0x01);
    // The release stayed in SDL's queue while no hook was wired, so a direct wait still finds it
    // and clears the bit.
    window_wait_for_input(0);
    EXPECT_EQ(key_state_byte(bios_esc_keys), 0x00);
}

// A start the program refuses leaves the screen as it was: the window shows
// only once the program switches the display for the first time.
TEST_F(WindowTest, WindowShowsOnlyWhenTheProgramFirstSwitchesTheDisplay) {
    open_window();
    wire_linux_hooks();
    // Has to follow wire_linux_hooks, which fills in the hooks.
    host_hooks.attach_graphics_memory = nullptr; // no graphics memory file here
    EXPECT_FALSE(window_is_shown());
    char own_path[] = "/nonexistent-shadink/SHADINK.EXE";
    char bad[] = "/XYZ";
    char* argv[] = {own_path, bad, nullptr};
    std::string out;
    console_capture(&out);
    // The unknown option makes the program return 1 before it switches the display, so the window
    // must still be hidden afterwards.
    EXPECT_EQ(shadink_main(2, argv), 1);
    EXPECT_FALSE(window_is_shown());
    graphics_display_off();
    EXPECT_TRUE(window_is_shown());
    // A window the user closed stays away.
    window_event(SDL_WINDOWEVENT_CLOSE);
    graphics_on_400_lines();
    EXPECT_FALSE(window_is_shown());
}

} // namespace

namespace {

std::vector<bool> asked; // true an undo, false a redo
void record_ask(bool undo) {
    asked.push_back(undo);
}

void chord(SDL_Keycode keycode, Uint16 mod, bool repeat = false) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = keycode;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    window_wait_for_input(0);
}

// Waits in the window's own wait, as the program does with a still pen.
void wait_ms(int ms) {
    const uint32_t end = SDL_GetTicks() + uint32_t(ms);
    while (SDL_GetTicks() < end) window_wait_for_input(5);
}

} // namespace

// Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, and a held chord repeats; Z or
// Y alone, or with ALT alone, asks nothing.
TEST_F(WindowTest, UndoAndRedoChordsAskTheHistory) {
    open_window();
    asked.clear();
    window_on_history_keys(record_ask);
    chord(SDLK_z, KMOD_LCTRL);
    chord(SDLK_z, KMOD_LCTRL, true);
    chord(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT);
    chord(SDLK_y, KMOD_RCTRL);
    chord(SDLK_z, KMOD_NONE);
    chord(SDLK_y, KMOD_LALT);
    EXPECT_EQ(asked, (std::vector<bool>{true, true, false, false}));
    window_on_history_keys(nullptr);
}

// What the program must look at ends a wait for input at once, even when it
// came in with the wait's first look at the events: an undo or a redo asked,
// a key of the machine's going down or up. The wait then never sleeps.
TEST_F(WindowTest, AnAskOrAKeyTakenAsTheWaitBeginsEndsItWithoutASleep) {
    open_window();
    asked.clear();
    window_on_history_keys(record_ask);
    struct Case {
        const char* what;
        SDL_Keycode keycode;
        Uint32 type;
        Uint16 mod;
    };
    const Case cases[] = {
        {"Ctrl+Z", SDLK_z, SDL_KEYDOWN, KMOD_LCTRL}, {"Ctrl+Y", SDLK_y, SDL_KEYDOWN, KMOD_LCTRL},
        {"ESC down", SDLK_ESCAPE, SDL_KEYDOWN, 0},   {"ESC up", SDLK_ESCAPE, SDL_KEYUP, 0},
        {"INS down", SDLK_INSERT, SDL_KEYDOWN, 0},   {"INS up", SDLK_INSERT, SDL_KEYUP, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDL_Event e = {};
        e.type = c.type;
        e.key.keysym.sym = c.keycode;
        e.key.keysym.mod = c.mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        const uint32_t sleeps = window_sleeps();
        window_wait_for_input(-1);
        EXPECT_EQ(window_sleeps(), sleeps);
    }
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
    EXPECT_EQ(key_state_byte(bios_esc_keys), 0);
    // Nothing to look at: the wait sleeps.
    const uint32_t sleeps = window_sleeps();
    window_wait_for_input(20);
    EXPECT_GT(window_sleeps(), sleeps);
    window_on_history_keys(nullptr);
}

// On the SD-510C a modifier reaches the key bytes only once it plainly starts
// no chord: held past the delay, or released alone (then held for a tap);
// one that begins a chord never does. On the other models it passes at once.
TEST_F(WindowTest, OnTheSd510cAModifierWaitsToSeeWhetherAChordComes) {
    open_window();
    asked.clear();
    window_on_history_keys(record_ask);
    settings.tablet_kind = tablet_sd510c;

    key(SDLK_LCTRL, true);
    EXPECT_EQ(key_state_byte(bios_shift_keys), 0) << "not yet";
    chord(SDLK_z, KMOD_LCTRL);
    wait_ms(250);
    key(SDLK_LCTRL, false);
    wait_ms(100);
    EXPECT_EQ(key_state_byte(bios_shift_keys), 0) << "a chord's CTRL";
    EXPECT_EQ(asked, std::vector<bool>{true});

    key(SDLK_LCTRL, true);
    wait_ms(250);
    EXPECT_EQ(key_state_byte(bios_shift_keys), key_ctrl) << "held past the delay";
    key(SDLK_LCTRL, false);
    EXPECT_EQ(key_state_byte(bios_shift_keys), 0);

    key(SDLK_LSHIFT, true);
    key(SDLK_LSHIFT, false);
    EXPECT_EQ(key_state_byte(bios_shift_keys), key_shift) << "a tap, seen for a moment";
    wait_ms(150);
    EXPECT_EQ(key_state_byte(bios_shift_keys), 0);

    settings.tablet_kind = tablet_ud0608r;
    key(SDLK_LALT, true);
    EXPECT_EQ(key_state_byte(bios_shift_keys), key_grph) << "at once on other models";
    key(SDLK_LALT, false);
    window_on_history_keys(nullptr);
}
