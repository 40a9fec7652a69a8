// What lies under everything drawn over the picture for a while (the panel, a
// pop-up or the screen menu, the hourglass, the cursors and the frame markers),
// kept beside the buffers the drawing code saves into. The record can live in
// memory that outlives the program, so a run cut off at any moment can still
// have the picture put back by the next one.
#pragma once
#include <cstdint>

constexpr uint16_t overlay_block_bytes = 6400; // the largest block any overlay saves
constexpr uint8_t overlay_mark_points = 27;    // the confirm cursor, the largest mark

// One record a save buffer: a block saved into panel_backing or work_buffer,
// or the single-pixel marks saved into the cursors' own area.
enum OverlaySlot : uint8_t { overlay_panel = 0, overlay_popup = 1 };

struct OverlayBlock {
    uint32_t order; // 0: nothing drawn over it; else when it was saved
    int16_t x0, y0, x1, y1;
    uint8_t levels[overlay_block_bytes]; // row by row, as save_block keeps them
};

struct OverlayMarks {
    uint32_t order;
    uint16_t count;
    int16_t xs[overlay_mark_points], ys[overlay_mark_points];
    uint8_t levels[overlay_mark_points];
};

// Both pages as they were when a whole-screen change began, page 0 as it lay
// under every overlay: while promise holds pages_promised with the check of
// the levels, the change is under way, and a run cut off then is put back to
// them.
constexpr uint32_t pages_promised = 0x50414745u;
constexpr uint32_t record_page_bytes = 262144;
struct PagesBefore {
    uint32_t promise; // pages_promised, or 0
    uint32_t check;   // of levels, as pages_check computes it
    uint8_t levels[2 * record_page_bytes];
};

struct OverlayRecord {
    uint32_t last_order;
    OverlayBlock blocks[2];
    OverlayMarks marks;
    PagesBefore pages;
};

// save_block into buffer, and the same levels into the record before anything
// is drawn over them.
void save_under_overlay(OverlaySlot slot, int16_t x0, int16_t y0, int16_t x1, int16_t y1,
                        uint8_t* buffer);
// restore_block from buffer; then the record lets the block go.
void restore_under_overlay(OverlaySlot slot, int16_t x0, int16_t y0, int16_t x1, int16_t y1,
                           const uint8_t* buffer);
// The block was drawn over by the picture itself (a fill or a page copy): what
// was kept under it is no longer the picture there.
void forget_overlay(OverlaySlot slot);

// One pixel of a mark, saved as index of the marks' area, before it is drawn.
void save_under_mark(uint8_t index, int16_t x, int16_t y, uint8_t level);
// Pixels 0 .. count - 1 of a mark of a fixed shape, pixel i at
// (x + shape[i].dx, y + shape[i].dy), all saved before any of them is drawn:
// the record ends as count calls of save_under_mark in that order leave it.
struct MarkPoint {
    int8_t dx, dy;
};
void save_under_mark_shape(uint8_t count, int16_t x, int16_t y, const MarkPoint* shape,
                           const uint8_t* levels);
// The marks were put back.
void marks_put_back();

// A change of the whole screen (an operation of the screen menu, a recall, a
// picture put into a page) is written ahead: begin keeps both pages as they
// are under every overlay and makes that promise durable before the first
// pixel changes; end makes the changed pages durable and lets the promise go.
// A run cut off between the two is put back to exactly the pages before, and
// the overlays drawn then are let go with it; after end, every overlay forgotten
// or drawn since is as the record says.
void begin_whole_screen_change();
void end_whole_screen_change();
// Called by the whole-screen changes once a row (or a piece) is done; a test
// may stop the program there as a kill would.
void whole_screen_change_progress();
extern void (*whole_screen_change_hook)();
// The host makes what the record or the pages hold durable (msync); null where
// memory does not outlive the program.
enum RecordSync : uint8_t { sync_record = 1, sync_pages = 2 };
void attach_record_sync(void (*sync)(uint8_t what));
// The check a promise of pages carries.
uint32_t pages_check(const uint8_t* levels, uint32_t count);

// True when anything is drawn over the picture, or a whole-screen change was
// cut off.
bool picture_overlaid();
// Puts back on page 0 what every overlay still drawn covers, the last drawn
// first, and empties the record; a whole-screen change cut off puts both pages
// back as they were before it instead. A record in any state (a damaged file)
// is safe: blocks and marks that cannot be what a save made are skipped, and
// pages are put back only under a promise whose check holds.
void put_back_overlaid_picture();
// page0 (page_bytes) receives page 0 as it is under every overlay (as it was
// before a whole-screen change cut off); the frame buffer is not changed.
void copy_picture_under_overlays(uint8_t* page0);
// The same for page 1: as it is, or as before a whole-screen change cut off.
void copy_page_1_under_overlays(uint8_t* page1);

// The rows of page 0 (640 levels each, the hidden tail's too) that something
// drawn covers: rows[r] is 1 for each, 0 for every other, which the page holds
// as the picture is.
void rows_under_overlays(uint8_t* rows);
// Levels from .. to - 1 of row r of page 0 (640 levels, the last row of the
// page fewer) as copy_picture_under_overlays gives them, into out + from.
void copy_row_under_overlays(uint16_t r, uint32_t from, uint32_t to, uint8_t* out);

// The record in use.
const OverlayRecord& overlay_record();

// The record lives in memory the host provides from now on; null puts back the
// built-in one. The memory is taken as it is, so a record left by a run that
// was cut off is still there to be put back.
void attach_overlay_record(OverlayRecord* record);
// The built-in record, empty, in use (tests).
void reset_overlays();
