// The history file's writer in a run: a change made while the last batch is
// fresh goes with the next one, which the writer comes for even while the
// program sleeps in a wait; the stop writes the last state.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <poll.h>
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

uint32_t steps_kept(const std::string& vram) {
    uint32_t steps = 0, applied = 0;
    std::string reason;
    EXPECT_TRUE(history_file_count(vram, steps, applied, reason)) << reason;
    return steps;
}

TEST(HistoryWriter, AProgramAsleepInAWaitIsWokenForTheBatchAndTheStopWritesTheLast) {
    reset_all_state();
    std::string pattern = (fs::temp_directory_path() / "shadink-history-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    const fs::path dir = mkdtemp(name.data());
    const std::string vram_path = dir / "g.vram";
    GraphicsMemoryFile vram;
    std::string reason, note;
    ASSERT_TRUE(graphics_memory_create(vram_path, vram, reason)) << reason;
    attach_graphics_memory_file(vram);
    ASSERT_TRUE(history_file_open(vram_path, vram, 1, note)) << note;
    EXPECT_EQ(note, "");
    history_begin();
    history_file_changed(); // the first state goes at once
    frame_buffer.pages[0][1000] ^= 0xFF;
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

    frame_buffer.pages[0][200000] ^= 0xFF;
    ASSERT_TRUE(history_take_step());
    history_file_changed();
    history_file_close();
    EXPECT_EQ(steps_kept(vram_path), 2u);
    // Three batches: the first state, the one the wake brought, the stop's.
    std::vector<uint8_t> store;
    ASSERT_TRUE(history_file_read(history_file_path(vram_path), store, reason)) << reason;
    HistoryHostWords words;
    std::memcpy(&words, store.data() + history_host_words_at, sizeof words);
    EXPECT_EQ(words.batch, 3u);
    attach_graphics_memory_file(GraphicsMemoryFile{});
    graphics_memory_close(vram);
    fs::remove_all(dir);
}

} // namespace
