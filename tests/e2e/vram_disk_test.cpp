// The graphics memory file against its disk: no room for it, and the file cut
// short under a running program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include "process.h"

namespace {

// A tmpfs too small for a graphics memory file, mounted over a directory of
// the test's own; empty when this process may not mount one.
struct SmallDisk {
    std::string path;
    explicit SmallDisk(const TempDir& dir) {
        std::string at = dir / "disk";
        std::filesystem::create_directory(at);
        if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256k") == 0) path = at;
    }
    ~SmallDisk() {
        if (!path.empty()) umount2(path.c_str(), MNT_DETACH);
    }
};

std::vector<std::string> args_for(const TempDir& dir, const std::string& vram,
                                  const std::string& script) {
    return {"--display=none", "--tablet=virtual:ud", "--pen-script=" + script, "--vram=" + vram,
            "--settings-dir=" + (dir / "s")};
}

TEST(VramDisk, NoRoomForTheFileIsReportedWhenItIsMadeOrFirstOpened) {
    TempDir dir;
    SmallDisk disk(dir);
    if (disk.path.empty()) GTEST_SKIP() << "may not mount a small tmpfs here (not root?)";
    std::ofstream(dir / "pen.txt") << "model ud\n";

    // A new file: refused at once, nothing left behind.
    const std::string fresh = disk.path + "/g.vram";
    Outcome o = run_program(SHADINK_BIN, args_for(dir, fresh, dir / "pen.txt"), dir);
    EXPECT_EQ(o.status, 69);
    EXPECT_NE(o.err.find("shadink: " + fresh + ": No space left on device"), std::string::npos)
        << o.err;
    EXPECT_TRUE(std::filesystem::is_empty(disk.path));

    // A sparse file made by another program: refused before anything is painted
    // into it, and left as it is.
    const std::string sparse = disk.path + "/sparse.vram";
    { std::ofstream(sparse, std::ios::binary); }
    std::filesystem::resize_file(sparse, 524288);
    o = run_program(SHADINK_BIN, args_for(dir, sparse, dir / "pen.txt"), dir);
    EXPECT_EQ(o.status, 69);
    EXPECT_NE(o.err.find("shadink: " + sparse + ": No space left on device"), std::string::npos)
        << o.err;
    EXPECT_EQ(std::filesystem::file_size(sparse), 524288u);
    EXPECT_FALSE(std::filesystem::exists(sparse + ".under"));
}

std::string pen_line(int x, int y) {
    return "pen " + std::to_string((x * 5 + 2) * 3 + 320) + " " +
           std::to_string((y * 5 + 2) * 3 + 840) + " -60 0\n";
}

// The file cut short by another program while the run goes on, the graphics
// memory or the overlay file beside it: the next pixel drawn (and recorded)
// ends the run in order, with one line naming the file.
TEST(VramDisk, FileCutShortDuringTheRunEndsItWithOneLine) {
    for (const char* cut_name : {"g.vram", "g.vram.under"}) {
        SCOPED_TRACE(cut_name);
        TempDir dir;
        const std::string vram = dir / "g.vram", cut = dir / cut_name;
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        int out = open((dir / ".out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        int err = open((dir / ".err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        pid_t pid = start_program(SHADINK_BIN, args_for(dir, vram, "-"), clean_environment(dir),
                                  ends[0], out, err);
        close(ends[0]);
        close(out);
        close(err);
        const std::string first = "model ud\n" + pen_line(100, 100);
        ASSERT_EQ(write(ends[1], first.data(), first.size()), ssize_t(first.size()));
        wait_until_waiting(pid, ends[1]);
        ASSERT_EQ(truncate(cut.c_str(), 0), 0);
        const std::string next = pen_line(200, 150);
        ASSERT_EQ(write(ends[1], next.data(), next.size()), ssize_t(next.size()));
        int status = 0;
        for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; ++i) poll(nullptr, 0, 20);
        close(ends[1]);
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the run did not end";
        }
        EXPECT_EQ(exit_code(status), 74);
        const std::string said = read_whole_file(dir / ".err");
        EXPECT_EQ(said, "shadink: " + cut +
                            ": cut short or out of disk space while in use; the run ends, what "
                            "was painted since is lost\n");
        EXPECT_FALSE(std::filesystem::exists(vram + ".under"));
    }
}

} // namespace
