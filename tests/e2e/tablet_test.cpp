// The tablet seen from outside: the program on the virtual tablet with pen
// scripts, and on a real device played by the test over a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <termios.h>

#include "process.h"

namespace {

const char no_tablet_utf8[] = "ﾀﾌﾞﾚｯﾄとお話しできないのぉ.. ｼｸｼｸ\n";
const char unknown_tablet_utf8[] = "UD-???､SD-???､ArtPadじゃないのぉ.. ｼｸｼｸ\n";

const std::string common = "IT2\nSR\nAL1\nIN0\nOC1\nPH1\n";
const std::string stop = "PO\n\x13";
const std::string query = "~#~#";

std::vector<std::string> base_args(const TempDir& dir) {
    return {"--display=none", "--vram=" + (dir / "g.vram"), "--settings-dir=" + (dir / "s")};
}

std::string write_script(const TempDir& dir, const std::string& name, const std::string& text) {
    std::string path = dir / name;
    std::ofstream(path) << text;
    return path;
}

// The part of the output after the banner line.
std::string after_banner(const std::string& out) {
    size_t end = out.find('\n');
    return end == std::string::npos ? "" : out.substr(end + 1);
}

const std::string stroke_script = "model ud\n"
                                  "away\n"
                                  "pen 3000 3000 -60 0\n"
                                  "pen 3000 3000 40 1\n"
                                  "pen 3300 3100 50 1\n"
                                  "pen 3600 3200 63 1\n"
                                  "pen 3600 3200 -60 0\n"
                                  "away\n";

TEST(TabletRun, SilentTabletEndsWithFiveAndItsMessage) {
    TempDir dir;
    std::string script = write_script(dir, "s.pen", "pen 1 1 0 1\n");
    Outcome o = run_program(
        SHADINK_BIN, with(base_args(dir), {"--tablet=virtual:silent", "--pen-script=" + script}),
        dir);
    EXPECT_EQ(o.status, 5);
    EXPECT_EQ(after_banner(o.out), no_tablet_utf8);
    EXPECT_EQ(o.err, "");
}

TEST(TabletRun, ForeignTabletEndsWithSixAndItsMessage) {
    TempDir dir;
    std::string script = write_script(dir, "s.pen", "");
    Outcome o = run_program(
        SHADINK_BIN, with(base_args(dir), {"--tablet=virtual:foreign", "--pen-script=" + script}),
        dir);
    EXPECT_EQ(o.status, 6);
    EXPECT_EQ(after_banner(o.out), unknown_tablet_utf8);
}

TEST(TabletRun, ForcedModelTakesTheForeignTablet) {
    TempDir dir;
    std::string script = write_script(dir, "s.pen", stroke_script.substr(9));
    Outcome o = run_program(
        SHADINK_BIN,
        with(base_args(dir), {"--tablet=virtual:foreign", "--pen-script=" + script, "/UD"}), dir);
    EXPECT_EQ(o.status, 100);
}

TEST(TabletRun, ScriptUsedUpLeavesWithHundredForEveryModel) {
    for (const char* model : {"ud", "sd", "artpad", "slow"}) {
        SCOPED_TRACE(model);
        TempDir dir;
        std::string script = write_script(dir, "s.pen", stroke_script.substr(9));
        Outcome o = run_program(SHADINK_BIN,
                                with(base_args(dir), {std::string("--tablet=virtual:") + model,
                                                      "--pen-script=" + script}),
                                dir);
        EXPECT_EQ(o.status, 100);
        EXPECT_EQ(after_banner(o.out), "");
        EXPECT_EQ(o.err, "");
    }
}

// A hand-written script that holds ESC to end the run and lets it go lines
// later: the exit's wait for the release polls the keyboard alone, so the
// script plays on to its key line there instead of holding the exit for ever.
TEST(TabletRun, ScriptThatLetsGoOfEscAfterTheRunEndsLeavesWithHundred) {
    TempDir dir;
    std::string script = write_script(dir, "s.pen",
                                      stroke_script.substr(9) + "key ESC down\n"
                                                                "pen 5100 4000 -60 0\n"
                                                                "key ESC up\n");
    Background program(with(base_args(dir), {"--pen-script=" + script}), dir);
    EXPECT_EQ(program.wait_for_end(20), 100);
    EXPECT_EQ(after_banner(read_whole_file(dir / ".out")), "");
    EXPECT_EQ(read_whole_file(dir / ".err"), "");
}

TEST(TabletRun, ScriptFromStandardInput) {
    TempDir dir;
    Outcome o = run_program(SHADINK_BIN, with(base_args(dir), {"--pen-script=-"}), dir);
    EXPECT_EQ(o.status, 100); // an empty script, used up at once
}

TEST(TabletRun, ScriptNamesItsModelWhenTheTabletOptionDoesNot) {
    TempDir dir;
    std::string script = write_script(dir, "s.pen", "model silent\naway\n");
    Outcome o = run_program(SHADINK_BIN, with(base_args(dir), {"--pen-script=" + script}), dir);
    EXPECT_EQ(o.status, 5);
    o = run_program(SHADINK_BIN,
                    with(base_args(dir), {"--tablet=virtual:ud", "--pen-script=" + script}), dir);
    EXPECT_EQ(o.status, 64);
    EXPECT_EQ(o.err,
              "shadink: " + script + ": the script is for model silent, but --tablet=virtual:ud\n");
}

TEST(TabletRun, BadScriptLineStopsTheRunBeforeItStarts) {
    TempDir dir;
    std::string script = write_script(dir, "bad.pen", "away\n\npen 1 2 300 0\n");
    Outcome o = run_program(SHADINK_BIN, with(base_args(dir), {"--pen-script=" + script}), dir);
    EXPECT_EQ(o.status, 64);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "shadink: " + script + ":3: pen: S '300' is not -64..63\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "g.vram"));
}

TEST(TabletRun, TabletThatCannotBeOpenedIsAHostFailure) {
    TempDir dir;
    Outcome o =
        run_program(SHADINK_BIN, with(base_args(dir), {"--tablet=" + (dir / "ttyNone")}), dir);
    EXPECT_EQ(o.status, 69);
    EXPECT_EQ(o.err, "shadink: " + (dir / "ttyNone") + ": No such file or directory\n");
    std::string plain = write_script(dir, "plain", "");
    o = run_program(SHADINK_BIN, with(base_args(dir), {"--tablet=" + plain}), dir);
    EXPECT_EQ(o.status, 69);
    EXPECT_EQ(o.err.rfind("shadink: " + plain + ": not a serial device", 0), 0u) << o.err;
    o = run_program(SHADINK_BIN, with(base_args(dir), {"--tablet=virtual:wacom"}), dir);
    EXPECT_EQ(o.status, 64);
    o = run_program(SHADINK_BIN, with(base_args(dir), {"--pen-script=" + (dir / "none.pen")}), dir);
    EXPECT_EQ(o.status, 69);
    o = run_program(SHADINK_BIN,
                    with(base_args(dir), {"--tablet=" + plain, "--pen-script=" + plain}), dir);
    EXPECT_EQ(o.status, 64);
}

// A recorded run replays to the same picture, and the recording reads back as
// the same pen script.
TEST(TabletRun, RecordingReplaysToTheSamePicture) {
    TempDir dir;
    std::string script = write_script(dir, "s.pen",
                                      stroke_script + "key INS down\npen 4000 3000 63 1\n"
                                                      "key INS up\npen 4000 3000 -60 0\n");
    Outcome o = run_program(
        SHADINK_BIN,
        with(base_args(dir), {"--pen-script=" + script, "--record=" + (dir / "rec.pen")}), dir);
    ASSERT_EQ(o.status, 100) << o.err;
    std::string recorded = read_whole_file(dir / "rec.pen");
    EXPECT_NE(recorded.find("model ud\naway\npen 3000 3000 -60 0\npen 3000 3000 40 1\n"),
              std::string::npos)
        << recorded;
    EXPECT_NE(recorded.find("key INS down\npen 4000 3000 63 1\nkey INS up\n"), std::string::npos)
        << recorded;

    TempDir again;
    o = run_program(SHADINK_BIN, with(base_args(again), {"--pen-script=" + (dir / "rec.pen")}),
                    again);
    ASSERT_EQ(o.status, 100) << o.err;
    EXPECT_EQ(read_whole_file(again / "g.vram"), read_whole_file(dir / "g.vram"));
}

// Reads from the far end of the line until `count` bytes came or the time is up.
std::string read_line_bytes(int fd, size_t count, int seconds = 20) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[256];
        ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
        if (n > 0) got.append(buffer, size_t(n));
    }
    return got;
}

