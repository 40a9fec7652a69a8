// Undo and redo through the main loop: random sessions of strokes with every
// tool, stencil and source, whole-screen operations from the screen menu and
// pop-ups, with undos and redos at random points, held against copies of both
// pages taken at each rest; the brush window after an undo; requests made
// while a pop-up is open; the room pushing out the oldest steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "app/main_loop.h"
#include "brush/dither.h"
#include "brush/tip_shape.h"
#include "brush/window.h"
#include "pen_feed.h"
#include "records/settings.h"
#include "records/tools.h"
#include "reset_all.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"
#include "screen/history.h"
#include "screen/overlays.h"

namespace {

void prepare_brush() {
    select_tip_shape(settings.tip_shape);
    build_brush_masks();
    load_dither_matrix(settings.pattern);
}

struct Pages {
    std::vector<uint8_t> p0, p1;
    bool operator==(const Pages& o) const { return p0 == o.p0 && p1 == o.p1; }
};

// Both pages as the picture holds them, under whatever is drawn over page 0.
Pages picture() {
    Pages p;
    p.p0.resize(page_bytes);
    copy_picture_under_overlays(p.p0.data());
    p.p1 = copy_page(1);
    return p;
}

// The pages at each rest, and which of them the picture should be.
struct Model {
    std::vector<Pages> states;
    size_t at = 0;
    int mismatches = 0;
    int checks_with_panel = 0;
    // After something that may have changed the picture: a step if it did.
    void changed() {
        Pages now = picture();
        if (now == states[at]) return;
        states.resize(at + 1);
        states.push_back(std::move(now));
        ++at;
    }
    void check(const char* what, size_t event) {
        const bool same = picture() == states[at];
        const bool counts =
            history_undo_count() == at && history_redo_count() == states.size() - 1 - at;
        // A panel still drawn over the picture shows it through its title bar.
        const int16_t x = settings.panel_x, y = settings.panel_y;
        const bool shown = overlay_record().blocks[overlay_panel].order != 0;
        const bool panel = !shown || (get_pixel(int16_t(x + 1), int16_t(y + 1)) == 0 &&
                                      get_pixel(int16_t(x + 2), int16_t(y + 1)) ==
                                          level_in(states[at].p0, x + 2, y + 1));
        checks_with_panel += shown;
        if (!same || !counts || !panel) {
            ++mismatches;
            ADD_FAILURE() << what << " at event " << event << ": pages " << same << " counts "
                          << counts << " (" << history_undo_count() << "/" << history_redo_count()
                          << ", want " << at << "/" << states.size() - 1 - at << ") panel "
                          << panel;
        }
    }
};

// Where the session's panel is.
int16_t panel_x = 283, panel_y = 170;
// The pen the script has chosen last: its box opens the brush pop-up.
int8_t script_tone = 1;

bool over_panel(int16_t x, int16_t y) {
    return x >= panel_x - 12 && x <= panel_x + 84 && y >= panel_y - 12 && y <= panel_y + 71;
}

struct HistoryTest : testing::Test {
    std::vector<uint8_t> store;
    void SetUp() override {
        reset_all_state();
        use_ud_without_cuts(); // every pressure of a stroke paints
        fill_pages_with_noise();
        prepare_brush();
        attach(8u << 20);
    }
    // A session of one tool that reads the window, no scatter, a fixed pattern.
    void SetUpSession(uint8_t tool) {
        SetUp();
        settings.tool = tool;
        settings.pen_tone = 1;
        settings.brush_size = 7;
        settings.scatter = 0;
        settings.pattern = 0;
        settings.pen_level = -1;
        prepare_brush();
    }
    void attach(uint32_t room) {
        store.assign(history_store_bytes(room), 0);
        kept = store;
        EXPECT_EQ(attach_history_store(store.data(), store.size()), HistoryAttach::fresh);
    }
    // A copy of the store brought up to date with only what the history says
    // it wrote, as a host keeps it on disk.
    std::vector<uint8_t> kept;
    bool kept_copy_is_the_store() {
        history_take_changes(
            [](uint64_t at, uint64_t n, void* c) {
                auto* t = static_cast<HistoryTest*>(c);
                std::memcpy(t->kept.data() + at, t->store.data() + at, n);
            },
            this);
        return kept == store;
    }
};

// A brush chosen as the script is made, set when the script gets there.
struct Brush {
    uint8_t tool, size, soft, tip, source, strength;
    int8_t tone, pattern, scatter;
    int16_t level;
    void set() const {
        Settings& s = settings;
        s.tool = tool;
        s.pen_tone = tone;
        s.brush_size = size;
        s.soft_edge = soft;
        s.tip_shape = tip;
        s.source_mode = source;
        s.pen_level = level;
        s.strength = strength;
        s.pattern = pattern;
        s.scatter = scatter;
        prepare_brush();
    }
};

Brush choose_brush(std::mt19937& rng) {
    Brush b;
    b.tool = uint8_t(rng() % (tool_last + 1));
    b.tone = rng() % 2 ? 1 : -1;
    b.size = uint8_t(1 + rng() % 7);
    b.soft = uint8_t(rng() % 2);
    b.tip = uint8_t(rng() % 16);
    b.source = uint8_t(rng() % 3);
    b.level = rng() % 4 == 0 ? int16_t(-1) : int16_t(rng() % 256);
    b.strength = uint8_t(rng() % 256);
    b.pattern = int8_t(rng() % 8);
    b.scatter = int8_t(rng() % 3 == 0 ? 2 * (rng() % 20) : 0);
    script_tone = b.tone;
    return b;
}

int16_t coordinate(std::mt19937& rng, int16_t limit) {
    return int16_t(rng() % uint32_t(limit));
}

// A stroke of three segments that starts off the panel.
void stroke(TestPenFeed& feed, std::mt19937& rng) {
    int16_t x, y;
    do {
        x = coordinate(rng, 640);
        y = coordinate(rng, 400);
    } while (over_panel(x, y));
    feed.then([brush = choose_brush(rng)] { brush.set(); });
    feed.up(x, y).up(x, y);
    const int16_t pressure = int16_t(2 * (1 + rng() % 123));
    feed.tip(x, y, pressure);
    for (int i = 0; i < 3; ++i) {
        x = int16_t(std::clamp<int>(x + int(rng() % 81) - 40, 0, 639));
        y = int16_t(std::clamp<int>(y + int(rng() % 81) - 40, 0, 399));
        feed.tip(x, y, int16_t(2 * (1 + rng() % 123)));
    }
    feed.up(x, y);
}

// A tap on the panel's screen-menu button, one of the operations that need no
// confirming click, and the menu closed with the side switch.
void screen_operation(TestPenFeed& feed, std::mt19937& rng) {
    static const int16_t buttons[] = {2, 3, 4, 5, 7, 8, 9};
    const int16_t b = buttons[rng() % 7];
    const int16_t tx = int16_t(panel_x + 46), ty = int16_t(panel_y + 52);
    const int16_t mx = int16_t(tx - 36), my = int16_t(ty - 15);
    const int16_t bx = int16_t(mx + 8 + 14 * (b % 5)), by = int16_t(my + 8 + 14 * (b / 5));
    feed.up(tx, ty).tip(tx, ty, 200).up(tx, ty).up(bx, by).tip(bx, by, 200);
    for (int i = 0; i < 3; ++i) feed.up(bx, by);
    feed.side(bx, by);
    for (int i = 0; i < 4; ++i) feed.up(bx, by);
    feed.up(100, 100);
}

// A tap on the active pen's box opens the brush pop-up; it is closed again
// with the side switch.
void brush_popup(TestPenFeed& feed) {
    const int16_t tx = int16_t(panel_x + (script_tone > 0 ? 22 : 36)), ty = int16_t(panel_y + 14);
    feed.up(tx, ty).tip(tx, ty, 200).up(tx, ty).up(tx, ty).side(tx, ty);
    for (int i = 0; i < 4; ++i) feed.up(tx, ty);
    feed.up(100, 100);
}

TEST_F(HistoryTest, RandomSessionsUndoAndRedoBothPagesExactly) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        SetUp();
        std::mt19937 rng(seed);
        // The panel where the user left it.
        panel_x = int16_t(100 + 60 * seed);
        panel_y = int16_t(50 + 40 * seed);
        settings.panel_x = panel_x;
        settings.panel_y = panel_y;
        script_tone = settings.pen_tone;
        Model model;
        model.states.push_back(picture());
        TestPenFeed feed(TestPenFeed::later);
        feed.up(100, 100);
        for (size_t event = 0; event < 60; ++event) {
            const uint32_t what = rng() % 10;
            if (what < 4) {
                stroke(feed, rng);
                feed.then([&model, event] {
                    model.changed();
                    model.check("after a stroke", event);
                });
            } else if (what < 5) {
                screen_operation(feed, rng);
                feed.then([&model, event] {
                    model.changed();
                    model.check("after a screen operation", event);
                });
            } else if (what < 6) {
                brush_popup(feed);
                feed.then([&model, event] {
                    model.changed();
                    model.check("after the brush pop-up", event);
                });
            } else {
                const bool undo = what < 8 || rng() % 3 == 0;
                const int times = 1 + int(rng() % 2);
                feed.then([undo, times, &model] {
                    for (int i = 0; i < times; ++i) {
                        history_ask(undo ? history_ask_undo : history_ask_redo);
                        if (undo && model.at > 0) --model.at;
                        if (!undo && model.at + 1 < model.states.size()) ++model.at;
                    }
                });
                feed.up(int16_t(100 + event), 90);
                feed.then([this, &model, event] {
                    model.check("after undo or redo", event);
                    EXPECT_TRUE(kept_copy_is_the_store()) << "event " << event;
                });
            }
        }
        feed.start({});
        settings.tablet_kind = tablet_ud0608r;
        run_main_loop();
        EXPECT_EQ(model.mismatches, 0);
        EXPECT_GT(model.states.size(), 5u);
        EXPECT_GT(model.checks_with_panel, 3);
        // Everything undone is the picture the session started on.
        for (size_t i = 0; i < model.states.size(); ++i) history_undo();
        EXPECT_TRUE(picture() == model.states[0]);
        EXPECT_TRUE(kept_copy_is_the_store());
    }
}

} // namespace

