// History: the steps the picture took between moments of rest, so that they can
// be undone and redone exactly. A step keeps, for each row of either page it
// changed, the difference between the row before and after it, packed; the
// store also holds both pages as they were at the last rest. The store is
// memory the host provides; between calls into the history it is whole, and
// a host that keeps it (in a file, in the page's storage) keeps such whole
// states only. A store an earlier version left with an operation cut off is
// finished when it is taken.
#pragma once
#include <cstdint>

#include "screen/frame_buffer.h"

// A row of a page is the unit of change: 640 levels, the last row of a page
// shorter (the hidden tail is 9.6 rows).
constexpr uint32_t history_row_bytes = 640;
constexpr uint16_t history_rows_per_page = uint16_t((page_bytes + 639) / 640); // 410
constexpr uint16_t history_rows = 2 * history_rows_per_page;
// The header area and the pages at the last rest come before the steps.
constexpr uint32_t history_head_bytes = 4096;
constexpr uint32_t history_fixed_bytes = history_head_bytes + 2 * page_bytes;
// The room a host names in the store for its own words (whose picture it is).
constexpr uint32_t history_owner_bytes = 64;

// The store's size for room_bytes of steps.
constexpr uint64_t history_store_bytes(uint64_t room_bytes) {
    return history_fixed_bytes + room_bytes;
}

enum class HistoryAttach : uint8_t {
    fresh,   // all zeros: a new store, made ready
    kept,    // a store left by an earlier run, whole
    damaged, // neither: not trusted, made fresh
};

// The store lives in memory (bytes long, at least history_fixed_bytes plus
// room for one step) from now on; a store left by a run is taken as it is.
// Null turns history off.
HistoryAttach attach_history_store(uint8_t* memory, uint64_t bytes);
// Whether a store is attached.
bool history_on();
// The host's own words in the store (history_owner_bytes).
uint8_t* history_owner();

// The run starts, with the picture under every overlay on the pages: an
// undo or redo that was cut off is finished, and a picture other than the
// one the history ends at becomes one new step.
void history_begin();
// At rest, with the overlays still drawn: what changed since the last rest
// becomes a step, dropping what could have been redone and, when the room is
// full, the oldest steps. False when nothing changed.
bool history_take_step();
// One step back or forward, on both pages, with every overlay taken off;
// false when there is none.
bool history_undo();
bool history_redo();
uint32_t history_undo_count();
uint32_t history_redo_count();
// Forgets every step; the pages as they are become the start.
void history_clear();

// Undos and redos asked for by the user, taken in order at rest once the
// program has taken every byte of the pen reports that came before the ask.
constexpr uint8_t history_ask_undo = 1;
constexpr uint8_t history_ask_redo = 2;
void history_ask(uint8_t what);
// The oldest request not yet taken whose reports are all among the first
// taken bytes the program took (serial_rx_taken), or 0.
uint8_t history_next_request(uint32_t taken);
bool history_requests_waiting();
// Called when the undo and redo counts change (the host's title or bar).
extern void (*history_counts_changed)();

// One step of a store as it lies in memory, for a reader that is not the run
// (a time-lapse): rows in rising order, each with the difference packed.
struct HistoryStepView {
    const uint8_t* record;
    uint32_t serial;
    uint16_t rows;
    uint32_t bytes; // what it takes of the room
};
// The steps of a store in memory, oldest first; false when the store is not
// whole. applied receives how many of them are in the picture.
bool history_read_steps(const uint8_t* memory, uint64_t bytes,
                        void (*each)(const HistoryStepView&, void*), void* context,
                        uint32_t& applied);
// Row r of the step (0 .. rows - 1): which page row it is (page = row /
// history_rows_per_page) and the difference unpacked into out; false when
// the record is not whole.
bool history_step_row(const HistoryStepView& step, uint16_t r, uint16_t& page_row,
                      uint8_t out[history_row_bytes]);
// The pages at the history's end as the store keeps them.
const uint8_t* history_end_pages(const uint8_t* memory);

// A host that keeps the store somewhere lasting copies out what changed: the
// runs of blocks written since it last asked, as each(offset, bytes, context).
// Between calls into the history the store is whole, so a copy brought up to
// date with these at such a moment is a store the next run can trust.
constexpr uint32_t history_block_bytes = 4096;
void history_take_changes(void (*each)(uint64_t offset, uint64_t bytes, void*), void* context);

// The attached store moves into memory of another size (bytes long, all
// zeros, at least history_fixed_bytes plus room for one step), which is then
// the one attached: the same snapshot, and the steps around the picture's
// position that fit in the new room, in order, the oldest that could be
// undone going first, then the farthest that could be redone. The old memory
// is left as it was; every block of the new one written is named by the next
// history_take_changes. False, the old store still attached, when bytes
// cannot hold a store or none is attached.
bool history_move_store(uint8_t* to, uint64_t bytes);

// Off, no requests (tests).
void reset_history();
