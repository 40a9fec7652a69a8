#include "screen/overlays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "app/main_loop.h"
#include "pen_feed.h"
#include "platform/dos_memory.h"
#include "platform/serial.h"
#include "platform/serial_line.h"
#include "records/settings.h"
#include "reset_all.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"
#include "screen/primitives.h"
#include "screen/screen_store.h"

namespace {

struct Report {
    int16_t x, y, pressure;
    uint8_t buttons;
};

// A session that goes through every overlay the program draws: strokes past
// and across the panel, the brush, scatter (painting on its pad), pattern,
// picture, strength and alternate-tool pop-ups, the exit dialog, the screen
// menu with a mirror and a confirmed fill, store and recall with their confirm
// cursor, the panel dragged by its frame markers, put away and brought back by
// the side switch.
std::vector<Report> session() {
    std::vector<Report> r;
    auto up = [&](int x, int y) { r.push_back({int16_t(x), int16_t(y), 0, 0}); };
    auto tip = [&](int x, int y) { r.push_back({int16_t(x), int16_t(y), full_pressure, 1}); };
    auto side = [&](int x, int y) { r.push_back({int16_t(x), int16_t(y), 0, 2}); };
    auto tap = [&](int x, int y) {
        up(x, y);
        tip(x, y);
        up(x, y);
    };
    // The panel starts at (100, 40).
    up(300, 200), tip(300, 200), tip(340, 230), up(340, 230);
    up(130, 50);
    tap(120, 52);              // the active pen's box: the brush pop-up at (79, 22)
    tip(104, 27), up(104, 27); // a size
    tip(500, 300), up(500, 300), up(501, 300);
    up(90, 80), tip(90, 80), tip(200, 80), up(200, 80), up(201, 80); // across the panel
    tap(148, 52);                                                    // scatter, its box at (97, 23)
    tip(117, 43), tip(127, 50), up(127, 50);                         // on the pad
    side(127, 50), up(127, 50), up(128, 50);
    tap(146, 92);                           // the screen menu at (110, 77)
    tip(145, 82), up(145, 82), up(146, 82); // mirror left-right
    tip(115, 82), up(115, 82);              // fill, then its confirming click
    up(200, 200), tip(200, 200), up(200, 200), up(201, 200);
    side(300, 300), up(300, 300), up(301, 300);
    tap(136, 92); // store, confirmed
    up(140, 100), tip(140, 100), up(140, 100);
    up(400, 300), tip(400, 300), tip(420, 320), up(420, 320);
    tap(156, 92); // recall, confirmed
    up(160, 100), tip(160, 100), up(160, 100);
    up(130, 42), tip(130, 42), tip(200, 100), tip(260, 150), up(260, 150), up(261, 150);
    tap(235, 200); // the pattern pop-up of the panel at (230, 148)
    tip(204, 194), up(204, 194);
    tip(50, 50), up(50, 50), up(51, 50);
    tap(235, 158); // the picture pop-up
    tip(235, 158), up(235, 158), up(236, 158);
    side(400, 200), up(400, 200); // the panel put away
    side(300, 300), up(300, 300); // and brought back at (264, 271)
    tap(270, 311);                // the ramp: back to pressure-driven painting
    tap(270, 311);                // and again: the strength pop-up
    tip(50, 50), up(50, 50), up(51, 50);
    tap(314, 298); // the alternate slot becomes the tool
    tap(314, 298); // and opens its pop-up
    tip(50, 50), up(50, 50), up(51, 50);
    tap(330, 323); // the exit dialog, closed by the side switch
    side(330, 323), up(330, 323), up(331, 323);
    up(280, 320); // hovering over the panel
    return r;
}

// What the overlay record held at some poll of ESC.
struct Kinds {
    bool panel = false, popup = false, pen_cursor = false, confirm = false, markers = false;
    std::set<std::pair<int16_t, int16_t>> popup_corners;
};

std::vector<std::vector<uint8_t>> under; // page 0 under the overlays, by reports taken
size_t reports_in_session = 0;
Kinds kinds_seen;

// At the first look for ESC or for the next report after `taken` reports:
// where a run whose reports end there finds none and looks for ESC.
void watch_under_overlays() {
    size_t taken = reports_in_session - serial_line_waiting() / 7;
    if (taken < under.size()) return;
    under.resize(taken + 1);
    under[taken].resize(page_bytes);
    copy_picture_under_overlays(under[taken].data());
    const OverlayRecord& r = overlay_record();
    kinds_seen.panel |= r.blocks[overlay_panel].order != 0;
    kinds_seen.popup |= r.blocks[overlay_popup].order != 0;
    if (r.blocks[overlay_popup].order)
        kinds_seen.popup_corners.insert({r.blocks[overlay_popup].x0, r.blocks[overlay_popup].y0});
    if (r.marks.order) {
        kinds_seen.pen_cursor |= r.marks.count == 3 || r.marks.count == 5;
        kinds_seen.confirm |= r.marks.count == 27;
        kinds_seen.markers |= r.marks.count == 16;
    }
}

void watch_report_polls(SerialPoll poll) {
    if (poll == SerialPoll::rx_count) watch_under_overlays();
}

// A line end that only lets the driver tell of each look for a report.
struct QuietLine : SerialLine {
    void open(uint8_t, uint8_t) override {}
    void close(bool) override {}
    bool service(SerialPoll) override { return false; }
    void idle(int) override {}
};

// The program from its first report: a noisy page 0, the panel at (100, 40),
// the first `count` reports of the session, then ESC held, as a user who
// presses ESC right after them. Page 0 as the run leaves it.
std::vector<uint8_t> run_with_esc_after(size_t count, bool watch) {
    reset_all_state();
    reset_dos_memory();
    feed_setup();
    fill_pages_with_noise();
    EXPECT_EQ(store_screen(), 0);
    settings.panel_x = 100;
    settings.panel_y = 40;
    settings.pen_level = 60;
    QuietLine line;
    serial_attach_line(&line);
    serial_open(0, 0, 0, 0);
    const std::vector<Report> reports = session();
    for (size_t i = 0; i < count; ++i)
        feed_pixel(reports[i].x, reports[i].y, reports[i].pressure, reports[i].buttons);
    feed_esc_when_used_up();
    feed_watch = watch ? watch_under_overlays : nullptr;
    serial_taps.polled = nullptr;
    if (watch) serial_taps.polled = watch_report_polls;
    run_main_loop();
    feed_teardown();
    serial_taps.polled = nullptr;
    serial_close(0);
    serial_attach_line(nullptr);
    release_screen_store();
    return copy_page(0);
}

// Were the program cut off after any report, the picture put back from the
// record is the picture it leaves when ESC comes right after that report.
TEST(OverlayRecord, PictureUnderTheOverlaysIsWhatEscLeavesAtEveryStepOfASession) {
    reports_in_session = session().size();
    under.clear();
    kinds_seen = {};
    const std::vector<uint8_t> last = run_with_esc_after(reports_in_session, true);
    EXPECT_EQ(level_in(last, 5, 5), 195) << "filled by the screen menu";
    ASSERT_EQ(under.size(), reports_in_session + 1);
    EXPECT_TRUE(kinds_seen.panel && kinds_seen.popup && kinds_seen.pen_cursor &&
                kinds_seen.confirm && kinds_seen.markers);
    // Eight pop-ups, the screen menu among them.
    EXPECT_GE(kinds_seen.popup_corners.size(), 8u);
    size_t checked = 0;
    for (size_t k = 0; k <= reports_in_session; ++k) {
        SCOPED_TRACE(k);
        std::vector<uint8_t> left = run_with_esc_after(k, false);
        ASSERT_EQ(under[k].size(), page_bytes);
        ASSERT_TRUE(left == under[k]);
        ++checked;
    }
    EXPECT_EQ(checked, reports_in_session + 1);
}

struct OverlayRecordTest : testing::Test {
    void SetUp() override {
        reset_all_state();
        fill_pages_with_noise();
    }
};

// Put back as the program itself takes them off: the cursor first, then the
// pop-up over the panel, then the panel; afterwards the record is empty.
TEST_F(OverlayRecordTest, PutBackUndoesNestedOverlaysLastFirst) {
    const std::vector<uint8_t> picture = copy_page(0);
    uint8_t panel_buffer[73 * 60], popup_buffer[6400];
    save_under_overlay(overlay_panel, 100, 40, 172, 99, panel_buffer);
    fill_box(100, 40, 172, 99, 0);
    save_under_overlay(overlay_popup, 150, 60, 230, 120, popup_buffer);
    fill_box(150, 60, 230, 120, 255);
    show_cursor(160, 70);
    EXPECT_TRUE(picture_overlaid());
    std::vector<uint8_t> copy(page_bytes);
    copy_picture_under_overlays(copy.data());
    EXPECT_TRUE(copy == picture);
    put_back_overlaid_picture();
    EXPECT_TRUE(copy_page(0) == picture);
    EXPECT_FALSE(picture_overlaid());
    fill_box(0, 0, 10, 10, 7);
    const std::vector<uint8_t> after = copy_page(0);
    put_back_overlaid_picture();
    EXPECT_TRUE(copy_page(0) == after);
}

// A record that was not made by a save (a damaged or foreign file) changes
// nothing but page 0, never hangs and never writes outside the pages.
TEST_F(OverlayRecordTest, DamagedRecordsAreSafeToPutBack) {
    const std::vector<uint8_t> page1 = copy_page(1);
    std::vector<OverlayRecord> records(8);
    uint32_t v = 99;
    for (size_t i = 0; i < records.size(); ++i) {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&records[i]);
        for (size_t b = 0; b < sizeof(OverlayRecord); ++b) {
            v = v * 1103515245u + 12345u;
            bytes[b] = i < 4 ? uint8_t(v >> 16) : uint8_t(i == 4 ? 0xFF : 0x7F);
        }
    }
    records[5].blocks[0] = {1, -32768, -32768, 32767, 32767, {}};
    records[6].blocks[1] = {2, 0, 0, 32767, 0, {}};
    records[7].marks.order = 3;
    records[7].marks.count = 65535;
    for (OverlayRecord& r : records) {
        attach_overlay_record(&r);
        std::vector<uint8_t> copy(page_bytes);
        copy_picture_under_overlays(copy.data());
        put_back_overlaid_picture();
        EXPECT_FALSE(picture_overlaid());
    }
    attach_overlay_record(nullptr);
    EXPECT_TRUE(copy_page(1) == page1);
}