// A stroke that starts where an undone one ended reads the picture as the
// undo left it, for every tool whose rule reads the brush's window.
TEST_F(HistoryTest, TheStrokeAfterAnUndoReadsTheUndonePicture) {
    for (uint8_t tool : {tool_relative, tool_blur, tool_sized_relative, tool_paint}) {
        SCOPED_TRACE(int(tool));
        auto session = [this, tool](bool with_undone_stroke, int16_t& wx, int16_t& wy) {
            SetUpSession(tool);
            TestPenFeed feed(TestPenFeed::later);
            feed.up(60, 60).tip(60, 60, 246).tip(120, 80, 246).up(120, 80);
            if (with_undone_stroke) {
                feed.up(100, 300).tip(100, 300, 246).tip(160, 320, 246).up(160, 320);
                feed.then([] { history_ask(history_ask_undo); }).up(160, 320);
                feed.then([&wx, &wy] {
                    wx = window_x;
                    wy = window_y;
                });
            } else {
                // The window where the undone stroke left it, read from the picture.
                feed.up(160, 320).then([&wx, &wy] { rebuild_window(wx, wy); });
            }
            feed.up(160, 320).tip(160, 320, 246).tip(200, 330, 246).up(200, 330).up(200, 330);
            feed.start({});
            run_main_loop();
            return picture();
        };
        int16_t wx = 0, wy = 0;
        const Pages undone = session(true, wx, wy);
        const Pages direct = session(false, wx, wy);
        EXPECT_TRUE(undone == direct);
    }
}

