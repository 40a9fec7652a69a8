// The files a run and the picture tool make for a while: the settings save's
// temporary name is taken for the save alone (never written through a link,
// never into another run's save), what a save or an export cut off left is
// removed by the next one that finds it when nobody writes it, and new files
// are made under the user's umask.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "process.h"

namespace fs = std::filesystem;

namespace {

std::string at(int x, int y) {
    return std::to_string((x * 5 + 2) * 3 + 320) + " " + std::to_string((y * 5 + 2) * 3 + 840);
}

// Out through the panel's exit button and the door of its dialog: the save.
std::string leave_through_the_dialog() {
    std::string s = "model ud\n";
    for (auto [x, y, p, b] : {std::tuple{349, 222, -60, 0},
                              {349, 222, 63, 1},
                              {346, 219, -60, 0},
                              {346, 219, 63, 1},
                              {346, 219, -60, 0},
                              {346, 219, -60, 0}})
        s += "pen " + at(x, y) + " " + std::to_string(p) + " " + std::to_string(b) + "\n";
    return s;
}

std::vector<std::string> run_args(const TempDir& dir, const std::string& script) {
    std::string path = dir / "run.pen";
    std::ofstream(path) << script;
    return {"--display=none", "--tablet=virtual:ud", "--pen-script=" + path,
            "--vram=" + (dir / "g.vram"), "--settings-dir=" + (dir / "s")};
}

// A file held as a run holds the temporary file it is writing.
struct Held {
    int fd = -1;
    explicit Held(const std::string& path) {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) flock(fd, LOCK_EX);
    }
    ~Held() {
        if (fd >= 0) close(fd);
    }
};

TEST(TempFiles, SettingsSaveTakesItsTemporaryNameForItselfAlone) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> place; // at s/SHADINK.$$$
        int status;
        bool left; // the thing placed is still there afterwards
    } cases[] = {
        {"a link to a file of the user's",
         [](const TempDir& d) { fs::create_symlink(d / "precious", d / "s/SHADINK.$$$"); }, 0,
         false},
        {"a link to /dev/null",
         [](const TempDir& d) { fs::create_symlink("/dev/null", d / "s/SHADINK.$$$"); }, 0, false},
        {"a dangling link",
         [](const TempDir& d) { fs::create_symlink(d / "nowhere", d / "s/SHADINK.$$$"); }, 0,
         false},
        {"a file a save cut off left",
         [](const TempDir& d) { std::ofstream(d / "s/SHADINK.$$$") << "half a save"; }, 0, false},
        {"the file another run is saving", nullptr, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directories(dir / "s");
        std::ofstream(dir / "precious") << "the user's own";
        std::unique_ptr<Held> held;
        if (c.place) {
            c.place(dir);
        } else {
            std::ofstream(dir / "s/SHADINK.$$$") << "half a save";
            held = std::make_unique<Held>(dir / "s/SHADINK.$$$");
        }
        Outcome o = run_program(SHADINK_BIN, run_args(dir, leave_through_the_dialog()), dir);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(read_whole_file(dir / "precious"), "the user's own");
        EXPECT_FALSE(fs::exists(dir / "nowhere"));
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / "s/SHADINK.$$$")), c.left);
        if (c.status == 0) {
            EXPECT_EQ(fs::file_size(dir / "s/SHADINK.PRM"), 93u);
            EXPECT_FALSE(fs::is_symlink(dir / "s/SHADINK.PRM"));
        } else {
            EXPECT_EQ(read_whole_file(dir / "s/SHADINK.$$$"), "half a save");
        }
    }
}