void write_all(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

struct Pty {
    int master = -1, slave = -1;
    std::string name;
    termios system = {}; // the settings the system left on the line
    Pty() {
        char path[256];
        if (openpty(&master, &slave, path, nullptr, nullptr) != 0) return;
        name = path;
        tcgetattr(slave, &system);
        // An ordinary terminal at 1200 baud, 7 bits, even parity, two stop bits.
        cfsetispeed(&system, B1200);
        cfsetospeed(&system, B1200);
        system.c_cflag =
            (system.c_cflag & ~tcflag_t(CSIZE | PARODD | CSTOPB)) | CS7 | PARENB | CSTOPB;
        system.c_lflag |= ICANON | ECHO | ISIG;
        system.c_oflag |= OPOST | ONLCR;
        tcsetattr(slave, TCSANOW, &system);
        tcgetattr(slave, &system);
    }
    termios now() const {
        termios t = {};
        tcgetattr(slave, &t);
        return t;
    }
    ~Pty() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
};

// A UD-0608-R answers the query on the line: the program sends it its
// configuration.
void answer_as_ud(const Pty& pty) {
    write_all(pty.master, "~#UD-0608-R00 V1.4-1\r");
    std::string configuration = "#" + common + "\x11" + "IT0\nAL2\n";
    EXPECT_EQ(read_line_bytes(pty.master, configuration.size()), configuration);
}

void expect_raw(const termios& t) {
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP));
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
}

