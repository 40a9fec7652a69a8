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
#include "reset_all.h"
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

std::vector<Batch> feed;
size_t fed;

// The program waits for input with everything before taken: the next batch.
void feed_next(int timeout_ms) {
    if (!display_state.text_shown && fed < feed.size())
        for (SDL_Event e : feed[fed++]) SDL_PushEvent(&e);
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

    // Page 0 after the window's pointer played the batches and the window closed.
    std::vector<uint8_t> pointer_run(std::vector<Batch> batches) {
        SDL_Event quit = {};
        quit.type = SDL_QUIT; // the window closed: ESC held, then let go
        batches.push_back({quit});
        feed = batches;
        fed = 0;
        std::string error;
        EXPECT_EQ(tablet_host_setup({"virtual:ud", "", "", true}, error), 0) << error;
        EXPECT_EQ(window_open(1, error), 0) << error;
        wire_linux_hooks();
        host_hooks.wait_for_input = feed_next;
        host_hooks.attach_graphics_memory = nullptr; // the built-in pages
        EXPECT_EQ(run_core(), 100);
        EXPECT_EQ(fed, feed.size()) << "every batch was played";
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

} // namespace