// Orders run out only after billions of overlays; they are numbered again
// and keep their ranking.
TEST_F(OverlayRecordTest, OrdersNumberedAgainKeepTheirRanking) {
    OverlayRecord r = {};
    attach_overlay_record(&r);
    const std::vector<uint8_t> picture = copy_page(0);
    uint8_t panel_buffer[73 * 60], popup_buffer[6400];
    r.last_order = 0xFFFFFEF0u;
    save_under_overlay(overlay_panel, 10, 10, 40, 40, panel_buffer);
    fill_box(10, 10, 40, 40, 1);
    r.last_order = 0xFFFFFFF0u;
    save_under_overlay(overlay_popup, 20, 20, 60, 60, popup_buffer);
    fill_box(20, 20, 60, 60, 2);
    show_cursor(30, 30);
    EXPECT_LT(r.last_order, 0x100u);
    EXPECT_LT(r.blocks[overlay_panel].order, r.blocks[overlay_popup].order);
    EXPECT_LT(r.blocks[overlay_popup].order, r.marks.order);
    put_back_overlaid_picture();
    EXPECT_TRUE(copy_page(0) == picture);
    attach_overlay_record(nullptr);
}

// A mark's pixels saved together as a shape about an anchor leave the record
// as saving them one by one does: over an empty record, over marks already
// kept (more or fewer of them) and past the area's size.
TEST_F(OverlayRecordTest, MarksSavedTogetherLeaveTheRecordAsOneByOne) {
    int16_t xs[30], ys[30];
    uint8_t levels[30];
    MarkPoint shape[30]; // the same points as steps from (600, 390)
    for (int i = 0; i < 30; ++i) {
        xs[i] = int16_t(600 + i);
        ys[i] = int16_t(390 - i);
        levels[i] = uint8_t(7 * i + 3);
        shape[i] = {int8_t(i), int8_t(-i)};
    }
    struct Case {
        uint8_t before; // marks kept already, one by one (0: none)
        uint8_t count;
    } cases[] = {{0, 3}, {0, 5}, {0, 27}, {0, 30}, {0, 0}, {5, 3}, {3, 5}, {27, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.before) << " then " << int(c.count));
        OverlayRecord by_shape, one_by_one;
        std::memset(&by_shape, 0, sizeof by_shape); // padding too: compared whole
        std::memset(&one_by_one, 0, sizeof one_by_one);
        by_shape.last_order = one_by_one.last_order = 41;
        for (OverlayRecord* r : {&by_shape, &one_by_one}) {
            attach_overlay_record(r);
            for (uint8_t i = 0; i < c.before; ++i)
                save_under_mark(i, int16_t(i), int16_t(i), uint8_t(200 + i));
        }
        attach_overlay_record(&by_shape);
        save_under_mark_shape(c.count, 600, 390, shape, levels);
        attach_overlay_record(&one_by_one);
        for (uint8_t i = 0; i < c.count; ++i) save_under_mark(i, xs[i], ys[i], levels[i]);
        attach_overlay_record(nullptr);
        EXPECT_EQ(std::memcmp(&by_shape, &one_by_one, sizeof by_shape), 0);
        EXPECT_EQ(by_shape.marks.count, std::max<int>(c.before, std::min<int>(c.count, 27)));
    }
}

} // namespace