// A run that finds the temporary file of a save cut off removes it at once,
// unless another run holds it.
TEST(TempFiles, RunRemovesWhatASaveCutOffLeft) {
    for (bool held_by_a_run : {false, true}) {
        SCOPED_TRACE(held_by_a_run);
        TempDir dir;
        fs::create_directories(dir / "s");
        std::ofstream(dir / "s/SHADINK.$$$") << "half a save";
        std::unique_ptr<Held> held;
        if (held_by_a_run) held = std::make_unique<Held>(dir / "s/SHADINK.$$$");
        Outcome o = run_program(SHADINK_BIN, run_args(dir, "model ud\naway\n"), dir);
        EXPECT_EQ(o.status, 100) << o.err;
        EXPECT_EQ(fs::exists(dir / "s/SHADINK.$$$"), held_by_a_run);
    }
}

TEST(TempFiles, ExportRemovesWhatAnExportCutOffLeft) {
    TempDir dir;
    std::ofstream(dir / "g.vram", std::ios::binary) << std::string(524288, '\x80');
    std::ofstream(dir / ".x.png.AbC123") << "half a picture";
    std::ofstream(dir / ".x.png.Held12") << "being written";
    std::ofstream(dir / ".y.png.AbC123") << "another picture's";
    Held held(dir / ".x.png.Held12");
    Outcome o =
        run_program(SHADINK_VRAM_BIN, {"export", "--vram", dir / "g.vram", dir / "x.png"}, dir);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(dir / "x.png"));
    EXPECT_FALSE(fs::exists(dir / ".x.png.AbC123"));
    EXPECT_TRUE(fs::exists(dir / ".x.png.Held12"));
    EXPECT_TRUE(fs::exists(dir / ".y.png.AbC123"));
}

TEST(TempFiles, NewGraphicsMemoryFileIsMadeUnderTheUmask) {
    for (mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        SCOPED_TRACE(mask);
        TempDir dir;
        const mode_t before = umask(mask);
        Outcome o = run_program(SHADINK_BIN, run_args(dir, "model ud\naway\n"), dir);
        umask(before);
        EXPECT_EQ(o.status, 100) << o.err;
        struct stat st;
        ASSERT_EQ(stat((dir / "g.vram").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    }
}

// A graphics memory file put in place of the one a run holds keeps its own
// picture, and the run's is not dropped without a word: it is kept beside it.
TEST(TempFiles, GraphicsMemoryReplacedUnderARunIsSaidAndTheRunsPictureKept) {
    TempDir dir;
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    int err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid = start_program(SHADINK_BIN,
                              {"--display=none", "--tablet=virtual:ud", "--pen-script=-",
                               "--vram=" + (dir / "g.vram"), "--settings-dir=" + (dir / "s")},
                              clean_environment(dir), ends[0], null, err);
    close(null);
    close(err);
    close(ends[0]);
    std::string stroke = "model ud\n";
    for (int x = 100; x < 200; x += 4) stroke += "pen " + at(x, 300) + " 63 1\n";
    stroke += "pen " + at(200, 300) + " -60 0\n";
    ASSERT_EQ(write(ends[1], stroke.data(), stroke.size()), ssize_t(stroke.size()));
    wait_until_waiting(pid, ends[1]);
    const std::string replacement(524288, '\x11');
    std::ofstream(dir / "new.vram", std::ios::binary) << replacement;
    fs::rename(dir / "new.vram", dir / "g.vram");
    close(ends[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(exit_code(status), 100);
    const std::string kept = dir / ("g.vram.run-" + std::to_string(pid));
    EXPECT_EQ(read_whole_file(dir / "err.txt"),
              "shadink: " + (dir / "g.vram") +
                  " was replaced while this run held it; this run's picture is kept in " + kept +
                  "\n");
    EXPECT_EQ(read_whole_file(dir / "g.vram"), replacement);
    const std::string picture = read_whole_file(kept);
    ASSERT_EQ(picture.size(), 524288u);
    EXPECT_LT(uint8_t(picture[300 * 640 + 150]), 255) << "the stroke";
    EXPECT_EQ(uint8_t(picture[10 * 640 + 10]), 255);
}

} // namespace
