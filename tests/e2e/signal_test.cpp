#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "process.h"

namespace {

// Starts the program with its standard output on a pipe and waits until the
// banner is out: from then on the program has its signal handlers. The pipe is
// left open, so the rest of what it says can be read.
pid_t start_and_wait_for_banner(const std::vector<std::string>& args, const TempDir& dir,
                                int& output) {
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    // A window, where one is asked for, on SDL's display-less driver.
    std::vector<std::string> env = clean_environment(dir);
    env.push_back("SDL_VIDEODRIVER=dummy");
    pid_t pid = start_program(SHADINK_BIN, args, env, null, pipe_ends[1], null);
    close(null);
    close(pipe_ends[1]);
    char c = 0;
    while (read(pipe_ends[0], &c, 1) == 1 && c != '\n') {
    }
    output = pipe_ends[0];
    return pid;
}

TEST(Signals, TermLeavesThroughTheProgramsOwnShutdown) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        for (const char* display : {"--display=none", "--display=window"}) {
            SCOPED_TRACE(std::to_string(signal) + display);
            TempDir dir;
            int output = -1;
            pid_t pid = start_and_wait_for_banner({display, "--tablet=virtual:ud",
                                                   "--vram=" + (dir / "g.vram"),
                                                   "--settings-dir=" + (dir / "s")},
                                                  dir, output);
            ASSERT_GT(pid, 0);
            kill(pid, signal);
            char rest[256];
            while (read(output, rest, sizeof rest) > 0) {
            }
            close(output);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            // Not killed: ESC was held, the run ended and shutdown ran. Whether the
            // signal came during identification (5) or in the run (100), nothing
            // was saved and the picture is kept.
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_TRUE(WEXITSTATUS(status) == 100 || WEXITSTATUS(status) == 5)
                << WEXITSTATUS(status);
            EXPECT_FALSE(std::filesystem::exists(dir / "s/SHADINK.PRM"));
            EXPECT_EQ(std::filesystem::file_size(dir / "g.vram"), 524288u);
        }
}

} // namespace
