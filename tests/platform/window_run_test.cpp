// Whole runs in a window whose pointer is scripted: SDL events handed to the
// window each time the program waits for input, through the virtual tablet to
// the program, against the same strokes played literally by a pen script.
#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "linux/linux_host.h"
#include "linux/tablet_host.h"
#include "linux/window.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/host_hooks.h"
#include "records/settings.h"
#include "reset_all.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"

namespace fs = std::filesystem;

namespace {

using Batch = std::vector<SDL_Event>;

SDL_Event motion(int x, int y) {
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x, e.motion.y = y;
    return e;
}
SDL_Event button(bool down, int x, int y) {
    SDL_Event e = {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.x = x, e.button.y = y, e.button.button = SDL_BUTTON_LEFT;
    return e;
}
// A finger on a 640 x 400 window (scale 1: window points are pixels).
SDL_Event finger(Uint32 type, int x, int y) {
    SDL_Event e = {};
    e.type = type;
    e.tfinger.fingerId = 1;
    e.tfinger.x = (float(x) + 0.5f) / 640.0f, e.tfinger.y = (float(y) + 0.5f) / 400.0f;
    e.tfinger.pressure = 0.75f; // raw 191: the script's 36 gives the nearest above, 192
    return e;
}
// A mouse stroke along row y from x0 to x1, pressed where the pointer already is.
Batch drag(int x0, int x1, int y) {
    Batch b = {button(true, x0, y)};
    for (int x = x0 + 2; x <= x1; x += 2) b.push_back(motion(x, y));
    b.push_back(button(false, x1, y));
    return b;
}
Batch touch_stroke(int x0, int x1, int y) {
    Batch b = {finger(SDL_FINGERDOWN, x0, y)};
    for (int x = x0 + 2; x <= x1; x += 2) b.push_back(finger(SDL_FINGERMOTION, x, y));
    b.push_back(finger(SDL_FINGERUP, x1, y));
    return b;
}
Batch join(std::vector<Batch> parts) {
    Batch all;
    for (const Batch& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The brush pop-up opened from the active pen's box and closed by a tap
// outside it, at (100, 100).
const std::vector<Batch> popup_tapped_closed = {
    {motion(100, 100)},
    {motion(303, 180)},
    {button(true, 303, 180), button(false, 303, 180)},
    {motion(100, 100)},
    {button(true, 100, 100), button(false, 100, 100)},
};

// An empty batch: the program has come to rest (it waits for input with no
// end), and what it shows then is kept.
const Batch at_rest = {};

struct Rest {
    std::vector<uint8_t> page;
    int16_t panel_x, panel_y, cursor_x, cursor_y;
};

std::vector<Batch> feed;
size_t fed;
std::vector<Rest> rests;
bool feed_while_starting; // batches also while the program starts, before its text screen goes
int rests_after_feed;

// The program waits for input with everything before taken: the next batch.
// Once they are all played, a program that rests twice more is not going to
// end by itself: the window is closed.
void feed_next(int timeout_ms) {
    if (!display_state.text_shown || feed_while_starting) {
        while (fed < feed.size() && feed[fed].empty() && timeout_ms < 0) {
            rests.push_back(
                {std::vector<uint8_t>(frame_buffer.pages[0], frame_buffer.pages[0] + picture_bytes),
                 settings.panel_x, settings.panel_y, cursor_x, cursor_y});
            ++fed;
        }
        if (fed < feed.size() && !feed[fed].empty()) {
            for (SDL_Event e : feed[fed++]) SDL_PushEvent(&e);
        } else if (fed == feed.size() && timeout_ms < 0 && ++rests_after_feed >= 2) {
            SDL_Event quit = {};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    }
    window_wait_for_input(timeout_ms);
}

// Pen script lines of a UD-0608R stroke along row y, pressure field 36 (raw 192,
// the click pressure), with the pen hovering at its start first.
std::string script_stroke(int x0, int x1, int y) {
    std::ostringstream text;
    auto line = [&](int x, int s, int b) {
        text << "pen " << 320 + 3 * (5 * x + 2) << ' ' << 840 + 3 * (5 * y + 2) << ' ' << s << ' '
             << b << '\n';
    };
    line(x0, -60, 0);
    for (int x = x0; x <= x1; x += 2) line(x, 36, 1);
    line(x1, -60, 0);
    return text.str();
}

struct WindowRun : testing::Test {
    fs::path dir;
    void SetUp() override {
        reset_all_state();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        dir = fs::temp_directory_path() / ("shadink-window-run-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        unwire_linux_hooks();
        window_close();
        tablet_host_shutdown();
        reset_all_state();
        fs::remove_all(dir);
    }

    int run_core() {
        std::string own = (dir / "SHADINK.EXE").string();
        std::vector<char> own_path(own.begin(), own.end());
        own_path.push_back(0);
        char* argv[] = {own_path.data(), nullptr};
        std::string out;
        console_capture(&out);
        int status = shadink_main(1, argv);
        console_capture(nullptr);
        return status;
    }

    // The run's status once the window's pointer played the batches and
    // left the pen where the last one put it.
    int still_run(const std::vector<Batch>& batches) {
        feed = batches;
        fed = 0;
        rests.clear();
        rests_after_feed = 0;
        std::string error;
        EXPECT_EQ(tablet_host_setup({"virtual:ud", "", "", true}, error), 0) << error;
        EXPECT_EQ(window_open(1, error), 0) << error;
        wire_linux_hooks();
        host_hooks.wait_for_input = feed_next;
        host_hooks.attach_graphics_memory = nullptr; // the built-in pages
        int status = run_core();
        EXPECT_EQ(fed, feed.size()) << "every batch was played";
        return status;
    }

    // Page 0 after the window's pointer played the batches and the window closed.
    std::vector<uint8_t> pointer_run(std::vector<Batch> batches) {
        SDL_Event quit = {};
        quit.type = SDL_QUIT; // the window closed: ESC held, then let go
        batches.push_back({quit});
        EXPECT_EQ(still_run(batches), 100);
        std::vector<uint8_t> page(frame_buffer.pages[0], frame_buffer.pages[0] + picture_bytes);
        unwire_linux_hooks();
        window_close();
        tablet_host_shutdown();
        reset_all_state();
        return page;
    }

    // Page 0 after a pen script played the lines literally, with no window.
    std::vector<uint8_t> script_run(const std::string& lines) {
        std::string path = (dir / "strokes.pen").string();
        std::ofstream(path) << "model ud\n" << lines;
        std::string error;
        EXPECT_EQ(tablet_host_setup({"virtual:ud", path, "", false}, error), 0) << error;
        EXPECT_EQ(run_core(), 100);
        std::vector<uint8_t> page(frame_buffer.pages[0], frame_buffer.pages[0] + picture_bytes);
        tablet_host_shutdown();
        reset_all_state();
        return page;
    }
};

void expect_same_picture(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    ASSERT_EQ(got.size(), want.size());
    int differences = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && ++differences <= 5)
            ADD_FAILURE() << "pixel (" << i % 640 << ", " << i / 640 << ") is " << int(got[i])
                          << ", the stroke alone gives " << int(want[i]);
    EXPECT_EQ(differences, 0);
}

// After a pop-up is tapped closed, each wait for the lifted pen takes a
// report; a press that follows a single jump of the pointer, or the jump and
// the press at once, still paints exactly its stroke: no line from the panel,
// no stroke lost to the waits.
TEST_F(WindowRun, StrokeRightAfterAPopUpClosesIsExactlyTheStroke) {
    const std::vector<uint8_t> want = script_run(script_stroke(150, 250, 300));
    struct Case {
        const char* what;
        std::vector<Batch> after_popup;
    } cases[] = {
        {"a jump, then the press", {{motion(150, 300)}, drag(150, 250, 300)}},
        {"the jump and the press at once", {join({{motion(150, 300)}, drag(150, 250, 300)})}},
        {"the press where the pointer jumps to", {drag(150, 250, 300)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Batch> batches = popup_tapped_closed;
        batches.insert(batches.end(), c.after_popup.begin(), c.after_popup.end());
        batches.push_back({motion(400, 50)}); // the lifted pen leaves the stroke
        expect_same_picture(pointer_run(batches), want);
    }
}

// A finger has no hover: each touch lands straight from the last one, and
// still paints only its own stroke.
TEST_F(WindowRun, TouchLandingAwayFromTheLastStrokeIsExactlyItsStroke) {
    const std::vector<uint8_t> want =
        script_run(script_stroke(100, 200, 300) + script_stroke(400, 500, 250));
    std::vector<Batch> batches = {{motion(20, 20)},
                                  touch_stroke(100, 200, 300),
                                  touch_stroke(400, 500, 250),
                                  {motion(600, 50)}};
    expect_same_picture(pointer_run(batches), want);
}

// The panel at (283, 170): its exit button, its pattern cell, its title bar.
constexpr int exit_x = 349, exit_y = 222, pattern_x = 289, pattern_y = 222;
constexpr int title_x = 313, title_y = 172;

Batch click(int x, int y) {
    return {button(true, x, y), button(false, x, y)};
}

SDL_Event finger_of(Uint32 type, SDL_FingerID id, int x, int y) {
    SDL_Event e = finger(type, x, y);
    e.tfinger.fingerId = id;
    return e;
}

// Two fingers together are a gesture, whether they land at once or the
// second comes while the first paints: a pinch paints nothing after the
// second finger lands, and a lone finger afterwards paints as before.
TEST_F(WindowRun, FingersTogetherNeverPaint) {
    const std::vector<uint8_t> want = script_run(script_stroke(400, 500, 250));
    Batch pinch = {finger_of(SDL_FINGERDOWN, 1, 100, 300), finger_of(SDL_FINGERDOWN, 2, 200, 300)};
    for (int k = 2; k <= 40; k += 2) {
        pinch.push_back(finger_of(SDL_FINGERMOTION, 1, 100 - k, 300));
        pinch.push_back(finger_of(SDL_FINGERMOTION, 2, 200 + k, 300));
    }
    pinch.push_back(finger_of(SDL_FINGERUP, 1, 60, 300));
    pinch.push_back(finger_of(SDL_FINGERUP, 2, 240, 300));
    expect_same_picture(
        pointer_run({{motion(20, 20)}, pinch, touch_stroke(400, 500, 250), {motion(600, 50)}}),
        want);
    // A lone finger that moves on over many waits, past the time a second
    // finger would have made it a gesture, paints its whole stroke.
    std::vector<Batch> slow = {{motion(20, 20)}};
    for (const SDL_Event& e : touch_stroke(400, 500, 250)) slow.push_back({e});
    slow.push_back({motion(600, 50)});
    expect_same_picture(pointer_run(slow), want);
}

// The pointer clicks and then stays where it is: every wait of the program
// after the click still sees the pen, so the exit's door ends the run (with
// the settings saved) and a tap that closes a pop-up leaves the program
// resting in its painting loop with the cursor where the pen is.
TEST_F(WindowRun, AStillPointerAfterItsLastClickAnswersEveryWait) {
    {
        SCOPED_TRACE("the exit dialog's door, then nothing");
        EXPECT_EQ(
            still_run({{motion(exit_x, exit_y)}, click(exit_x, exit_y), click(exit_x, exit_y)}), 0);
        EXPECT_TRUE(fs::exists(dir / "SHADINK.PRM"));
        unwire_linux_hooks();
        window_close();
        tablet_host_shutdown();
        reset_all_state();
        fs::remove(dir / "SHADINK.PRM");
    }
    {
        // The longest chain of waits: the pop-up, the panel cell, the panel,
        // then the painting loop that moves the cursor to the pen.
        SCOPED_TRACE("the pattern pop-up tapped closed away from the panel");
        EXPECT_EQ(still_run({{motion(pattern_x, pattern_y)},
                             click(pattern_x, pattern_y),
                             {motion(100, 100)},
                             click(100, 100),
                             at_rest}),
                  100);
        ASSERT_EQ(rests.size(), 1u);
        EXPECT_EQ(rests[0].cursor_x, 100);
        EXPECT_EQ(rests[0].cursor_y, 100);
        EXPECT_FALSE(fs::exists(dir / "SHADINK.PRM"));
    }
}

// The title bar pressed, the pointer moved and let go with no motion after:
// the panel is drawn at its new place, as it looked at its old one.
TEST_F(WindowRun, APanelDraggedAndLetGoStillShowsAtItsNewPlace) {
    const int dx = 100, dy = 50;
    EXPECT_EQ(still_run({at_rest,
                         {motion(title_x, title_y)},
                         {button(true, title_x, title_y)},
                         {motion(title_x + dx, title_y + dy)},
                         {button(false, title_x + dx, title_y + dy)},
                         at_rest}),
              100);
    ASSERT_EQ(rests.size(), 2u);
    const Rest &before = rests[0], &after = rests[1];
    EXPECT_EQ(after.panel_x, before.panel_x + dx);
    EXPECT_EQ(after.panel_y, before.panel_y + dy);
    // The level rows and the buttons: far from the cursor, and drawn alike
    // every time (the tool previews' stamps are scattered afresh).
    int differences = 0;
    for (int d = 35; d <= 59; ++d)
        for (int e = 0; e <= 72; ++e) {
            const size_t was = size_t(before.panel_y + d) * 640 + size_t(before.panel_x + e);
            const size_t is = size_t(after.panel_y + d) * 640 + size_t(after.panel_x + e);
            if (before.page[was] != after.page[is] && ++differences <= 5)
                ADD_FAILURE() << "panel pixel (" << e << ", " << d << ") is " << int(after.page[is])
                              << ", at the old place " << int(before.page[was]);
        }
    EXPECT_EQ(differences, 0);
}

// A stroke begun as soon as the window is there, long before the tablet is
// configured, is painted whole once the program reads the pen.
TEST_F(WindowRun, AStrokeBegunAsTheWindowAppearsIsPaintedWhole) {
    const std::vector<uint8_t> want = script_run(script_stroke(150, 250, 300));
    std::vector<Batch> batches = {{motion(150, 300)}, {button(true, 150, 300)}};
    for (int x = 152; x <= 250; x += 2) batches.push_back({motion(x, 300)});
    batches.push_back({button(false, 250, 300)});
    batches.push_back({motion(400, 50)});
    batches.push_back(at_rest); // the window is closed only then
    feed_while_starting = true;
    const std::vector<uint8_t> got = pointer_run(batches);
    feed_while_starting = false;
    expect_same_picture(got, want);
}

} // namespace
