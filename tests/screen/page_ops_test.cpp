/*
 * Checks the operations that swap, copy, mirror and rotate whole pages. The fixture fills both
 * pages with different patterns and keeps snapshots, and the tests compare the pages with these
 * after each operation or sequence. Rotations treat the two pages as one double-width or
 * double-height picture, so pixels leaving one page enter the other. A page also has a hidden tail
 * after its 640 by 400 picture, which mirrors and vertical rotations must leave alone.
 */
#include <gtest/gtest.h>

#include "page_probe.h"
#include "reset_all.h"
#include "screen/primitives.h"
#include "screen/screen_store.h"

namespace {

struct PageOpsTest : testing::Test {
    void SetUp() override {
        reset_all_state();
        fill_pattern(0, 0);
        // The seeds make the pages differ by 101 at every equal offset, so a byte taken from the
        // wrong page shows.
        fill_pattern(1, 101);
        page0 = snapshot(0);
        page1 = snapshot(1);
    }
    std::vector<uint8_t> page0, page1;
};

using Operation = void (*)();

// The wrappers fix the argument so that a rotation fits Operation. A positive amount moves the
// picture left, by a quarter of its width here, so the double row of 1280 columns is back in place
// after eight calls.
void rotate_left() {
    rotate_pages_horizontally(160);
}
void rotate_right() {
    rotate_pages_horizontally(-160);
}
// A quarter of the height: eight calls make up the 800 rows of both pages.
void rotate_up() {
    rotate_pages_vertically(100);
}
void rotate_down() {
    rotate_pages_vertically(-100);
}

TEST_F(PageOpsTest, EveryOperationReturnsOnPageZero) {
    const Operation operations[] = {swap_pages,        copy_page_1_to_0,  copy_page_0_to_1,
                                    mirror_left_right, mirror_top_bottom, rotate_left,
                                    rotate_right,      rotate_up,         rotate_down};
    for (Operation operation : operations) {
        // Selected anew for each operation, so that ending on page 0 is the operation's own doing.
        select_access_page(1);
        operation();
        EXPECT_EQ(frame_buffer.access_page, 0);
        EXPECT_EQ(frame_buffer.access, frame_buffer.pages[0]);
    }
}

// Sequences that must leave both pages, hidden tails included, as they were.
TEST_F(PageOpsTest, RoundTripsRestoreBothPages) {
    struct Trip {
        const char* name;
        std::vector<Operation> steps;
    };
    const Trip trips[] = {
        {"swap twice", {swap_pages, swap_pages}},
        {"left, right", {rotate_left, rotate_right}},
        {"right, left", {rotate_right, rotate_left}},
        {"left eight times", std::vector<Operation>(8, rotate_left)},
        {"up, down", {rotate_up, rotate_down}},
        {"up eight times", std::vector<Operation>(8, rotate_up)},
        {"down eight times", std::vector<Operation>(8, rotate_down)},
        {"mirror left-right twice", {mirror_left_right, mirror_left_right}},
        {"mirror top-bottom twice", {mirror_top_bottom, mirror_top_bottom}},
    };
    for (const Trip& trip : trips) {
        // Pages are not refilled between trips: each starts from what the last one left, so one
        // failing trip can make later ones fail too.
        for (Operation step : trip.steps) step();
        EXPECT_TRUE(changed_since(page0, 0).empty()) << trip.name;
        EXPECT_TRUE(changed_since(page1, 1).empty()) << trip.name;
    }
}

TEST_F(PageOpsTest, SwapExchangesEveryByte) {
    swap_pages();
    EXPECT_EQ(snapshot(0), page1);
    EXPECT_EQ(snapshot(1), page0);
}

TEST_F(PageOpsTest, CopiesTakeTheWholePageAndLeaveTheSource) {
    copy_page_1_to_0();
    EXPECT_EQ(snapshot(0), page1);
    EXPECT_EQ(snapshot(1), page1);

    // Refills both pages, since the first copy has overwritten page 0; the pattern is fixed, so
    // the snapshots come out the same.
    SetUp();
    copy_page_0_to_1();
    EXPECT_EQ(snapshot(0), page0);
    EXPECT_EQ(snapshot(1), page0);
    swap_pages();
    EXPECT_EQ(snapshot(0), page0);
}

TEST_F(PageOpsTest, MirrorsFlipPageZeroOnly) {
    mirror_left_right();
    for (int y : {0, 123, 399})
        for (int x : {0, 1, 319, 320, 638, 639})
            EXPECT_EQ(level_at(x, y), page0[y * 640 + (639 - x)]) << x << "," << y;
    // Mirroring again undoes the first flip, so the top-bottom check can compare with page0
    // directly.
    mirror_left_right();
    mirror_top_bottom();
    for (int y : {0, 1, 199, 200, 399})
        for (int x : {0, 321, 639})
            EXPECT_EQ(level_at(x, y), page0[(399 - y) * 640 + x]) << x << "," << y;
    EXPECT_EQ(snapshot(1), page1);
    for (uint32_t o = picture_bytes; o < page_bytes; ++o)
        ASSERT_EQ(frame_buffer.pages[0][o], page0[o]) << "tail " << o;
}

TEST_F(PageOpsTest, HorizontalRotationMovesTheDoubleRow) {
    // fill_box draws on the access page, hence the switch to page 1 and back around the second
    // fill.
    fill_box(0, 0, 639, 399, 255);
    select_access_page(1);
    fill_box(0, 0, 639, 399, 0);
    select_access_page(0);
    rotate_pages_horizontally(160);
    for (int y : {0, 200, 399}) {
        for (int x : {0, 479}) {
            EXPECT_EQ(level_at(x, y, 0), 255);
            EXPECT_EQ(level_at(x, y, 1), 0);
        }
        // After a shift by 160 the seam lies at 640 - 160 = 480: from there on each page shows the
        // other's first 160 columns.
        for (int x : {480, 639}) {
            EXPECT_EQ(level_at(x, y, 0), 0);
            EXPECT_EQ(level_at(x, y, 1), 255);
        }
    }

    SetUp();
    rotate_pages_horizontally(160);
    EXPECT_EQ(level_at(0, 7, 0), page0[7 * 640 + 160]);
    EXPECT_EQ(level_at(480, 7, 0), page1[7 * 640 + 0]);
    EXPECT_EQ(level_at(480, 7, 1), page0[7 * 640 + 0]);
    EXPECT_EQ(level_at(639, 7, 1), page0[7 * 640 + 159]);
    // The first call undoes the rotation above and the second leaves a net shift of 160 to the
    // right, so column 0 comes from column 480 of page 1.
    rotate_pages_horizontally(-160);
    rotate_pages_horizontally(-160);
    EXPECT_EQ(level_at(160, 7, 0), page0[7 * 640 + 0]);
    EXPECT_EQ(level_at(0, 7, 0), page1[7 * 640 + 480]);
}

TEST_F(PageOpsTest, VerticalRotationMovesTheDoubleColumnAndSparesTheTails) {
    rotate_pages_vertically(100);
    EXPECT_EQ(level_at(5, 0, 0), page0[100 * 640 + 5]);
    EXPECT_EQ(level_at(5, 300, 0), page1[0 * 640 + 5]);
    EXPECT_EQ(level_at(5, 300, 1), page0[0 * 640 + 5]);
    EXPECT_EQ(level_at(5, 399, 1), page0[99 * 640 + 5]);
    // Rows cross between the pages, but each tail stays with its own page.
    for (int page = 0; page < 2; ++page) {
        const auto& before = page == 0 ? page0 : page1;
        for (uint32_t o = picture_bytes; o < page_bytes; ++o)
            ASSERT_EQ(frame_buffer.pages[page][o], before[o]) << "tail " << o;
    }
    SetUp();
    rotate_pages_vertically(-100);
    EXPECT_EQ(level_at(5, 100, 0), page0[0 * 640 + 5]);
    EXPECT_EQ(level_at(5, 0, 0), page1[300 * 640 + 5]);
}

} // namespace
