// The history's durable writes: a session's batches written through a disk
// that keeps every write and sync, then the disk a power cut leaves at every
// point (what was synced kept, of the later writes none, all or some of their
// pages) recovered: always a state the session passed through, whose steps all
// undo exactly; a disk that refuses one of them leaves the state before the
// refused batch or its own. And the journal's own cases: torn, changed, of
// another batch, written in twice.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "linux/history_journal.h"
#include "power_cut_disk.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"
#include "screen/history.h"

namespace {

std::vector<uint8_t> both_pages() {
    std::vector<uint8_t> p(2 * page_bytes);
    std::memcpy(p.data(), frame_buffer.pages[0], page_bytes);
    std::memcpy(p.data() + page_bytes, frame_buffer.pages[1], page_bytes);
    return p;
}

void put_pages(const std::vector<uint8_t>& p) {
    std::memcpy(frame_buffer.pages[0], p.data(), page_bytes);
    std::memcpy(frame_buffer.pages[1], p.data() + page_bytes, page_bytes);
    mark_pages_drawn(); // as a host's memory changed between runs
}

// A store as the host makes its file: zeros but the host words.
std::vector<uint8_t> made_store(uint32_t room) {
    std::vector<uint8_t> store(history_store_bytes(room), 0);
    HistoryHostWords words = {};
    std::memcpy(words.magic, history_host_magic, sizeof words.magic);
    words.device = 8;
    words.inode = 1234;
    std::memcpy(store.data() + history_host_words_at, &words, sizeof words);
    return store;
}

// What the session is at a batch: the store as the batch makes it, and the
// pages of each step that can be undone, the last one the pages now.
struct State {
    std::vector<uint8_t> store;
    std::vector<int> line; // into the session's pages seen
};

struct PowerCut : testing::Test {
    void SetUp() override { reset_all_state(); }
    void TearDown() override { attach_history_store(nullptr, 0); }
};

TEST_F(PowerCut, EveryCutLeavesAStateTheRunPassedThroughAndItUndoesExactly) {
    std::mt19937 random(19);
    std::vector<uint8_t> store = made_store(64 * 1024);
    MemoryHistoryDisk start;
    start.store() = store;
    CutDisk disk(start);

    std::vector<std::vector<uint8_t>> seen; // every picture the session had
    std::vector<int> line;                  // the pictures of the steps, oldest first
    size_t at = 0;                          // where the picture is in line
    for (uint8_t* page : frame_buffer.pages)
        for (uint32_t i = 0; i < page_bytes; ++i) page[i] = uint8_t(random());
    ASSERT_EQ(attach_history_store(store.data(), store.size()), HistoryAttach::fresh);
    history_begin();
    seen.push_back(both_pages());
    line.push_back(0);

    std::vector<State> states = {{start.files[0], {}}};
    HistoryBatch batch;
    std::vector<HistoryBatch> batches;
    std::vector<size_t> batch_ends; // the disk's operations after each batch
    std::string reason;
    for (int moment = 0; moment < 40; ++moment) {
        const uint32_t what = random() % 10;
        if (what < 2 && history_undo()) {
            --at;
        } else if (what < 3 && history_redo()) {
            ++at;
        } else {
            // A few rows of either page painted over, then a rest.
            const uint8_t page = uint8_t(random() % 2);
            select_access_page(page);
            const uint32_t rows = 1 + random() % 12, first = random() % 380;
            for (int16_t y = int16_t(first); y < int16_t(first + rows); ++y)
                for (int16_t x = 0; x < screen_w; ++x)
                    put_pixel(x, y, uint8_t(random() % 7 ? get_pixel(x, y) + 1 : 0));
            select_access_page(0);
            ASSERT_TRUE(history_take_step());
            line.resize(at + 1);
            seen.push_back(both_pages());
            line.push_back(int(seen.size() - 1));
            ++at;
        }
        ASSERT_EQ(both_pages(), seen[line[at]]) << "moment " << moment;
        if (moment % 5 != 4) continue;
        ASSERT_TRUE(history_take_batch(store.data(), batch));
        // The steps left in the store: the newest undo_count of the line.
        const std::vector<int> kept(line.begin() + long(at - history_undo_count()),
                                    line.begin() + long(at + 1));
        states.push_back({store, kept});
        batches.push_back(batch);
        ASSERT_TRUE(history_write_batch(disk, batch, reason)) << reason;
        batch_ends.push_back(disk.ops.size());
    }
    attach_history_store(nullptr, 0);
    ASSERT_GT(states.back().line.size(), 2u);

    std::map<size_t, bool> undone; // the states whose undos were checked
    // The state a disk recovers to, whose steps all undo exactly; states.size()
    // when it is none of the session's.
    const auto recovered = [&](MemoryHistoryDisk& after) {
        EXPECT_NE(history_recover(after, reason), HistoryRecovery::failed) << reason;
        std::vector<uint8_t>& found = after.store();
        size_t k = 0;
        while (k < states.size() && states[k].store != found) ++k;
        if (k == states.size() || undone.count(k)) return k;
        undone[k] = true;
        const State& state = states[k];
        const HistoryAttach attached = attach_history_store(found.data(), found.size());
        if (k == 0) {
            EXPECT_EQ(attached, HistoryAttach::fresh);
            return k;
        }
        EXPECT_EQ(attached, HistoryAttach::kept) << "state " << k;
        put_pages(seen[state.line.back()]);
        history_begin();
        EXPECT_EQ(history_undo_count(), state.line.size() - 1) << "state " << k;
        for (size_t j = state.line.size() - 1; j > 0; --j) {
            EXPECT_TRUE(history_undo());
            EXPECT_EQ(both_pages(), seen[state.line[j - 1]]) << "state " << k << " undo " << j;
        }
        attach_history_store(nullptr, 0);
        return k;
    };
    int cuts = 0;
    for (size_t cut = 0; cut <= disk.ops.size(); ++cut) {
        for (int variant = 0; variant < 5; ++variant) {
            std::mt19937 pick(uint32_t(cut * 8 + variant));
            MemoryHistoryDisk after = disk.after_cut(cut,
                                                     [&] {
                                                         return variant == 0   ? false
                                                                : variant == 1 ? true
                                                                               : pick() % 2 == 0;
                                                     })
                                          .disk;
            ASSERT_LT(recovered(after), states.size()) << "cut " << cut << " variant " << variant;
            ++cuts;
        }
    }
    // A disk that refuses one write or sync (full, or failing): the batch it
    // falls in says so and the writer stops there; the disk as it is left,
    // or with what a failing disk had not yet made durable lost, holds the
    // state before that batch or the one it makes, never another.
    for (size_t refused = 0; refused < disk.ops.size(); ++refused) {
        CutDisk refusing(start);
        refusing.refuse_at = refused;
        refusing.refuse_errno = EIO;
        size_t b = 0;
        for (; b < batches.size(); ++b) {
            HistoryBatch copy = batches[b];
            if (!history_write_batch(refusing, copy, reason)) break;
        }
        ASSERT_LT(b, batches.size()) << "refused " << refused;
        EXPECT_TRUE(refused < batch_ends[b] && (b == 0 || refused >= batch_ends[b - 1]))
            << "refused " << refused << " reported by batch " << b;
        EXPECT_EQ(reason.substr(reason.find(": ") + 2), std::strerror(EIO));
        for (int variant = 0; variant < 3; ++variant) {
            std::mt19937 pick(uint32_t(refused * 4 + variant));
            MemoryHistoryDisk after =
                refusing.after_cut(SIZE_MAX, [&] { return variant == 0 || pick() % 2 == 0; }).disk;
            const size_t k = recovered(after);
            EXPECT_TRUE(k == b || k == b + 1) << "refused " << refused << " variant " << variant;
        }
    }
    // The cuts between batches reach every state, the last one too.
    EXPECT_EQ(undone.size(), states.size());
    EXPECT_GT(cuts, 100);
}

// One batch of a small store written through the recording disk: the store
// before and after, and the journal as it stood before it was marked done.
struct Journal : testing::Test {
    std::vector<uint8_t> before, after, journal;
    void SetUp() override {
        before = made_store(8192);
        HistoryHostWords words;
        std::memcpy(&words, before.data() + history_host_words_at, sizeof words);
        words.batch = 3;
        std::memcpy(before.data() + history_host_words_at, &words, sizeof words);
        after = before;
        words.batch = 4;
        std::memcpy(after.data() + history_host_words_at, &words, sizeof words);
        for (uint32_t i = 0; i < 5000; ++i) after[history_fixed_bytes + i] = uint8_t(i * 7 + 1);
        for (uint32_t i = 0; i < 640; ++i) after[history_head_bytes + 9 * 640 + i] = uint8_t(i);
        batch.clear();
        batch.add(0, after.data(), history_block_bytes);
        batch.add(history_head_bytes + 9 * 640, after.data() + history_head_bytes + 9 * 640, 640);
        batch.add(history_fixed_bytes, after.data() + history_fixed_bytes, 5000);
        journal = journal_of(4);
    }
    HistoryBatch batch;
    // The journal the batch numbered n writes before the history is touched.
    std::vector<uint8_t> journal_of(uint64_t n) {
        HistoryBatch b = batch;
        b.number = n;
        MemoryHistoryDisk start;
        start.store() = before;
        CutDisk disk(start);
        std::string reason;
        EXPECT_TRUE(history_write_batch(disk, b, reason));
        if (n == 4) {
            EXPECT_EQ(disk.now(HistoryFile::store), after);
        }
        EXPECT_EQ(disk.ops.at(0).file, HistoryFile::journal);
        return disk.ops.at(0).bytes;
    }
};

TEST_F(Journal, AWholeJournalIsWrittenInAndOnlyAWholeOne) {
    auto change = [](size_t at, uint8_t by) {
        return [at, by](std::vector<uint8_t>& j) { j[at] = uint8_t(j[at] + by); };
    };
    // A journal whole in itself, of another batch, as the writer seals it.
    auto batch_number = [this](uint64_t n) {
        return [this, n](std::vector<uint8_t>& j) { j = journal_of(n); };
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> make;
        std::vector<uint8_t>* on; // the store the journal is recovered onto
        HistoryRecovery result;
        bool written_in;
    };
    const std::vector<Case> cases = {
        {"whole, the history before it", [](std::vector<uint8_t>&) {}, &before,
         HistoryRecovery::applied, true},
        {"whole, the history already written", [](std::vector<uint8_t>&) {}, &after,
         HistoryRecovery::applied, true},
        {"cut short", [](std::vector<uint8_t>& j) { j.resize(j.size() - 700); }, &before,
         HistoryRecovery::torn, false},
        {"cut in its head", [](std::vector<uint8_t>& j) { j.resize(40); }, &before,
         HistoryRecovery::torn, false},
        {"a byte of its ranges changed", change(64 + 16 + 4096 + 16 + 100, 1), &before,
         HistoryRecovery::torn, false},
        {"an offset changed", change(64 + 16 + 4096, 8), &before, HistoryRecovery::torn, false},
        {"its head changed", change(20, 1), &before, HistoryRecovery::torn, false},
        {"never written", [](std::vector<uint8_t>& j) { j.assign(j.size(), 0); }, &before,
         HistoryRecovery::torn, false},
        {"none", [](std::vector<uint8_t>& j) { j.clear(); }, &before, HistoryRecovery::nothing,
         false},
        {"a later batch than the next", batch_number(6), &before, HistoryRecovery::other, false},
        {"an earlier batch", batch_number(2), &before, HistoryRecovery::other, false},
    };
    for (const Case& c : cases) {
        MemoryHistoryDisk disk;
        disk.store() = *c.on;
        disk.journal() = journal;
        c.make(disk.journal());
        std::string reason;
        EXPECT_EQ(history_recover(disk, reason), c.result) << c.name;
        EXPECT_EQ(disk.store(), c.written_in ? after : *c.on) << c.name;
        // Recovered again: nothing more happens, whatever the first one did.
        const std::vector<uint8_t> once = disk.store();
        const HistoryRecovery again = history_recover(disk, reason);
        EXPECT_EQ(again, c.result == HistoryRecovery::applied ? HistoryRecovery::nothing : c.result)
            << c.name;
        EXPECT_EQ(disk.store(), once) << c.name;
    }
}

TEST_F(Journal, ABatchIsTheStoresChangesWithTheHostWordsAndItsNumber) {
    reset_all_state();
    std::vector<uint8_t> store = made_store(64 * 1024);
    ASSERT_EQ(attach_history_store(store.data(), store.size()), HistoryAttach::fresh);
    history_begin();
    HistoryBatch batch;
    ASSERT_TRUE(history_take_batch(store.data(), batch));
    EXPECT_EQ(batch.number, 1u);
    // Nothing written since: no batch, and the number is not spent.
    HistoryBatch none;
    EXPECT_FALSE(history_take_batch(store.data(), none));
    EXPECT_TRUE(none.empty());
    MemoryHistoryDisk disk;
    disk.store() = made_store(64 * 1024);
    std::string reason;
    ASSERT_TRUE(history_write_batch(disk, batch, reason));
    EXPECT_EQ(disk.store(), store);
    put_pixel(5, 0, uint8_t(get_pixel(5, 0) ^ 0xFF));
    ASSERT_TRUE(history_take_step());
    ASSERT_TRUE(history_take_batch(store.data(), batch));
    EXPECT_EQ(batch.number, 2u);
    ASSERT_TRUE(history_write_batch(disk, batch, reason));
    EXPECT_EQ(disk.store(), store);
    attach_history_store(nullptr, 0);
}

} // namespace
