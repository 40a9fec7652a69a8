/*
 * Turns a kept history into film frames. The store's steps are read into a list, the pages at its
 * end are wound back to the oldest step, and the steps are laid on again one by one, with the
 * frames due before each handed to the sink first. The clock must be made from the moments counted
 * here, since film_history walks that same count.
 */
#include "history_frames.h"

#include <cstring>

#include "screen/frame_buffer.h"
#include "screen/history.h"

namespace {

struct Steps {
    std::vector<HistoryStepView> views;
    uint32_t applied = 0;
};

void keep_step(const HistoryStepView& step, void* context) {
    static_cast<Steps*>(context)->views.push_back(step);
}

// The bound on applied lets film_history index views without a check of its own.
bool read_steps(const HistoryFilm& film, Steps& steps) {
    return history_read_steps(film.store.data(), film.store.size(), keep_step, &steps,
                              steps.applied) &&
           steps.applied <= steps.views.size();
}

// The step's differences laid over both pages: forward or back, the same.
bool apply_step(const HistoryStepView& step, uint8_t* pages) {
    uint8_t difference[history_row_bytes];
    for (uint16_t r = 0; r < step.rows; ++r) {
        uint16_t page_row = 0;
        if (!history_step_row(step, r, page_row, difference) || page_row >= history_rows)
            return false;
        uint32_t page = page_row / history_rows_per_page;
        uint32_t offset = uint32_t(page_row % history_rows_per_page) * history_row_bytes;
        uint32_t length =
            page_bytes - offset < history_row_bytes ? page_bytes - offset : history_row_bytes;
        uint8_t* row = pages + page * page_bytes + offset;
        // XOR undoes itself: 0x5A ^ 0x0F is 0x55, and 0x55 ^ 0x0F is 0x5A again.
        for (uint32_t x = 0; x < length; ++x) row[x] ^= difference[x];
    }
    return true;
}

// Pages of another size count as unchanged, which keeps both memcmp and film_history's later copy
// to full-size buffers.
bool picture_changed_since(const HistoryFilm& film) {
    return film.pages.size() == 2 * page_bytes &&
           std::memcmp(film.pages.data(), history_end_pages(film.store.data()), 2 * page_bytes) !=
               0;
}

} // namespace

int64_t history_moments(const HistoryFilm& film) {
    Steps steps;
    if (!read_steps(film, steps)) return -1;
    return int64_t(steps.applied) + (picture_changed_since(film) ? 1 : 0);
}

// With length 0, five moments give frames 0 to 5 and 90 held ones, 96 in all.
FrameClock history_clock(int64_t moments, int64_t length) {
    RecordingFacts facts;
    facts.end = facts.reports = moments;
    return recording_clock(length, 0, facts);
}

int film_history(const HistoryFilm& film, FrameClock clock, FrameSink& sink, std::string& error) {
    Steps steps;
    if (!read_steps(film, steps)) {
        error = "the history is not whole";
        return 69;
    }
    // From the last rest back to the oldest step's start, then forward again.
    std::vector<uint8_t> pages(history_end_pages(film.store.data()),
                               history_end_pages(film.store.data()) + 2 * page_bytes);
    for (uint32_t k = steps.applied; k-- > 0;) {
        if (!apply_step(steps.views[k], pages.data())) {
            error = "the history is not whole";
            return 69;
        }
    }
    auto frames_before = [&](int64_t moment) -> int {
        while (clock.due_before(moment)) {
            if (int status = sink.frame(pages.data(), error)) return status;
            ++clock.next;
        }
        return 0;
    };
    for (uint32_t k = 0; k < steps.applied; ++k) {
        // Step k lands at moment k + 1, so at one frame a moment frame 0 shows the picture before
        // any step.
        if (int status = frames_before(int64_t(k) + 1)) return status;
        apply_step(steps.views[k], pages.data());
    }
    // The picture as it is, where it moved on after the history's last rest.
    if (picture_changed_since(film)) {
        if (int status = frames_before(int64_t(steps.applied) + 1)) return status;
        pages = film.pages;
    }
    // due_before stops short of the held frames, so they are taken here, with any frame that falls
    // on the last moment.
    while (clock.next < clock.total()) {
        if (int status = sink.frame(pages.data(), error)) return status;
        ++clock.next;
    }
    return 0;
}
