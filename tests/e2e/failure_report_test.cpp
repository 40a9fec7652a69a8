// Every failure is reported as one: a recording that cannot be written, a
// settings file over the file size limit, an export onto a full disk; and no
// file by a settings name can hold the start up.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "process.h"

namespace fs = std::filesystem;

namespace {

std::string at(int x, int y) {
    return std::to_string((x * 5 + 2) * 3 + 320) + " " + std::to_string((y * 5 + 2) * 3 + 840);
}

// Through the panel's exit button (349, 222) and the dialog's door (346, 219):
// the run ends with 0 and saves its settings.
const std::string leave_through_the_dialog =
    "model ud\npen " + at(349, 222) + " -60 0\npen " + at(349, 222) + " 63 1\npen " + at(346, 219) +
    " -60 0\npen " + at(346, 219) + " 63 1\npen " + at(346, 219) + " -60 0\npen " + at(346, 219) +
    " -60 0\n";

// A long stroke across the picture, left with ESC when the script is used up.
std::string long_stroke(int reports) {
    std::string s = "model ud\npen " + at(20, 20) + " -60 0\n";
    for (int i = 0; i < reports; ++i) s += "pen " + at(20 + i % 600, 20 + i / 600) + " 40 1\n";
    return s + "pen " + at(20, 20) + " -60 0\naway\n";
}

std::vector<std::string> run_args(const TempDir& dir, const std::string& script) {
    std::string path = dir / "run.pen";
    std::ofstream(path) << script;
    return {"--display=none", "--pen-script=" + path, "--vram=" + (dir / "g.vram"),
            "--settings-dir=" + (dir / "s")};
}

TEST(FailureReport, RecordingThatCannotBeWrittenIsAFailureOfItsOwn) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    struct Case {
        std::string script;
        int status;
    } cases[] = {
        {long_stroke(3000), 74},        // a run that ended well (100) fails
        {leave_through_the_dialog, 74}, // as does one left through the dialog (0)
    };
    for (const Case& c : cases) {
        Outcome o =
            run_program(SHADINK_BIN, with(run_args(dir, c.script), {"--record=/dev/full"}), dir);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.err, "shadink: /dev/full: the recording stopped: No space left on device\n");
    }
    // A run that fails on its own keeps its own status.
    fs::remove(dir / "s/SHADINK.PRM");
    fs::create_directories(dir / "s/SHADINK.PRM");
    Outcome o = run_program(
        SHADINK_BIN, with(run_args(dir, leave_through_the_dialog), {"--record=/dev/full"}), dir);
    EXPECT_EQ(o.status, 7);
}

