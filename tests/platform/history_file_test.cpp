// The history file's writer in a run, on real files: a change made while the
// last batch is fresh goes with the next one, which the writer comes for even
// while the program sleeps in a wait; the stop writes the last state; a disk
// that refuses the history leaves its journal to complete it, and one that
// refuses any write or sync of a batch stops the writer with one line while
// the run paints on; a history made with another room moves into the room
// asked for, and a journal of the old one never reaches the new, nor does a
// power cut at any moment of the move leave anything but the old history or
// the moved one.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <poll.h>
#include <random>
#include <set>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "linux/graphics_memory.h"
#include "linux/history_file.h"
#include "linux/history_journal.h"
#include "power_cut_disk.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"
#include "screen/history.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// A run's graphics memory file and its history, in a directory of their own.
struct HistoryWriter : testing::Test {
    fs::path dir;
    std::string vram_path;
    GraphicsMemoryFile vram;
    std::string reason, note;
    void SetUp() override {
        reset_all_state();
        dir = make_temp_dir("shadink-history-");
        vram_path = dir / "g.vram";
        ASSERT_TRUE(graphics_memory_create(vram_path, vram, reason)) << reason;
        attach_graphics_memory_file(vram);
        ASSERT_TRUE(history_file_open(vram_path, vram, 1, note)) << note;
        EXPECT_EQ(note, "");
        history_begin();
        history_file_changed(); // the first state goes at once
    }
    void TearDown() override {
        history_file_close();
        attach_graphics_memory_file(GraphicsMemoryFile{});
        graphics_memory_close(vram);
        fs::remove_all(dir);
    }
    // The history as the next run finds it: its host words and its steps.
    HistoryHostWords words_kept(uint32_t& steps) {
        std::vector<uint8_t> store;
        EXPECT_TRUE(history_file_read(history_file_path(vram_path), store, reason)) << reason;
        HistoryHostWords words = {};
        std::memcpy(&words, store.data() + history_host_words_at, sizeof words);
        steps = 0;
        uint32_t applied = 0;
        EXPECT_TRUE(history_read_steps(
            store.data(), store.size(),
            [](const HistoryStepView&, void* n) { ++*static_cast<uint32_t*>(n); }, &steps,
            applied));
        return words;
    }
};

TEST_F(HistoryWriter, AProgramAsleepInAWaitIsWokenForTheBatchAndTheStopWritesTheLast) {
    access_page().put_pixel(size_t(1000), uint8_t(~access_page().get_pixel(size_t(1000))));
    ASSERT_TRUE(history_take_step());
    history_file_changed(); // too soon after it: the writer asks for it later

    // At rest: a wait that nothing but the writer ends.
    int never[2];
    ASSERT_EQ(pipe(never), 0);
    pollfd wait = {never[0], POLLIN, 0};
    errno = 0;
    const int woke = poll(&wait, 1, 20000);
    EXPECT_EQ(woke, -1);
    EXPECT_EQ(errno, EINTR);
    close(never[0]);
    close(never[1]);
    history_file_poll(); // the batch handed over

    access_page().put_pixel(size_t(200000), uint8_t(~access_page().get_pixel(size_t(200000))));
    ASSERT_TRUE(history_take_step());
    history_file_changed();
    history_file_close();
    // Three batches: the first state, the one the wake brought, the stop's.
    uint32_t steps = 0;
    EXPECT_EQ(words_kept(steps).batch, 3u);
    EXPECT_EQ(steps, 2u);
}

// A run that leaves by exit() from somewhere else than its own shutdown (a
// library's, say) leaves at once, the writer's batch under way finished:
// nothing waits for a writer that waits on it. The alarm ends a run that
// would hang.
TEST_F(HistoryWriter, AnExitFromElsewhereLeavesAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            access_page().put_pixel(size_t(1000), uint8_t(~access_page().get_pixel(size_t(1000))));
            history_take_step();
            history_file_changed();
            alarm(20);
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
}

