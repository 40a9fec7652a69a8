// The history a run left beside the graphics memory, in any state (cut short,
// damaged, an operation cut off): the reader must end and never read outside
// the store; a store it calls whole must attach as kept, finish what was cut
// off, and undo everything then redo everything back to the same pages.
//
// Input: a journal beside it when the input starts with one (as long as its
// head says), then the store's header area (4096 bytes) and its room of steps;
// short inputs are padded with zeros, the pages at the last rest are noise.
// The store is read as every reader reads it: the journal written in first.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "linux/history_journal.h"
#include "screen/frame_buffer.h"
#include "screen/history.h"

namespace {

std::vector<uint8_t> noise;

void fill_pages() {
    if (noise.empty()) {
        reset_all_state();
        noise.resize(2 * page_bytes);
        uint32_t v = 7;
        for (uint8_t& level : noise) {
            v = v * 1103515245u + 12345u;
            level = uint8_t(v >> 16);
        }
    }
    select_access_page(0);
    for (int page = 0; page < 2; ++page)
        std::memcpy(frame_buffer.pages[page], noise.data() + page * page_bytes, page_bytes);
}

std::vector<uint8_t> both_pages() {
    std::vector<uint8_t> p(2 * page_bytes);
    std::memcpy(p.data(), frame_buffer.pages[0], page_bytes);
    std::memcpy(p.data() + page_bytes, frame_buffer.pages[1], page_bytes);
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fill_pages();
    const size_t journal = size_t(history_journal_bytes(data, size));
    MemoryHistoryDisk disk;
    disk.journal().assign(data, data + journal);
    data += journal;
    size -= journal;
    const size_t head = size < history_head_bytes ? size : history_head_bytes;
    size_t room = size - head;
    room = room < 4096 ? 4096 : (room + 7) / 8 * 8;
    std::vector<uint8_t> image(history_store_bytes(room), 0);
    std::memcpy(image.data(), data, head);
    std::memcpy(image.data() + history_head_bytes, noise.data(), 2 * page_bytes);
    std::memcpy(image.data() + history_fixed_bytes, data + head, size - head);
    disk.store() = std::move(image);
    std::string reason;
    const HistoryRecovery recovered = history_recover(disk, reason);
    FUZZ_CHECK(recovered != HistoryRecovery::failed);
    // Written in once, done: a second recovery changes nothing.
    std::vector<uint8_t> store = disk.store();
    FUZZ_CHECK(history_recover(disk, reason) ==
               (recovered == HistoryRecovery::applied ? HistoryRecovery::nothing : recovered));
    FUZZ_CHECK(disk.store() == store);

    uint32_t applied = 0;
    struct Seen {
        uint32_t steps = 0;
        bool rows_whole = true;
    } seen;
    const bool whole = history_read_steps(
        store.data(), store.size(),
        [](const HistoryStepView& step, void* context) {
            Seen& s = *static_cast<Seen*>(context);
            ++s.steps;
            uint8_t row[history_row_bytes];
            uint16_t page_row = 0;
            for (uint16_t r = 0; r < step.rows; ++r) {
                s.rows_whole &= history_step_row(step, r, page_row, row);
                s.rows_whole &= page_row < history_rows;
            }
        },
        &seen, applied);
    if (whole) {
        FUZZ_CHECK(seen.rows_whole && applied <= seen.steps);
    }

    const HistoryAttach attached = attach_history_store(store.data(), store.size());
    FUZZ_CHECK(whole == (attached == HistoryAttach::kept));
    history_begin();
    const std::vector<uint8_t> begun = both_pages();
    const uint32_t undos = history_undo_count(), redos = history_redo_count();
    // Everything undone and redone again, then the rest redone and undone
    // again: back where the run began each time.
    while (history_undo()) {
    }
    FUZZ_CHECK(history_undo_count() == 0 && history_redo_count() == undos + redos);
    for (uint32_t i = 0; i < undos; ++i) FUZZ_CHECK(history_redo());
    FUZZ_CHECK(both_pages() == begun);
    while (history_redo()) {
    }
    FUZZ_CHECK(history_redo_count() == 0 && history_undo_count() == undos + redos);
    for (uint32_t i = 0; i < redos; ++i) FUZZ_CHECK(history_undo());
    FUZZ_CHECK(both_pages() == begun);
    FUZZ_CHECK(frame_buffer.access_page == 0);
    attach_history_store(nullptr, 0);
    return 0;
}