// Asked while a pop-up is open, an undo waits for the rest after it closes.
TEST_F(HistoryTest, AnUndoAskedInAPopUpHappensAtTheNextRest) {
    TestPenFeed feed(TestPenFeed::later);
    Pages before, painted;
    uint32_t undos_in_popup = 99;
    feed.then([&before] { before = picture(); });
    feed.up(60, 60).tip(60, 60, 246).tip(120, 80, 246).up(120, 80);
    feed.then([&painted] { painted = picture(); });
    const int16_t tx = int16_t(settings.panel_x + 22), ty = int16_t(settings.panel_y + 14);
    feed.up(tx, ty).tip(tx, ty, 200).up(tx, ty);
    feed.then([] { history_ask(history_ask_undo); });
    feed.up(tx, ty).then([&undos_in_popup] { undos_in_popup = history_undo_count(); });
    feed.side(tx, ty);
    for (int i = 0; i < 4; ++i) feed.up(tx, ty);
    feed.up(100, 100).up(100, 100);
    feed.start({});
    run_main_loop();
    EXPECT_FALSE(before == painted);
    EXPECT_EQ(undos_in_popup, 1u);
    EXPECT_TRUE(picture() == before);
    EXPECT_EQ(history_undo_count(), 0u);
    EXPECT_EQ(history_redo_count(), 1u);
}