// The history cannot be written in place (a file size limit here): one line
// says so, and the journal, made durable first, still brings the next run
// every step.
TEST_F(HistoryWriter, AHistoryTheDiskRefusesIsCompletedFromItsJournal) {
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto no_file_size_signal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = before;
    limit.rlim_cur = history_fixed_bytes + 40000; // the room's first records only
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    for (int step = 0; step < 6; ++step) {
        for (uint32_t i = 0; i < 60 * 640; ++i)
            access_page().put_pixel(size_t(step * 40 * 640 + i), uint8_t(i * 31 + step * 7));
        ASSERT_TRUE(history_take_step());
    }
    testing::internal::CaptureStderr();
    history_file_close();
    const std::string said = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, no_file_size_signal);
    EXPECT_EQ(said, "shadink: " + history_file_path(vram_path) +
                        ": history: File too large; later steps are not kept after this run\n");
    uint32_t steps = 0;
    EXPECT_EQ(words_kept(steps).batch, 2u);
    EXPECT_EQ(steps, 6u);
}

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Both pages as the graphics memory holds them.
std::vector<uint8_t> pages() {
    std::vector<uint8_t> p(2 * page_bytes);
    std::memcpy(p.data(), frame_buffer.pages[0], page_bytes);
    std::memcpy(p.data() + page_bytes, frame_buffer.pages[1], page_bytes);
    return p;
}

// Step k changes rows of either page: 80 rows when large (some 52 KB of room).
void draw_step(int k, bool large) {
    select_access_page(uint8_t(k % 2));
    const uint32_t levels = (large ? 80 : 3) * 640;
    for (uint32_t i = 0; i < levels; ++i)
        access_page().put_pixel(size_t((k * 9000) % 200000 + i), uint8_t(i * 13 + k * 71 + 1));
    select_access_page(0);
}

// Six large steps, the last undone, the history closed: both pages before
// the first and after each (empty if a step was not taken).
std::vector<std::vector<uint8_t>> six_large_steps_one_undone() {
    std::vector<std::vector<uint8_t>> states{pages()};
    for (int k = 0; k < 6; ++k) {
        draw_step(k, true);
        if (!history_take_step()) return {};
        states.push_back(pages());
    }
    if (!history_undo()) return {};
    history_file_close();
    return states;
}

