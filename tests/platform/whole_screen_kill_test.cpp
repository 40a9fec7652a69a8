// Kills aimed inside every whole-screen change (the screen menu's ten
// operations, the recall of the stored screen, a picture put into a page): a
// child process runs the change on a graphics memory file and is killed once
// the change has done a chosen number of rows (or pieces, or steps of its
// write-ahead); the next run or tool must then find both pages exactly as
// before the change or exactly as after it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "linux/graphics_memory.h"
#include "panel/screen_menu.h"
#include "records/settings.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"
#include "screen/overlays.h"
#include "screen/primitives.h"
#include "screen/screen_store.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> noise(uint32_t seed, size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return v;
}

const std::vector<uint8_t> start_pages = noise(11, 2 * page_bytes);
const std::vector<uint8_t> imported = noise(23, picture_bytes);
uint8_t panel_buffer[6400], popup_buffer[6400];

// Both pages in the state a change starts from, in whatever memory is attached.
void lay_pages() {
    std::memcpy(frame_buffer.pages[0], start_pages.data(), page_bytes);
    std::memcpy(frame_buffer.pages[1], start_pages.data() + page_bytes, page_bytes);
}

// The fill and the copy onto page 0 run with the menu and the panel drawn.
void draw_menu_and_panel() {
    settings.pen_level = 96;
    save_under_overlay(overlay_panel, 500, 30, 572, 89, panel_buffer);
    fill_box(500, 30, 572, 89, 3);
    save_under_overlay(overlay_popup, 300, 200, 372, 230, popup_buffer);
    fill_box(300, 200, 372, 230, 250);
}

// A stored screen unlike page 0 as it is now.
void store_then_paint() {
    ASSERT_EQ(store_screen(), 0);
    fill_box(0, 100, 639, 299, 40);
}

struct Change {
    const char* name;
    int16_t operation; // the screen menu's button, or -1
    void (*prepare)();
    bool import;
};

const Change changes[] = {
    {"fill", 0, draw_menu_and_panel, false},  {"copy page 1 to 0", 1, draw_menu_and_panel, false},
    {"mirror left-right", 2, nullptr, false}, {"roll up", 3, nullptr, false},
    {"roll left", 4, nullptr, false},         {"swap", 5, nullptr, false},
    {"copy page 0 to 1", 6, nullptr, false},  {"mirror top-bottom", 7, nullptr, false},
    {"roll down", 8, nullptr, false},         {"roll right", 9, nullptr, false},
    {"recall", -1, store_then_paint, false},  {"import", -1, nullptr, true},
};

long steps_taken = 0, kill_at = -1;
void count_step() {
    if (++steps_taken == kill_at) raise(SIGKILL);
}

void run_change(const Change& c) {
    if (c.operation >= 0)
        whole_screen_operation(c.operation);
    else
        recall_screen();
}

struct Pages {
    std::vector<uint8_t> page0, page1;
};

Pages pages_under_overlays() {
    Pages p{std::vector<uint8_t>(page_bytes), std::vector<uint8_t>(page_bytes)};
    copy_picture_under_overlays(p.page0.data());
    copy_page_1_under_overlays(p.page1.data());
    return p;
}

class WholeScreenKill : public ::testing::Test {
  protected:
    fs::path dir, vram;
    void SetUp() override {
        reset_all_state();
        dir = make_temp_dir("shadink-kill-");
        vram = dir / "graphics.vram";
    }
    void TearDown() override {
        reset_all_state();
        fs::remove_all(dir);
    }