// An undo asked while the program waits at rest for a tablet that sends
// nothing more (the pen gone away, or hovering still) is taken at once, with
// no report; one asked with the tip held down, or after part of a report came,
// waits for the bytes that end that and is taken with them. The tablet sends
// nothing else.
TEST_F(HistoryTest, AnUndoAskedWhileThePenSendsNothingIsTakenAtRestWithoutAReport) {
    const std::vector<uint8_t> away = {0x80, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        bool lifted;                    // the stroke ends with the pen lifted
        std::vector<uint8_t> before;    // bytes that come just before the ask
        std::vector<uint8_t> finishing; // bytes the undo waits for ({}: none)
    };
    // The pen lifted at tablet (832, 976), pressure field -60.
    const std::vector<uint8_t> lift = {0xC0, 0x06, 0x40, 0x00, 0x07, 0x50, 0x44};
    const Case cases[] = {
        {"the pen gone away", true, away, {}},
        {"the pen hovering still", true, {}, {}},
        {"the tip held down", false, {}, lift},
        {"part of a report come",
         true,
         {away.begin(), away.begin() + 3},
         {away.begin() + 3, away.end()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        TestPenFeed feed(TestPenFeed::later);
        Pages before;
        feed.up(60, 60).then([&before] { before = picture(); });
        feed.tip(60, 60, 246).tip(120, 80, 246);
        if (c.lifted) feed.up(120, 80);
        // Once the script is used up the tablet sends nothing but what the
        // case gives; each look for bytes from then on comes here.
        int looks = 0, asked_at = 0, taken_at = 0, finished_at = 0;
        feed.when_used_up = [&] {
            ++looks;
            if (asked_at == 0) {
                if (!c.before.empty())
                    serial_line_deliver(c.before.data(), uint16_t(c.before.size()));
                history_ask(history_ask_undo);
                asked_at = looks;
            } else if (taken_at == 0 && history_redo_count() == 1) {
                taken_at = looks;
            } else if (finished_at == 0 && !c.finishing.empty() && looks - asked_at >= 5000) {
                serial_line_deliver(c.finishing.data(), uint16_t(c.finishing.size()));
                finished_at = looks;
            } else if (taken_at != 0 || looks - asked_at >= 20000) {
                set_key_state_byte(bios_esc_keys, 0x01);
            }
        };
        feed.start({});
        run_main_loop();
        ASSERT_NE(taken_at, 0) << "the undo waited past the last look";
        if (c.finishing.empty()) {
            EXPECT_LE(taken_at - asked_at, 2) << "at once";
        } else {
            EXPECT_GT(finished_at, 0) << "not before the bytes came";
            EXPECT_LE(taken_at - finished_at, 2) << "with them";
        }
        EXPECT_TRUE(picture() == before);
        EXPECT_EQ(history_undo_count(), 0u);
        EXPECT_EQ(history_redo_count(), 1u);
    }
}

// When the room is full the oldest steps go: every step still kept undoes
// exactly, back to the picture after the last one dropped.
TEST_F(HistoryTest, AFullRoomDropsTheOldestSteps) {
    attach(12u << 10);
    std::mt19937 rng(7);
    Model model;
    model.states.push_back(picture());
    TestPenFeed feed(TestPenFeed::later);
    feed.up(100, 100);
    for (size_t event = 0; event < 40; ++event) {
        stroke(feed, rng);
        feed.then([&model] { model.changed(); });
    }
    feed.start({});
    run_main_loop();
    const uint32_t kept = history_undo_count();
    EXPECT_GT(kept, 2u);
    EXPECT_LT(kept, model.states.size() - 1);
    while (history_undo()) {
    }
    EXPECT_TRUE(picture() == model.states[model.states.size() - 1 - kept]);
    EXPECT_EQ(history_redo_count(), kept);
    while (history_redo()) {
    }
    EXPECT_TRUE(picture() == model.states.back());
}

// A step larger than the whole room is not kept, and takes the steps before
// it along; the next step undoes back to the picture it made.
TEST_F(HistoryTest, AStepLargerThanTheRoomLeavesNothingToUndo) {
    attach(8u << 10);
    TestPenFeed feed(TestPenFeed::later);
    Pages after_big;
    feed.up(60, 60).tip(60, 60, 246).tip(61, 60, 246).up(61, 60);
    // Everything on page 1 changes: far more than the room holds.
    feed.then([] {
        select_access_page(1);
        for (int16_t y = 0; y < screen_h; ++y)
            for (int16_t x = 0; x < screen_w; ++x) put_pixel(x, y, uint8_t(x + y));
        select_access_page(0);
    });
    feed.up(300, 20).tip(300, 20, 246).up(300, 20);
    feed.then([&after_big] { after_big = picture(); });
    feed.up(500, 300).tip(500, 300, 246).tip(520, 310, 246).up(520, 310).up(520, 310);
    feed.start({});
    run_main_loop();
    EXPECT_EQ(history_undo_count(), 1u);
    EXPECT_TRUE(history_undo());
    EXPECT_TRUE(picture() == after_big);
}

// A store an earlier version left, whose records were checked a byte at a
// time, is taken whole: its steps and rows read the same after it is attached,
// and attached again it is still kept.
TEST(HistoryStore, AStoreOfTheFirstVersionIsTakenAndCheckedAgain) {
    reset_all_state();
    std::vector<uint8_t> seed;
    {
        FILE* f = std::fopen(SHADINK_TEST_DATA "/../../fuzz/corpus/history_file/"
                                               "three_strokes_one_undone",
                             "rb");
        ASSERT_NE(f, nullptr);
        seed.resize(1 << 16);
        seed.resize(std::fread(seed.data(), 1, seed.size(), f));
        std::fclose(f);
    }
    ASSERT_GT(seed.size(), history_head_bytes);
    // The room the seed was made with: what follows its header area, 4096 at least.
    const size_t room = std::max<size_t>(4096, (seed.size() - history_head_bytes + 7) / 8 * 8);
    std::vector<uint8_t> store(history_store_bytes(room), 0);
    std::memcpy(store.data(), seed.data(), history_head_bytes);
    std::memcpy(store.data() + history_fixed_bytes, seed.data() + history_head_bytes,
                seed.size() - history_head_bytes);
    const auto steps = [&store](uint32_t& applied) {
        std::vector<std::vector<uint8_t>> rows;
        const bool whole = history_read_steps(
            store.data(), store.size(),
            [](const HistoryStepView& step, void* c) {
                auto& rows = *static_cast<std::vector<std::vector<uint8_t>>*>(c);
                for (uint16_t r = 0; r < step.rows; ++r) {
                    std::vector<uint8_t> row(history_row_bytes + 2);
                    uint16_t page_row = 0;
                    EXPECT_TRUE(history_step_row(step, r, page_row, row.data()));
                    std::memcpy(row.data() + history_row_bytes, &page_row, 2);
                    rows.push_back(row);
                }
            },
            &rows, applied);
        EXPECT_TRUE(whole);
        return rows;
    };
    uint32_t applied_before = 0, applied_after = 0;
    const auto before = steps(applied_before);
    ASSERT_FALSE(before.empty());
    const std::vector<uint8_t> first_version = store;
    EXPECT_EQ(attach_history_store(store.data(), store.size()), HistoryAttach::kept);
    EXPECT_NE(store, first_version);
    EXPECT_TRUE(steps(applied_after) == before);
    EXPECT_EQ(applied_after, applied_before);
    const std::vector<uint8_t> checked_again = store;
    EXPECT_EQ(attach_history_store(store.data(), store.size()), HistoryAttach::kept);
    EXPECT_EQ(store, checked_again);
}