TEST_F(HistoryWriter, AHistoryMovesIntoTheRoomAskedAndAnOldJournalNeverReachesIt) {
    const std::string path = history_file_path(vram_path);
    std::vector<std::vector<uint8_t>> states = six_large_steps_one_undone();
    ASSERT_EQ(states.size(), 7u);
    const std::vector<uint8_t> old_history = file_bytes(path);
    const auto reopen = [&](uint32_t room_mb) {
        note.clear();
        EXPECT_TRUE(history_file_open(vram_path, vram, room_mb, note)) << note;
        history_begin();
    };
    // Off: the history is left as it is.
    reopen(0);
    EXPECT_TRUE(file_bytes(path) == old_history);
    // The journal of the old history's last batch as a cut can bring it
    // back: whole, not marked done.
    HistoryHostWords words;
    std::memcpy(&words, old_history.data() + history_host_words_at, sizeof words);
    struct FirstJournal : MemoryHistoryDisk {
        std::vector<uint8_t> written;
        bool write(HistoryFile file, uint64_t at, const uint8_t* bytes, size_t n) override {
            if (file == HistoryFile::journal && written.empty()) written.assign(bytes, bytes + n);
            return MemoryHistoryDisk::write(file, at, bytes, n);
        }
    } disk;
    disk.store() = old_history;
    HistoryBatch batch;
    batch.clear();
    batch.number = words.batch;
    for (size_t at = 0; at < 64 * history_block_bytes; at += history_block_bytes)
        batch.add(at, old_history.data() + at, history_block_bytes);
    ASSERT_TRUE(history_write_batch(disk, batch, reason)) << reason;

    // What a move cut off before left beside it.
    std::ofstream(path + ".moving") << "cut off";
    reopen(4);
    EXPECT_EQ(note, path + ": history moved to a room of 4 MB (6 steps kept)");
    EXPECT_EQ(history_undo_count(), 5u);
    EXPECT_EQ(history_redo_count(), 1u);
    history_file_close();
    EXPECT_EQ(fs::file_size(path), history_store_bytes(4u << 20));
    EXPECT_FALSE(fs::exists(path + ".moving"));
    std::ofstream(history_journal_path(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(disk.written.data()),
               std::streamsize(disk.written.size()));
    reopen(4);
    EXPECT_EQ(note, "") << "the old journal is not the new history's";
    for (int i = 5; i > 0; --i) {
        ASSERT_TRUE(history_undo());
        EXPECT_TRUE(pages() == states[size_t(i - 1)]) << "undone to " << i - 1;
    }
    EXPECT_FALSE(history_undo());
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(history_redo());
    EXPECT_TRUE(pages() == states[6]);
    // Into a room that holds only the newest three (each step some 52 KB):
    // the oldest go, the rest still undo exactly.
    for (int k = 6; k < 40; ++k) {
        draw_step(k, true);
        ASSERT_TRUE(history_take_step());
        states.push_back(pages());
    }
    uint32_t steps = 0;
    history_file_close();
    words_kept(steps);
    ASSERT_EQ(steps, 40u);
    reopen(1);
    const uint32_t kept = history_undo_count();
    EXPECT_EQ(note, path + ": history moved to a room of 1 MB (" + std::to_string(kept) +
                        " steps kept, " + std::to_string(40 - kept) + " dropped)");
    EXPECT_GT(kept, 10u);
    EXPECT_LT(kept, 40u);
    while (history_undo()) {
    }
    EXPECT_TRUE(pages() == states[40 - kept]);
    history_file_close();
    EXPECT_EQ(fs::file_size(path), history_store_bytes(1u << 20));
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A move into another room through a disk that keeps its every write, sync
// and change of names; then the disk a power cut left at each of them (in
// every way the cut allows), or a disk that refused one of them: the next
// start, asking for either room, finds the old history or the moved one,
// each whole, never one damaged or mixed; every step undoes and redoes
// exactly, and the picture is the one the run left.
TEST_F(HistoryWriter, AMoveCutOffOrRefusedAtAnyMomentLeavesTheOldHistoryOrTheMovedOne) {
    const std::string path = history_file_path(vram_path);
    const std::vector<std::vector<uint8_t>> states = six_large_steps_one_undone();
    ASSERT_EQ(states.size(), 7u);
    const std::vector<uint8_t> picture = pages();
    MemoryHistoryDisk start;
    start.store() = file_bytes(path);
    // Its journal as a cut can leave it: the last batch whole, not marked
    // done (the start writes it in again and marks it so, but a cut can undo
    // the mark).
    {
        HistoryHostWords words;
        std::memcpy(&words, start.store().data() + history_host_words_at, sizeof words);
        HistoryBatch last;
        last.clear();
        last.number = words.batch;
        for (size_t at = 0; at < 64 * history_block_bytes; at += history_block_bytes)
            last.add(at, start.store().data() + at, history_block_bytes);
        CutDisk written(start);
        ASSERT_TRUE(history_write_batch(written, last, reason)) << reason;
        start.journal() = written.ops.at(0).bytes;
    }
    const std::string names[history_files] = {path, history_journal_path(path), path + ".moving"};
    constexpr uint32_t old_mb = 1, new_mb = 2;

    // The move a start asking for new_mb makes; refuse_at names an operation
    // the disk refuses (none by default).
    std::vector<uint8_t> moved;
    const auto move = [&](CutDisk& disk) {
        std::vector<uint8_t> old_store = start.store();
        EXPECT_EQ(attach_history_store(old_store.data(), old_store.size()), HistoryAttach::kept);
        moved.assign(history_store_bytes(new_mb << 20), 0);
        const HistoryMove result = history_move_out(disk, moved.data(), moved.size(), reason);
        attach_history_store(nullptr, 0);
        return result;
    };
    CutDisk disk(start);
    ASSERT_EQ(move(disk), HistoryMove::moved) << reason;
    EXPECT_TRUE(disk.now(HistoryFile::store) == moved);
    EXPECT_FALSE(disk.now(HistoryFile::journal) == start.journal());
    size_t renamed_at = 0;
    while (disk.ops.at(renamed_at).kind != CutDisk::renamed) ++renamed_at;

    // Every disk the move can leave behind, each once.
    std::vector<CutDisk::Left> lefts;
    std::set<std::vector<size_t>> seen;
    const auto keep_left = [&](const CutDisk::Left& left) {
        std::vector<size_t> key;
        for (int f = 0; f < history_files; ++f)
            key.push_back(left.present[f]
                              ? 1 + std::hash<std::string_view>()(std::string_view(
                                        reinterpret_cast<const char*>(left.disk.files[f].data()),
                                        left.disk.files[f].size()))
                              : 0);
        if (seen.insert(key).second) lefts.push_back(left);
    };
    for (size_t cut = 0; cut <= disk.ops.size(); ++cut)
        for (int variant = 0; variant < 6; ++variant) {
            std::mt19937 pick(uint32_t(cut * 8 + variant));
            keep_left(disk.after_cut(cut, [&] {
                return variant == 0 ? false : variant == 1 ? true : pick() % 2 == 0;
            }));
        }
    for (size_t refused = 0; refused < disk.ops.size(); ++refused)
        for (int err : {ENOSPC, EIO}) {
            CutDisk refusing(start);
            refusing.refuse_at = refused;
            refusing.refuse_errno = err;
            const HistoryMove result = move(refusing);
            // Refused before the new store has the history's name, the move does
            // not happen; an old journal that cannot be removed is left (the
            // moved history's batch numbers are past it).
            EXPECT_EQ(result == HistoryMove::moved,
                      refused > renamed_at || disk.ops[refused].kind == CutDisk::removed)
                << "refused " << refused;
            if (result != HistoryMove::moved) {
                EXPECT_EQ(reason, std::strerror(err));
            }
            const CutDisk::Left left = refusing.after_cut(SIZE_MAX, [] { return true; });
            EXPECT_FALSE(left.present[int(HistoryFile::moving)]) << "refused " << refused;
            keep_left(left);
            // The page cache lost when the disk failed, or a power cut after it.
            std::mt19937 pick{uint32_t(refused)};
            keep_left(refusing.after_cut(SIZE_MAX, [&] { return pick() % 2 == 0; }));
        }

    uint32_t found_old = 0, found_moved = 0;
    for (size_t i = 0; i < lefts.size(); ++i) {
        const CutDisk::Left& left = lefts[i];
        const auto lay_down = [&] {
            for (int f = 0; f < history_files; ++f) {
                fs::remove(names[f]);
                if (left.present[f]) write_file(names[f], left.disk.files[f]);
            }
        };
        lay_down();
        std::vector<uint8_t> found;
        ASSERT_TRUE(history_file_read(path, found, reason)) << reason << " disk " << i;
        const bool is_old = found == start.store(), is_moved = found == moved;
        ASSERT_TRUE(is_old || is_moved) << "disk " << i;
        (is_old ? found_old : found_moved)++;
        for (uint32_t room : {old_mb, new_mb}) {
            lay_down();
            std::memcpy(frame_buffer.pages[0], picture.data(), page_bytes);
            std::memcpy(frame_buffer.pages[1], picture.data() + page_bytes, page_bytes);
            note.clear();
            ASSERT_TRUE(history_file_open(vram_path, vram, room, note)) << note;
            const bool moves = room != (is_old ? old_mb : new_mb);
            EXPECT_EQ(note, moves ? path + ": history moved to a room of " + std::to_string(room) +
                                        " MB (6 steps kept)"
                                  : "")
                << "disk " << i;
            history_begin();
            ASSERT_TRUE(pages() == picture) << "disk " << i;
            ASSERT_EQ(history_undo_count(), 5u) << "disk " << i;
            ASSERT_EQ(history_redo_count(), 1u) << "disk " << i;
            for (int k = 5; k > 0; --k) {
                ASSERT_TRUE(history_undo());
                ASSERT_TRUE(pages() == states[size_t(k - 1)]) << "disk " << i << " undo " << k;
            }
            for (int k = 1; k <= 6; ++k) {
                ASSERT_TRUE(history_redo());
                ASSERT_TRUE(pages() == states[size_t(k)]) << "disk " << i << " redo " << k;
            }
            history_file_close();
            EXPECT_EQ(fs::file_size(path), history_store_bytes(uint64_t(room) << 20));
            EXPECT_FALSE(fs::exists(names[int(HistoryFile::moving)]));
        }
    }
    // The cuts reach both: the old history before the rename lasts, the moved one after.
    EXPECT_GT(found_old, 0u);
    EXPECT_GT(found_moved, 0u);
}

// The run's files behind a disk that refuses one call, as a full or failing
// disk does (a refused write writes half first), and counts what reaches it
// after.
struct RefusingDisk : HistoryDisk {
    HistoryDisk& files = history_file_disk();
    HistoryFile file;
    bool of_sync; // a sync refused, else a write
    int nth;      // the nth of them on the file
    int err;
    int seen = 0;
    std::atomic<bool> refused{false};
    std::atomic<int> after{0};
    RefusingDisk(HistoryFile f, bool s, int n, int e) : file(f), of_sync(s), nth(n), err(e) {}
    bool refuse(HistoryFile f, bool s) {
        if (refused) ++after;
        if (refused || f != file || s != of_sync || ++seen != nth) return false;
        errno = err;
        refused = true;
        return true;
    }
    uint64_t size(HistoryFile f) override { return files.size(f); }
    size_t read(HistoryFile f, uint64_t at, uint8_t* out, size_t n) override {
        return files.read(f, at, out, n);
    }
    bool write(HistoryFile f, uint64_t at, const uint8_t* bytes, size_t n) override {
        if (!refuse(f, false)) return files.write(f, at, bytes, n);
        files.write(f, at, bytes, n / 2);
        errno = err;
        return false;
    }
    bool sync(HistoryFile f) override { return !refuse(f, true) && files.sync(f); }
    bool make(HistoryFile f, uint64_t length) override {
        ++after;
        return files.make(f, length);
    }
    bool remove(HistoryFile f) override {
        ++after;
        return files.remove(f);
    }
    bool rename(HistoryFile from, HistoryFile to) override {
        ++after;
        return files.rename(from, to);
    }
    bool sync_names() override {
        ++after;
        return files.sync_names();
    }
};

// The disk refuses the writer in the middle of a run, at each of its writes
// and syncs of a batch: one line says so, the run paints, undoes and redoes
// on, nothing more reaches the disk, and the next run finds the history whole
// at the last state written (with the refused batch when its journal was
// whole), takes what the run did after it as one step and undoes exactly.
TEST_F(HistoryWriter, ADiskThatRefusesTheWriterLeavesAWholeEarlierStateAndTheRunPaintsOn) {
    const std::string path = history_file_path(vram_path);
    struct Case {
        const char* name;
        HistoryFile file;
        bool sync;
        int nth, err;
        const char* what;  // the file the line names
        size_t kept_steps; // of the three, the third the refused batch's
    };
    const Case cases[] = {
        {"the journal's write, the disk full", HistoryFile::journal, false, 1, ENOSPC, "journal",
         2},
        {"the journal's sync, the disk failing", HistoryFile::journal, true, 1, EIO, "journal", 3},
        {"the history's write, the disk full", HistoryFile::store, false, 1, ENOSPC, "history", 3},
        {"the history's sync, the disk failing", HistoryFile::store, true, 1, EIO, "history", 3},
        {"the journal marked done, the disk failing", HistoryFile::journal, false, 2, EIO,
         "journal", 3},
    };
    const auto reopen = [&] {
        note.clear();
        EXPECT_TRUE(history_file_open(vram_path, vram, 1, note)) << note;
        EXPECT_EQ(note, "");
        history_begin();
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        fs::remove(history_journal_path(path));
        reopen();
        std::vector<std::vector<uint8_t>> states{pages()};
        const auto step = [&] {
            draw_step(k++, false);
            ASSERT_TRUE(history_take_step());
            states.push_back(pages());
            history_file_changed();
        };
        step();
        step();
        history_file_close(); // two steps kept

        RefusingDisk disk(c.file, c.sync, c.nth, c.err);
        history_file_write_through(&disk);
        testing::internal::CaptureStderr();
        reopen();
        EXPECT_TRUE(history_file_keeps_steps());
        step(); // the first change of the run goes at once, and is refused
        for (int wait = 0; !disk.refused && wait < 10000; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(disk.refused);
        for (int wait = 0; history_file_keeps_steps() && wait < 10000; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(history_file_keeps_steps()) << "the title says so";
        step();
        step();
        ASSERT_TRUE(history_undo());
        EXPECT_TRUE(pages() == states[4]);
        ASSERT_TRUE(history_redo());
        EXPECT_TRUE(pages() == states[5]);
        EXPECT_EQ(history_undo_count(), 5u);
        history_file_close();
        history_file_write_through(nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "shadink: " + path + ": " + c.what + ": " + std::strerror(c.err) +
                      "; later steps are not kept after this run\n");
        EXPECT_EQ(disk.after, 0);

        // The next run: the steps kept, then the rest of the picture as one.
        reopen();
        EXPECT_TRUE(pages() == states[5]);
        ASSERT_EQ(history_undo_count(), c.kept_steps + 1);
        ASSERT_TRUE(history_undo());
        EXPECT_TRUE(pages() == states[c.kept_steps]);
        for (size_t i = c.kept_steps; i > 0; --i) {
            ASSERT_TRUE(history_undo());
            EXPECT_TRUE(pages() == states[i - 1]) << "undone to " << i - 1;
        }
        for (int i = 0; i <= int(c.kept_steps); ++i) ASSERT_TRUE(history_redo());
        EXPECT_TRUE(pages() == states[5]);
        history_file_close();
    }
}

} // namespace
