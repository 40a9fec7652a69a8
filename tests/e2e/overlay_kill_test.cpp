// The program killed outright while the panel, a pop-up and a cursor are drawn
// over the picture: the next run (or the picture tool) puts back the picture as
// ESC at that moment would have left it.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include "process.h"

namespace {

constexpr size_t vram_size = 524288;
constexpr size_t picture_size = 256000;

// Pen lines for the UD-0608R at screen pixels; pressure 63 full, -60 none.
struct Lines {
    std::string text = "model ud\n";
    void pen(int x, int y, int pressure, int buttons) {
        text += "pen " + std::to_string((x * 5 + 2) * 3 + 320) + " " +
                std::to_string((y * 5 + 2) * 3 + 840) + " " + std::to_string(pressure) + " " +
                std::to_string(buttons) + "\n";
    }
    void up(int x, int y) { pen(x, y, -60, 0); }
    void tip(int x, int y) { pen(x, y, 63, 1); }
    void tap(int x, int y) {
        up(x, y);
        tip(x, y);
        up(x, y);
    }
};

// The built-in panel sits at (283, 170).
constexpr int px = 283, py = 170;

struct Case {
    const char* what;
    Lines lines;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    {
        Lines l; // the brush pop-up at (262, 152), the cursor over it
        l.up(100, 100), l.tip(100, 100), l.tip(150, 120), l.up(150, 120);
        l.tap(px + 20, py + 12);
        l.up(280, 170);
        all.push_back({"brush pop-up", l});
    }
    {
        Lines l; // the screen menu at (293, 207) waits for the fill's confirming click
        l.tap(px + 46, py + 52);
        l.tip(298, 212), l.up(298, 212);
        l.up(400, 300);
        all.push_back({"confirm cursor over the screen menu", l});
    }
    {
        Lines l; // the panel's frame markers halfway through a drag
        l.up(px + 30, py + 2), l.tip(px + 30, py + 2), l.tip(px - 50, py - 40);
        all.push_back({"frame markers", l});
    }
    {
        Lines l; // the scatter pop-up with paint on its pad, the tip still down
        l.tap(px + 48, py + 12);
        l.tip(px + 48 - 51 + 20, py + 12 - 29 + 20), l.tip(px + 8, py + 10);
        all.push_back({"scatter pad", l});
    }
    return all;
}

struct Files {
    TempDir dir;
    std::string through; // another path to g.vram, from dir ("": g.vram itself)
    std::string vram() const { return dir / "g.vram"; }
    std::vector<std::string> args(const std::string& script) const {
        return {"--display=none", "--tablet=virtual:ud", "--pen-script=" + script,
                "--vram=" + (through.empty() ? vram() : dir / through),
                "--settings-dir=" + (dir / "s")};
    }
    // Levels that differ from pixel to pixel on both pages, so any pixel left
    // wrong shows.
    void write_noise() const {
        std::string bytes(vram_size, '\0');
        uint32_t v = 4242;
        for (char& b : bytes) {
            v = v * 1103515245u + 12345u;
            b = char(v >> 16);
        }
        std::ofstream(vram(), std::ios::binary) << bytes;
    }
    std::string page0() const { return read_whole_file(vram()).substr(0, picture_size); }
};

// The lines played from a file: used up, the run ends as with ESC held.
std::string page0_after_esc(const Lines& lines) {
    Files f;
    f.write_noise();
    std::ofstream(f.dir / "pen.txt") << lines.text;
    Outcome o = run_program(SHADINK_BIN, f.args(f.dir / "pen.txt"), f.dir);
    EXPECT_EQ(o.status, 100) << o.err;
    return f.page0();
}

// Fed through a pipe the run waits, asleep, for the next line once it has
// played the last: that is when it is killed.
void play_and_kill(const Files& f, const Lines& lines) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid =
        start_program(SHADINK_BIN, f.args("-"), clean_environment(f.dir), ends[0], null, null);
    close(null);
    close(ends[0]);
    ASSERT_EQ(write(ends[1], lines.text.data(), lines.text.size()), ssize_t(lines.text.size()));
    wait_until_waiting(pid, ends[1]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(ends[1]);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(std::filesystem::exists(f.vram() + ".under")) << "the record of the overlays";
}

TEST(KilledRun, NextRunPutsBackThePictureEscWouldHaveLeft) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const std::string expected = page0_after_esc(c.lines);
        Files f;
        f.write_noise();
        play_and_kill(f, c.lines);
        EXPECT_NE(f.page0(), expected) << "nothing was drawn over the picture when killed";
        std::ofstream(f.dir / "empty.pen") << "model ud\n";
        Outcome o = run_program(SHADINK_BIN, f.args(f.dir / "empty.pen"), f.dir);
        EXPECT_EQ(o.status, 100) << o.err;
        EXPECT_TRUE(f.page0() == expected);
        EXPECT_FALSE(std::filesystem::exists(f.vram() + ".under")) << "left after a clean run";
    }
}

// The record is named after the file itself: a run killed through one path to
// the graphics memory file is put back by a run through any other.
TEST(KilledRun, EveryPathToTheFileFindsTheRecordLeftThroughAnother) {
    const Case c = cases()[0];
    const std::string expected = page0_after_esc(c.lines);
    struct Paths {
        const char* killed;
        const char* next;
    } table[] = {{"link.vram", ""}, {"", "link.vram"}, {"sub/../link.vram", "sub/../g.vram"}};
    for (const Paths& p : table) {
        SCOPED_TRACE(std::string(p.killed) + " then " + p.next);
        Files f;
        f.write_noise();
        std::filesystem::create_directory(f.dir / "sub");
        std::filesystem::create_symlink("g.vram", f.dir / "link.vram");
        f.through = p.killed;
        play_and_kill(f, c.lines);
        f.through = p.next;
        std::ofstream(f.dir / "empty.pen") << "model ud\n";
        Outcome o = run_program(SHADINK_BIN, f.args(f.dir / "empty.pen"), f.dir);
        EXPECT_EQ(o.status, 100) << o.err;
        EXPECT_TRUE(f.page0() == expected);
        EXPECT_FALSE(std::filesystem::exists(f.vram() + ".under"));
        EXPECT_FALSE(std::filesystem::exists(f.dir / "link.vram.under"));
    }
}

// Between runs the picture tool finds the same picture: it is put back first.
TEST(KilledRun, PictureToolTakesThePictureUnderTheOverlays) {
    const Case c = cases()[0];
    const std::string expected = page0_after_esc(c.lines);
    Files f;
    f.write_noise();
    play_and_kill(f, c.lines);
    Outcome o =
        run_program(SHADINK_VRAM_BIN, {"export", "--vram", f.vram(), f.dir / "x.png"}, f.dir);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(f.page0() == expected);
    EXPECT_FALSE(std::filesystem::exists(f.vram() + ".under"));
}

} // namespace