namespace {

// What a power loss may find is what the last sync made durable: at every sync
// of a whole-screen change, the record's promise and the pages it stands for
// must already be whole. Each sync is seen with the record and the pages as
// they are then.
struct SyncSeen {
    uint8_t what;
    bool promised;
    bool levels_are_before; // the record's levels hold the pages before
    bool pages_are_after;   // the frame buffer holds the pages after
};
std::vector<SyncSeen> syncs_seen;
std::vector<uint8_t> pages_before, pages_after;

std::vector<uint8_t> both_pages() {
    std::vector<uint8_t> b = copy_page(0), p1 = copy_page(1);
    b.insert(b.end(), p1.begin(), p1.end());
    return b;
}

void see_sync(uint8_t what) {
    const OverlayRecord& r = overlay_record();
    syncs_seen.push_back({what, r.pages.promise == pages_promised,
                          std::memcmp(r.pages.levels, pages_before.data(), 2 * page_bytes) == 0,
                          both_pages() == pages_after});
}

TEST_F(OverlayRecordTest, WholeScreenChangeSyncsThePromiseBeforeAndThePagesAfter) {
    fill_box(0, 0, 639, 199, 30);
    pages_before = both_pages();
    swap_pages();
    pages_after = both_pages();
    swap_pages();
    syncs_seen.clear();
    attach_record_sync(see_sync);
    begin_whole_screen_change();
    swap_pages();
    end_whole_screen_change();
    attach_record_sync(nullptr);
    const SyncSeen expected[] = {
        {sync_record, false, true, false}, // the levels, not yet promised
        {sync_record, true, true, false},  // the promise, before any pixel changes
        {sync_pages, true, true, true},    // the pages after, while still promised
        {sync_record, false, true, true},  // the promise let go
    };
    ASSERT_EQ(syncs_seen.size(), std::size(expected));
    for (size_t i = 0; i < syncs_seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(syncs_seen[i].what, expected[i].what);
        EXPECT_EQ(syncs_seen[i].promised, expected[i].promised);
        EXPECT_EQ(syncs_seen[i].levels_are_before, expected[i].levels_are_before);
        EXPECT_EQ(syncs_seen[i].pages_are_after, expected[i].pages_are_after);
    }
    EXPECT_FALSE(picture_overlaid());
}

} // namespace