// The save meets a file size limit: it says so (7), keeps the old file and
// leaves no half-written one beside it.
TEST(FailureReport, SettingsSaveOverTheFileSizeLimitEndsWithSeven) {
    TempDir dir;
    Outcome first = run_program(SHADINK_BIN, run_args(dir, leave_through_the_dialog), dir);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string saved = read_whole_file(dir / "s/SHADINK.PRM");
    ASSERT_EQ(saved.size(), 93u);
    std::ofstream(dir / "s/SHADINK.PRM", std::ios::binary) << saved.substr(0, 92) << '\x01';
    const std::string old_file = read_whole_file(dir / "s/SHADINK.PRM");

    int out = open((dir / ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open((dir / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<std::string> env = clean_environment(dir);
    std::vector<std::string> args = run_args(dir, leave_through_the_dialog);
    int wstatus = 0;
    // ulimit -f 0 for the program alone, between its fork and its exec.
    pid_t pid = fork();
    if (pid == 0) {
        rlimit none = {0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv = {const_cast<char*>(SHADINK_BIN)};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(SHADINK_BIN, argv.data(), envp.data());
        _exit(127);
    }
    close(in);
    close(out);
    close(err);
    waitpid(pid, &wstatus, 0);
    EXPECT_EQ(exit_code(wstatus), 7) << "a status of 153 is the run killed by SIGXFSZ";
    EXPECT_EQ(read_whole_file(dir / "s/SHADINK.PRM"), old_file);
    EXPECT_FALSE(fs::exists(dir / "s/SHADINK.$$$"));
}

// A FIFO by the settings file's name is no settings file: the run starts on
// the built-in settings instead of waiting for a writer that never comes.
TEST(FailureReport, FifoNamedAsTheSettingsFileDoesNotHoldTheStartUp) {
    TempDir dir;
    fs::create_directories(dir / "s");
    ASSERT_EQ(mkfifo((dir / "s/SHADINK.PRM").c_str(), 0600), 0);
    Background run(run_args(dir, long_stroke(10)), dir);
    EXPECT_EQ(run.wait_for_end(60), 100);
    EXPECT_EQ(read_whole_file(dir / ".err"), "");
}

// Runs sh -c script in a mount namespace of its own with a tmpfs of size_kb
// kilobytes at dir/small, the programs' paths in SHADINK and SHADINK_VRAM.
// -1 when this process may not make one (not root, no namespaces).
int in_small_filesystem(const TempDir& dir, int size_kb, const std::string& script) {
    fs::create_directories(dir / "small");
    pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0) _exit(77);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        const std::string options = "size=" + std::to_string(size_kb) + "k";
        if (mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, options.c_str()) != 0) _exit(77);
        setenv("SHADINK", SHADINK_BIN, 1);
        setenv("SHADINK_VRAM", SHADINK_VRAM_BIN, 1);
        setenv("HOME", (dir / ".home").c_str(), 1);
        if (chdir(dir.path.c_str()) != 0) _exit(76);
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    int status = exit_code(wstatus);
    return status == 77 ? -1 : status;
}

// The export writes beside the old picture and renames: on a full disk the
// old picture stays whole and nothing is left behind.
TEST(FailureReport, ExportOntoAFullDiskKeepsTheOldPicture) {
    TempDir dir;
    ASSERT_EQ(run_program(SHADINK_BIN, run_args(dir, long_stroke(200)), dir).status, 100);
    ASSERT_EQ(run_program(SHADINK_VRAM_BIN,
                          {"export", "--vram=" + (dir / "g.vram"), dir / "old.png"}, dir)
                  .status,
              0);
    const int status = in_small_filesystem(
        dir, 256,
        "cp old.png small/out.png && cat /dev/zero > small/filler 2>/dev/null;"
        "\"$SHADINK_VRAM\" export --vram=g.vram small/out.png 2> export.err;"
        "echo $? > export.status; ls -A small > export.ls; cmp -s old.png small/out.png");
    if (status < 0) GTEST_SKIP() << "no tmpfs of our own here (needs root and mount namespaces)";
    EXPECT_EQ(status, 0) << "the old picture was changed";
    EXPECT_EQ(read_whole_file(dir / "export.status"), "69\n");
    EXPECT_EQ(read_whole_file(dir / "export.err"),
              "shadink-vram: small/out.png: No space left on device\n");
    EXPECT_EQ(read_whole_file(dir / "export.ls"), "filler\nout.png\n");
}

// A recording that runs out of room ends on a whole line: what it kept
// replays without a bad line.
TEST(FailureReport, RecordingOnAFullDiskKeepsWholeLines) {
    TempDir dir;
    std::ofstream(dir / "run.pen") << long_stroke(20000);
    const int status = in_small_filesystem(
        dir, 512,
        "cat /dev/zero > small/filler 2>/dev/null; truncate -s -40960 small/filler;"
        "\"$SHADINK\" --display=none --pen-script=run.pen --vram=g.vram --settings-dir=s"
        " --record=small/rec.pen > /dev/null 2> record.err; echo $? > record.status;"
        "cp small/rec.pen kept.pen");
    if (status < 0) GTEST_SKIP() << "no tmpfs of our own here (needs root and mount namespaces)";
    EXPECT_EQ(read_whole_file(dir / "record.status"), "74\n");
    EXPECT_EQ(read_whole_file(dir / "record.err"),
              "shadink: small/rec.pen: the recording stopped: No space left on device\n");
    const std::string kept = read_whole_file(dir / "kept.pen");
    ASSERT_GT(kept.size(), 1000u);
    EXPECT_LT(kept.size(), 60000u);
    EXPECT_EQ(kept.back(), '\n');
    Outcome replay = run_program(SHADINK_BIN,
                                 {"--display=none", "--pen-script=" + (dir / "kept.pen"),
                                  "--vram=" + (dir / "g2.vram"), "--settings-dir=" + (dir / "s2")},
                                 dir);
    EXPECT_EQ(replay.status, 100) << replay.err;
}

} // namespace