    // Before and after as the change makes them in memory, and how many steps
    // it reports on the way.
    void model(const Change& c, Pages& before, Pages& after, long& steps) {
        reset_all_state();
        lay_pages();
        if (c.prepare) c.prepare();
        before = pages_under_overlays();
        steps_taken = 0;
        kill_at = -1;
        whole_screen_change_hook = count_step;
        if (c.import) {
            select_access_page(1);
            for (int16_t y = 0; y < screen_h; ++y) {
                for (int16_t x = 0; x < screen_w; ++x) put_pixel(x, y, imported[y * screen_w + x]);
            }
            select_access_page(0);
            steps = screen_h + 5; // the write-ahead's five around the rows
        } else {
            run_change(c);
            steps = steps_taken;
        }
        whole_screen_change_hook = nullptr;
        after = pages_under_overlays();
        reset_all_state();
    }

    // The change in a child, killed at its step-th step (never, past the last).
    void run_killed(const Change& c, long step) {
        std::ofstream(vram, std::ios::binary)
            .write(reinterpret_cast<const char*>(start_pages.data()), 2 * page_bytes);
        fs::remove(overlay_file_path(vram.string()));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            reset_all_state();
            GraphicsMemoryFile file;
            std::string reason;
            if (graphics_memory_open(vram.string(), file, reason) != GraphicsMemoryOpen::opened)
                _exit(3);
            steps_taken = 0;
            kill_at = step;
            if (c.import) {
                whole_screen_change_hook = count_step;
                graphics_memory_put_page(file, vram.string(), 1, imported.data(), reason);
            } else {
                attach_graphics_memory_file(file);
                if (!graphics_memory_keep_overlays(file, vram.string(), reason)) _exit(4);
                if (c.prepare) c.prepare();
                whole_screen_change_hook = count_step;
                run_change(c);
            }
            _exit(0); // as a kill: nothing closed, nothing synced
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << status;
    }

    // What the next run (keeping the record) or the tool (putting it back and
    // removing it) finds.
    Pages found_next(bool as_a_run) {
        reset_all_state();
        GraphicsMemoryFile file;
        std::string reason;
        EXPECT_EQ(graphics_memory_open(vram.string(), file, reason), GraphicsMemoryOpen::opened)
            << reason;
        if (as_a_run) {
            attach_graphics_memory_file(file);
            EXPECT_TRUE(graphics_memory_keep_overlays(file, vram.string(), reason)) << reason;
        } else {
            graphics_memory_put_back_left_overlays(file, vram.string());
            attach_graphics_memory_file(file);
        }
        Pages p = pages_under_overlays();
        attach_pages(nullptr, nullptr);
        graphics_memory_close(file);
        return p;
    }
};

bool same(const Pages& a, const Pages& b) {
    return a.page0 == b.page0 && a.page1 == b.page1;
}

TEST_F(WholeScreenKill, EveryKillLeavesThePagesAsBeforeOrAsAfter) {
    long kills = 0, neither = 0, as_before = 0, as_after = 0;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        Pages before, after;
        long steps = 0;
        model(c, before, after, steps);
        ASSERT_FALSE(same(before, after));
        // The write-ahead's own steps at both ends, then rows spread over the
        // change, then past the end (the change done, the run cut off later).
        std::vector<long> aims = {1, 2, 3, 4, 5, steps - 2, steps - 1, steps, steps + 1};
        for (long k = 1; k <= 20; ++k) aims.push_back(5 + (steps - 7) * k / 21);
        for (long step : aims) {
            SCOPED_TRACE(step);
            run_killed(c, step);
            Pages found = found_next(step % 2 == 0);
            ++kills;
            // Until the promise is let go, the change is undone.
            if (same(found, before)) {
                ++as_before;
                EXPECT_LE(step, steps) << "the change was done";
            } else if (same(found, after)) {
                ++as_after;
                EXPECT_GT(step, steps) << "the change was under way";
            } else {
                ++neither;
                ADD_FAILURE() << "neither before nor after";
            }
            EXPECT_FALSE(fs::exists(overlay_file_path(vram.string())) && step % 2 == 1);
        }
    }
    std::cout << kills << " kills inside whole-screen changes: " << as_before << " as before, "
              << as_after << " as after, " << neither << " neither\n";
    EXPECT_EQ(neither, 0);
}

} // namespace
