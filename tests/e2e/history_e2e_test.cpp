// Undo and redo through the program itself: script lines against the picture
// of a script without the undone strokes, a recording of them replayed, runs
// killed at random moments and then undone back to the start, a picture
// changed between runs, histories that are damaged, cut short or another
// file's, a history moved into another room, and what shadink-vram says of
// them.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/wait.h>

#include "linux/history_journal.h"
#include "process.h"

namespace {

constexpr size_t vram_size = 524288;

// Pen lines for the UD-0608R at screen pixels; pressure 63 full, -60 none.
struct Lines {
    std::string text = "model ud\n";
    Lines& pen(int x, int y, int pressure, int buttons) {
        text += "pen " + std::to_string((x * 5 + 2) * 3 + 320) + " " +
                std::to_string((y * 5 + 2) * 3 + 840) + " " + std::to_string(pressure) + " " +
                std::to_string(buttons) + "\n";
        return *this;
    }
    Lines& up(int x, int y) { return pen(x, y, -60, 0); }
    Lines& tip(int x, int y) { return pen(x, y, 63, 1); }
    Lines& side(int x, int y) { return pen(x, y, -60, 2); }
    Lines& line(const std::string& l) {
        text += l + "\n";
        return *this;
    }
    // A stroke along row y from x0 to x1 in steps.
    Lines& stroke(int y, int x0, int x1, int steps = 4) {
        up(x0, y).up(x0, y).tip(x0, y);
        for (int i = 1; i <= steps; ++i) tip(x0 + (x1 - x0) * i / steps, y + (i % 2) * 3);
        return up(x1, y + (steps % 2) * 3);
    }
    // The screen menu from the panel at its start place, the left-right
    // mirror, and the menu closed with the side switch.
    Lines& mirror() {
        up(329, 222).tip(329, 222).up(329, 222).up(329, 215).tip(329, 215);
        for (int i = 0; i < 3; ++i) up(329, 215);
        side(329, 215);
        for (int i = 0; i < 4; ++i) up(329, 215);
        return up(20, 390);
    }
};

struct Files {
    TempDir dir;
    std::string vram() const { return dir / "g.vram"; }
    std::string history() const { return vram() + ".history"; }
    std::vector<std::string> args(const std::string& script,
                                  std::vector<std::string> more = {}) const {
        return with({"--display=none", "--tablet=virtual:ud", "--pen-script=" + script,
                     "--vram=" + vram(), "--settings-dir=" + (dir / "s")},
                    more);
    }
    // Levels that differ from pixel to pixel on both pages, tails too.
    void write_noise(uint32_t seed = 4242) const {
        std::string bytes(vram_size, '\0');
        uint32_t v = seed;
        for (char& b : bytes) {
            v = v * 1103515245u + 12345u;
            b = char(v >> 16);
        }
        std::ofstream(vram(), std::ios::binary) << bytes;
    }
    std::string pages() const { return read_whole_file(vram()); }
    Outcome play(const Lines& lines, std::vector<std::string> more = {}) const {
        std::ofstream(dir / "pen.txt") << lines.text;
        return run_program(SHADINK_BIN, args(dir / "pen.txt", more), dir);
    }
};

// The pages a script leaves, started on the noise, with no history.
std::string pages_after(const Lines& lines) {
    Files f;
    f.write_noise();
    Outcome o = f.play(lines, {"--history=0"});
    EXPECT_EQ(o.status, 100) << o.err;
    EXPECT_FALSE(std::filesystem::exists(f.history()));
    return f.pages();
}

// Undos in batches the program takes at rest, each batch before a hover.
Lines& undo_all(Lines& l, int count) {
    for (int i = 0; i < count; ++i) {
        l.line("undo");
        if (i % 32 == 31) l.up(20, 390);
    }
    return l.up(20, 390).up(21, 390);
}

TEST(History, ScriptUndoAndRedoLinesGiveThePictureOfTheStepsLeft) {
    struct Case {
        const char* what;
        Lines with_undos, without;
    };
    std::vector<Case> cases;
    {
        Case c{"three strokes, undo twice, redo once", {}, {}};
        c.with_undos.stroke(100, 100, 300).stroke(150, 100, 300).stroke(200, 100, 300);
        c.with_undos.line("undo").line("undo").line("redo").up(20, 390);
        c.without.stroke(100, 100, 300).stroke(150, 100, 300).up(20, 390);
        cases.push_back(c);
    }
    {
        Case c{"a new stroke after an undo drops the redo", {}, {}};
        c.with_undos.stroke(100, 100, 300).stroke(150, 100, 300).line("undo").up(20, 390);
        c.with_undos.stroke(250, 50, 500).line("redo").up(20, 390);
        c.without.stroke(100, 100, 300).stroke(250, 50, 500).up(20, 390);
        cases.push_back(c);
    }
    {
        Case c{"a whole-screen operation undone, a stroke redone", {}, {}};
        c.with_undos.stroke(100, 100, 300).mirror().stroke(300, 400, 600);
        c.with_undos.line("undo").line("undo").line("redo").up(20, 390);
        c.without.stroke(100, 100, 300).mirror().up(20, 390);
        cases.push_back(c);
    }
    {
        Case c{"an undo asked mid-stroke happens once it is lifted", {}, {}};
        c.with_undos.stroke(100, 100, 300);
        c.with_undos.up(50, 200).tip(50, 200).line("undo").tip(200, 210).up(200, 210).up(20, 390);
        c.without.stroke(100, 100, 300).up(20, 390);
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Files f;
        f.write_noise();
        Outcome o = f.play(c.with_undos, {"--record=" + (f.dir / "rec.pen")});
        EXPECT_EQ(o.status, 100) << o.err;
        EXPECT_TRUE(f.pages() == pages_after(c.without));
        // The recording holds the lines and replays to the same picture.
        const std::string recording = read_whole_file(f.dir / "rec.pen");
        EXPECT_NE(recording.find("\nundo\n"), std::string::npos);
        Files again;
        again.write_noise();
        Outcome r = run_program(SHADINK_BIN, again.args(f.dir / "rec.pen"), again.dir);
        EXPECT_EQ(r.status, 100) << r.err;
        EXPECT_TRUE(again.pages() == f.pages());
    }
}

// A long session killed at random moments; the next run takes what the killed
// one left as a step, and undoing everything gives the first picture back,
// byte for byte on both pages.
TEST(History, AKilledRunStillUndoesBackToTheStart) {
    Lines session;
    for (int r = 0; r < 120; ++r) {
        session.stroke(10 + (r * 37) % 380, 20 + r % 50, 600 - r % 70, 8);
        if (r % 20 == 5) session.mirror();
        if (r % 7 == 3) session.line("undo").up(20, 390);
        if (r % 11 == 4) session.line("redo").up(20, 390);
    }
    Files whole;
    whole.write_noise();
    Outcome all = whole.play(session);
    ASSERT_EQ(all.status, 100) << all.err;
    // Cut points on line ends, so a kill is placed by how far the run has
    // played rather than by how long it has taken.
    std::vector<size_t> ends;
    for (size_t at = session.text.find('\n'); at != std::string::npos;
         at = session.text.find('\n', at + 1))
        ends.push_back(at + 1);
    std::mt19937 rng(19);
    int changed = 0, killed = 0;
    for (int kill_at = 0; kill_at < 8; ++kill_at) {
        Files f;
        f.write_noise();
        const std::string first = f.pages();
        // Past the start-up and some painting, played to a rest; then a few
        // lines more, and the kill lands while the run plays them.
        const size_t at = ends.size() / 4 + rng() % (ends.size() / 2);
        const size_t played = ends[at], cut = ends[at + 1 + rng() % 40];
        SCOPED_TRACE(testing::Message() << "killed after " << played << " and " << cut
                                        << " bytes of " << session.text.size());
        {
            int feed[2];
            ASSERT_EQ(pipe2(feed, O_CLOEXEC), 0);
            int null = open("/dev/null", O_RDWR | O_CLOEXEC);
            pid_t pid = start_program(SHADINK_BIN, f.args("-"), clean_environment(f.dir), feed[0],
                                      null, null);
            close(null);
            close(feed[0]);
            ASSERT_EQ(write(feed[1], session.text.data(), played), ssize_t(played));
            wait_until_waiting(pid, feed[1]);
            ASSERT_EQ(write(feed[1], session.text.data() + played, cut - played),
                      ssize_t(cut - played));
            kill(pid, SIGKILL);
            int wstatus = 0;
            waitpid(pid, &wstatus, 0);
            close(feed[1]);
            // The writer holds the pipe open: the run cannot have ended by
            // itself.
            killed += exit_code(wstatus) == 128 + SIGKILL;
        }
        changed += f.pages() != first;
        Lines back;
        undo_all(back, 400);
        Outcome o = f.play(back);
        EXPECT_EQ(o.status, 100) << o.err;
        EXPECT_EQ(o.err.find("set aside"), std::string::npos) << o.err;
        EXPECT_TRUE(f.pages() == first);
    }
    EXPECT_GE(killed, 4) << "most runs are killed before they end";
    EXPECT_GE(changed, 2) << "kills come after some painting";
}

// A picture changed between runs (an import) is one step of the next run.
TEST(History, APictureChangedBetweenRunsIsAStep) {
    Files f;
    f.write_noise();
    Lines paint;
    paint.stroke(100, 100, 300).up(20, 390);
    ASSERT_EQ(f.play(paint).status, 100);
    const std::string painted = f.pages();
    {
        std::fstream file(f.vram(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(300000);
        file << std::string(5000, '\x20');
    }
    Lines one_undo;
    one_undo.up(20, 390).line("undo").up(20, 390).up(21, 390);
    ASSERT_EQ(f.play(one_undo).status, 100);
    EXPECT_TRUE(f.pages() == painted);
    Outcome said = run_program(SHADINK_VRAM_BIN, {"history", "--vram", f.vram()}, f.dir);
    EXPECT_EQ(said.status, 0) << said.err;
    EXPECT_NE(said.out.find("2 steps, 1 to undo, 1 to redo"), std::string::npos) << said.out;
    Outcome cleared =
        run_program(SHADINK_VRAM_BIN, {"history", "--clear", "--vram", f.vram()}, f.dir);
    EXPECT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_FALSE(std::filesystem::exists(f.history()));
    ASSERT_EQ(f.play(one_undo).status, 100);
    EXPECT_TRUE(f.pages() == painted) << "nothing left to undo";
}

// A power cut after the journal was made durable, before the history was
// written in place: the next run and shadink-vram both find the journal's
// state, a reader without touching the files.
TEST(History, AJournalLeftWholeIsWhatTheNextRunAndTheReadersFind) {
    Files f;
    f.write_noise();
    const std::string first = f.pages();
    Lines one, two;
    one.stroke(100, 100, 300).up(20, 390);
    two.stroke(200, 100, 300).stroke(300, 100, 300).up(20, 390);
    ASSERT_EQ(f.play(one).status, 100);
    const std::string before = read_whole_file(f.history());
    ASSERT_EQ(f.play(two).status, 100);
    const std::string after = read_whole_file(f.history());
    ASSERT_EQ(before.size(), after.size());
    // The journal of a batch that takes the history from before to after.
    HistoryHostWords words;
    std::memcpy(&words, before.data() + history_host_words_at, sizeof words);
    HistoryBatch batch;
    batch.clear();
    batch.number = words.batch + 1;
    for (size_t at = 0; at < after.size(); at += history_block_bytes) {
        const size_t n = std::min<size_t>(history_block_bytes, after.size() - at);
        if (before.compare(at, n, after, at, n) != 0)
            batch.add(at, reinterpret_cast<const uint8_t*>(after.data()) + at, n);
    }
    // The journal as it stood before it was marked done, the history before.
    struct FirstJournal : MemoryHistoryDisk {
        std::string written;
        bool write(HistoryFile file, uint64_t at, const uint8_t* bytes, size_t n) override {
            if (file == HistoryFile::journal && written.empty())
                written.assign(reinterpret_cast<const char*>(bytes), n);
            return MemoryHistoryDisk::write(file, at, bytes, n);
        }
    } disk;
    disk.store().assign(before.begin(), before.end());
    std::string reason;
    ASSERT_TRUE(history_write_batch(disk, batch, reason)) << reason;
    ASSERT_TRUE(disk.store() == std::vector<uint8_t>(after.begin(), after.end()));
    std::ofstream(f.history(), std::ios::binary) << before;
    std::ofstream(f.history() + ".journal", std::ios::binary) << disk.written;

    Outcome said = run_program(SHADINK_VRAM_BIN, {"history", "--vram", f.vram()}, f.dir);
    EXPECT_EQ(said.status, 0) << said.err;
    EXPECT_NE(said.out.find("3 steps, 3 to undo, 0 to redo"), std::string::npos) << said.out;
    EXPECT_TRUE(read_whole_file(f.history()) == before) << "a reader writes nothing";

    Lines back;
    undo_all(back, 3);
    Outcome o = f.play(back);
    EXPECT_EQ(o.status, 100) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(f.pages() == first);
    // The run's steps are the journal's three (not one and the picture's difference).
    said = run_program(SHADINK_VRAM_BIN, {"history", "--vram", f.vram()}, f.dir);
    EXPECT_NE(said.out.find("3 steps, 0 to undo, 3 to redo"), std::string::npos) << said.out;
}

// A history painted with one room, the program started with another: one line
// says it moved, and its steps still undo and redo to the earlier pictures.
TEST(History, AnotherRoomAskedForMovesTheHistoryIntoIt) {
    Files f;
    f.write_noise();
    Lines paint;
    paint.stroke(100, 100, 300).stroke(150, 100, 300).stroke(200, 100, 300).up(20, 390);
    Outcome o = f.play(paint, {"--history=1"});
    ASSERT_EQ(o.status, 100) << o.err;
    EXPECT_EQ(std::filesystem::file_size(f.history()), 4096u + 2 * 262144 + (1u << 20));
    Lines one, two;
    one.stroke(100, 100, 300).up(20, 390);
    two.stroke(100, 100, 300).stroke(150, 100, 300).up(20, 390);
    Lines undo_two;
    undo_two.up(20, 390).line("undo").line("undo").up(20, 390).up(21, 390);
    o = f.play(undo_two, {"--history=4"});
    EXPECT_EQ(o.status, 100) << o.err;
    EXPECT_EQ(o.err,
              "shadink: " + f.history() + ": history moved to a room of 4 MB (3 steps kept)\n");
    EXPECT_TRUE(f.pages() == pages_after(one));
    EXPECT_EQ(std::filesystem::file_size(f.history()), 4096u + 2 * 262144 + (4u << 20));
    Lines redo_one;
    redo_one.up(20, 390).line("redo").up(20, 390).up(21, 390);
    o = f.play(redo_one, {"--history=4"});
    EXPECT_EQ(o.status, 100) << o.err;
    EXPECT_EQ(o.err, "") << "moved once";
    EXPECT_TRUE(f.pages() == pages_after(two));
    Outcome said = run_program(SHADINK_VRAM_BIN, {"history", "--vram", f.vram()}, f.dir);
    EXPECT_NE(said.out.find("3 steps, 2 to undo, 1 to redo, in a room of 4 MB"), std::string::npos)
        << said.out;
}

// A history that cannot be trusted is set aside with one line; the run goes on
// with a fresh one and its undo finds nothing of the old steps.
TEST(History, AnUntrustedHistoryIsSetAside) {
    struct Case {
        const char* what;
        void (*spoil)(const Files& f);
        const char* note;
    };
    const Case cases[] = {
        {"cut short", [](const Files& f) { std::filesystem::resize_file(f.history(), 300000); },
         "is damaged"},
        {"a step's bytes changed",
         [](const Files& f) {
             std::fstream file(f.history(), std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(4096 + 2 * 262144 + 40);
             file << "garbage";
         },
         "is damaged"},
        {"another file's",
         [](const Files& f) {
             // The same bytes beside a copy of the picture: another inode.
             std::filesystem::copy_file(f.vram(), f.vram() + ".copy");
             std::filesystem::rename(f.vram() + ".copy", f.vram());
         },
         "belongs to another graphics memory file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Files f;
        f.write_noise();
        Lines paint;
        paint.stroke(100, 100, 300).stroke(200, 100, 300).up(20, 390);
        ASSERT_EQ(f.play(paint).status, 100);
        const std::string painted = f.pages();
        c.spoil(f);
        Lines one_undo;
        one_undo.up(20, 390).line("undo").up(20, 390).up(21, 390);
        Outcome o = f.play(one_undo);
        EXPECT_EQ(o.status, 100) << o.err;
        EXPECT_NE(o.err.find(std::string("g.vram.history: ") + c.note + "; set aside as "),
                  std::string::npos)
            << o.err;
        EXPECT_TRUE(std::filesystem::exists(f.history() + ".set-aside"));
        EXPECT_TRUE(f.pages() == painted);
        // The fresh history is trusted by the next run: no note.
        Outcome next = f.play(one_undo);
        EXPECT_EQ(next.err.find("set aside"), std::string::npos) << next.err;
    }
}

} // namespace
