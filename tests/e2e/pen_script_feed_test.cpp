// A pen script fed by another program: through a pipe on standard input or a
// FIFO, the run paints each line as it arrives, while the writer goes on.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "process.h"

namespace {

const std::string hover = "model ud\naway\npen 3000 3000 -60 0\n";
const std::string stroke = "pen 3000 3000 40 1\npen 3300 3100 50 1\npen 3600 3200 63 1\n"
                           "pen 3600 3200 -60 0\n";

std::vector<std::string> feed_args(const TempDir& dir, const std::string& script) {
    return {"--display=none", "--vram=" + (dir / "g.vram"), "--settings-dir=" + (dir / "s"),
            "--pen-script=" + script};
}

// Pixels of page 0 the stroke paints (it covers 148 of them), as the mapped
// file shows them while the run goes on; but_the_pen leaves out the corner
// where the stroke ends, under the cursor of a pen that stayed there.
int painted(const TempDir& dir, bool but_the_pen = false) {
    std::string vram = read_whole_file(dir / "g.vram");
    if (vram.size() < 256000) return 0;
    int count = 0;
    for (int y = 141; y <= 160; ++y)
        for (int x = 175; x <= 221; ++x)
            if (!but_the_pen || x < 214 || y < 153)
                count += uint8_t(vram[size_t(y) * 640 + x]) != 255;
    return count;
}

bool stroke_shows_within(const TempDir& dir, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (painted(dir) >= 140) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void write_all(int fd, const std::string& text) {
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
}

// The program reading its script from the pipe `feed` on standard input, its
// output into the directory's .out and .err; the pipe's reading end is closed
// here once the program holds it. The caller waits for the program.
pid_t start_fed_by(const TempDir& dir, const int feed[2]) {
    int out = open((dir / ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open((dir / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid =
        start_program(SHADINK_BIN, feed_args(dir, "-"), clean_environment(dir), feed[0], out, err);
    close(feed[0]);
    close(out);
    close(err);
    return pid;
}

TEST(PenScriptFeed, PipeOnStandardInputPaintsEachLineAsItArrives) {
    TempDir dir;
    int feed[2];
    ASSERT_EQ(pipe2(feed, O_CLOEXEC), 0);
    pid_t pid = start_fed_by(dir, feed);
    write_all(feed[1], hover);
    for (size_t at = 0; at < stroke.size(); at += 10) // in pieces, not on line ends
        write_all(feed[1], stroke.substr(at, 10));
    // The writer still holds the pipe open: only a script played as it comes
    // has painted by now.
    EXPECT_TRUE(stroke_shows_within(dir, 60)) << painted(dir) << " pixels painted";
    close(feed[1]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    EXPECT_EQ(exit_code(wstatus), 100); // a script used up ends as ESC held
    EXPECT_EQ(painted(dir), 148);
    EXPECT_EQ(read_whole_file(dir / ".err"), "");
}

// An undo line that comes after the pen went away is taken as soon as it is
// read, while the writer keeps the pipe open and sends nothing more: the run
// rests, with no report to wait for, and sleeps on. (The cursor stays drawn
// where the pen left it until the run ends.)
TEST(PenScriptFeed, AnUndoLineAfterThePenWentAwayIsTakenWhileTheWriterSendsNothingMore) {
    TempDir dir;
    int feed[2];
    ASSERT_EQ(pipe2(feed, O_CLOEXEC), 0);
    pid_t pid = start_fed_by(dir, feed);
    write_all(feed[1], hover + stroke + "away\n");
    EXPECT_TRUE(stroke_shows_within(dir, 60)) << painted(dir) << " pixels painted";
    write_all(feed[1], "undo\n");
    bool undone = false;
    for (int i = 0; i < 1000 && !undone; ++i) {
        undone = painted(dir, true) == 0;
        if (!undone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(undone) << painted(dir, true) << " pixels still painted";
    wait_until_waiting(pid, feed[1]);
    EXPECT_EQ(process_state(pid), 'S') << "asleep while the writer sends nothing";
    close(feed[1]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    EXPECT_EQ(exit_code(wstatus), 100);
    EXPECT_EQ(painted(dir), 0);
    EXPECT_EQ(read_whole_file(dir / ".err"), "");
}

TEST(PenScriptFeed, FifoPlaysWhatItsWriterSendsAndABadLineEndsTheRunWithItsLine) {
    TempDir dir;
    std::string fifo = dir / "feed.pen";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Background run(feed_args(dir, fifo), dir);
    // The program opens the FIFO without waiting for a writer; the writer
    // comes once it is there.
    int writer = -1;
    for (int tries = 0; tries < 3000 && writer < 0; ++tries) {
        writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(writer, 0) << "the program never opened the FIFO";
    fcntl(writer, F_SETFL, 0);
    write_all(writer, hover + stroke);
    EXPECT_TRUE(stroke_shows_within(dir, 60)) << painted(dir) << " pixels painted";
    write_all(writer, "pen 3600 3200 -60 0\nwhat\x1b[2J now\n");
    EXPECT_EQ(run.wait_for_end(60), 64);
    close(writer);
    EXPECT_EQ(read_whole_file(dir / ".err"),
              "shadink: " + fifo +
                  ":9: unknown item 'what\\x1b[2J' (model, pen, away, raw, key, "
                  "wait, undo, redo)\n");
    EXPECT_EQ(painted(dir), 148); // the run ended through its own shutdown
}

// A pipe that says nothing yet is waited on, for its model line, but a stop
// signal ends the wait: the run starts and leaves in order.
TEST(PenScriptFeed, StopSignalEndsTheWaitForAPipesFirstLine) {
    TempDir dir;
    int feed[2];
    ASSERT_EQ(pipe2(feed, O_CLOEXEC), 0);
    pid_t pid = start_fed_by(dir, feed);
    // Once the program catches the signal and sleeps on the empty pipe.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!catches(pid, SIGTERM) && std::chrono::steady_clock::now() < deadline)
        poll(nullptr, 0, 10);
    wait_until_waiting(pid, feed[1]);
    kill(pid, SIGTERM);
    int wstatus = 0;
    pid_t done = 0;
    for (int i = 0; i < 3000 && done == 0; ++i) {
        done = waitpid(pid, &wstatus, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
        ADD_FAILURE() << "still waiting for the pipe after the stop signal";
    } else {
        EXPECT_EQ(exit_code(wstatus), 100);
    }
    close(feed[1]);
}

} // namespace
