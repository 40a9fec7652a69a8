// The history file's writer in a run, on real files: a change made while the
// last batch is fresh goes with the next one, which the writer comes for even
// while the program sleeps in a wait; the stop writes the last state; a disk
// that refuses the history leaves its journal to complete it.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "linux/graphics_memory.h"
#include "linux/history_file.h"
#include "linux/history_journal.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"
#include "screen/history.h"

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
        std::string pattern = (fs::temp_directory_path() / "shadink-history-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        dir = mkdtemp(name.data());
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

} // namespace