// The whole conversation with a real tablet that answers only at 9600 8N1:
// the first attempt at the line's own settings, the second at 9600 8N1, the
// configuration, and at exit the stop, restore and start texts and the line's
// settings put back.
TEST(TabletDevice, SecondAttemptAt9600AndEveryByteAtStartAndExit) {
    Pty pty;
    ASSERT_GE(pty.master, 0) << "no pseudo-terminal";
    TempDir dir;
    Background program(with(base_args(dir), {"--tablet=" + pty.name}), dir);

    EXPECT_EQ(read_line_bytes(pty.master, (stop + query).size()), stop + query);
    termios first = pty.now();
    EXPECT_EQ(cfgetospeed(&first), speed_t(B1200));
    // (A pseudo-terminal keeps no character format of its own: CS8 stays.)
    EXPECT_EQ(first.c_cflag & (CSIZE | PARENB | CSTOPB),
              pty.system.c_cflag & (CSIZE | PARENB | CSTOPB));
    expect_raw(first);

    // No answer: the port is opened again at 9600 8N1.
    EXPECT_EQ(read_line_bytes(pty.master, (stop + query).size()), stop + query);
    termios second = pty.now();
    EXPECT_EQ(cfgetospeed(&second), speed_t(B9600));
    EXPECT_EQ(cfgetispeed(&second), speed_t(B9600));
    EXPECT_EQ(second.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
    expect_raw(second);
    answer_as_ud(pty);

    // A stroke, a byte out of step, a report cut short: the run goes on.
    write_all(pty.master, std::string("\xC0\x27\x08\x08\x1F\x20\x3F", 7) + "\x05" +
                              std::string("\xC0\x27\x08", 3) +
                              std::string("\xC0\x27\x08\x00\x1F\x20\x40", 7));
    poll(nullptr, 0, 300);
    kill(program.pid, SIGINT); // ESC held, then let go

    std::string tail = stop + "NR94\n" + common + "\x11";
    EXPECT_EQ(read_line_bytes(pty.master, tail.size()), tail);
    EXPECT_EQ(program.wait_for_end(20), 100);
    EXPECT_EQ(read_line_bytes(pty.master, 1, 0), "") << "nothing after the start texts";

    termios after = pty.now();
    EXPECT_EQ(cfgetospeed(&after), speed_t(B1200));
    EXPECT_EQ(after.c_cflag, pty.system.c_cflag);
    EXPECT_EQ(after.c_lflag, pty.system.c_lflag);
    EXPECT_EQ(after.c_iflag, pty.system.c_iflag);
    EXPECT_EQ(after.c_oflag, pty.system.c_oflag);
}

TEST(TabletDevice, AnswerToTheFirstAttemptKeepsTheLinesSettings) {
    Pty pty;
    ASSERT_GE(pty.master, 0) << "no pseudo-terminal";
    TempDir dir;
    Background program(with(base_args(dir), {"--tablet=" + pty.name}), dir);
    EXPECT_EQ(read_line_bytes(pty.master, (stop + query).size()), stop + query);
    write_all(pty.master, "~#SD-510C V1.2-0\r");
    std::string configuration = "SC10240,7680\nAS1\n" + common + "\x11" + "IT0\n";
    EXPECT_EQ(read_line_bytes(pty.master, configuration.size()), configuration);
    termios during = pty.now();
    EXPECT_EQ(cfgetospeed(&during), speed_t(B1200));
    kill(program.pid, SIGTERM);
    std::string tail = stop + "SC680,442\n" + common + "\x11";
    EXPECT_EQ(read_line_bytes(pty.master, tail.size()), tail);
    EXPECT_EQ(program.wait_for_end(20), 100);
}

// Every signal that asks the run to end (a closed terminal among them) leaves
// through the shutdown: the tablet gets its stop, restore and start texts, and
// a second signal while it leaves does not cut that short.
TEST(TabletDevice, StopSignalsLeaveInOrderEvenWhenRepeatedWhileLeaving) {
    for (int signal : {SIGHUP, SIGQUIT, SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        Pty pty;
        ASSERT_GE(pty.master, 0) << "no pseudo-terminal";
        TempDir dir;
        Background program(with(base_args(dir), {"--tablet=" + pty.name}), dir);
        EXPECT_EQ(read_line_bytes(pty.master, (stop + query).size()), stop + query);
        answer_as_ud(pty);
        kill(program.pid, signal);
        EXPECT_EQ(read_line_bytes(pty.master, stop.size()), stop);
        kill(program.pid, signal);
        std::string rest = "NR94\n" + common + "\x11";
        EXPECT_EQ(read_line_bytes(pty.master, rest.size()), rest);
        EXPECT_EQ(program.wait_for_end(20), 100);
        EXPECT_EQ(std::filesystem::file_size(dir / "g.vram"), 524288u);
        termios after = pty.now();
        EXPECT_EQ(after.c_lflag, pty.system.c_lflag);
    }
}

// A device that never answers: two attempts, the second at 9600 8N1, then the
// stop and start texts with no restore text between them, status 5 with its
// message, and the line's own settings back.
TEST(TabletDevice, SilentDeviceGetsEveryByteOfBothAttemptsAndTheExit) {
    Pty pty;
    ASSERT_GE(pty.master, 0) << "no pseudo-terminal";
    TempDir dir;
    Background program(with(base_args(dir), {"--tablet=" + pty.name}), dir);
    std::string all = stop + query + stop + query + stop + common + "\x11";
    EXPECT_EQ(read_line_bytes(pty.master, all.size()), all);
    EXPECT_EQ(program.wait_for_end(20), 5);
    EXPECT_EQ(read_line_bytes(pty.master, 1, 0), "");
    EXPECT_EQ(after_banner(read_whole_file(dir / ".out")), no_tablet_utf8);
    termios after = pty.now();
    EXPECT_EQ(cfgetospeed(&after), speed_t(B1200));
    EXPECT_EQ(after.c_cflag, pty.system.c_cflag);
    EXPECT_EQ(after.c_lflag, pty.system.c_lflag);
}

// A device that answers as no known model: one attempt, the stop and start
// texts at exit, status 6 with its message.
TEST(TabletDevice, ForeignDeviceEndsWithSixAfterTheExitTexts) {
    Pty pty;
    ASSERT_GE(pty.master, 0) << "no pseudo-terminal";
    TempDir dir;
    Background program(with(base_args(dir), {"--tablet=" + pty.name}), dir);
    EXPECT_EQ(read_line_bytes(pty.master, (stop + query).size()), stop + query);
    write_all(pty.master, "~#ZZ-0000 V0.0\r");
    std::string tail = stop + common + "\x11";
    EXPECT_EQ(read_line_bytes(pty.master, tail.size()), tail);
    EXPECT_EQ(program.wait_for_end(20), 6);
    EXPECT_EQ(read_line_bytes(pty.master, 1, 0), "");
    EXPECT_EQ(after_banner(read_whole_file(dir / ".out")), unknown_tablet_utf8);
}

// The far end goes away in the middle of the run: the program goes on and
// still leaves in order.
TEST(TabletDevice, VanishedDeviceDoesNotHangTheRun) {
    Pty pty;
    ASSERT_GE(pty.master, 0) << "no pseudo-terminal";
    TempDir dir;
    Background program(with(base_args(dir), {"--tablet=" + pty.name}), dir);
    EXPECT_EQ(read_line_bytes(pty.master, (stop + query).size()), stop + query);
    answer_as_ud(pty);
    close(pty.master);
    close(pty.slave);
    pty.master = pty.slave = -1;
    poll(nullptr, 0, 200);
    kill(program.pid, SIGINT);
    EXPECT_EQ(program.wait_for_end(20), 100);
}

} // namespace
