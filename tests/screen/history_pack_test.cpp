// A step packs only the levels that changed, a row at a time: for each way
// changed levels can lie among a row's tiles (at a tile's edge, in its second
// half only, runs longer than a literal can say, long stretches of equal
// levels between, the short last row of a page), the step's rows unpack to
// exactly what changed, and undo and redo give both pages back exactly.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "pen_feed.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"
#include "screen/history.h"

namespace {

struct Span {
    int16_t from, to; // levels [from, to) of the row change
};

struct Unpacked {
    std::vector<uint8_t> pages; // both pages' differences, as the step's rows say
    bool whole = true;
};

Unpacked unpack_only_step(const std::vector<uint8_t>& store) {
    Unpacked u;
    u.pages.assign(2 * page_bytes, 0);
    uint32_t applied = 0;
    const bool read = history_read_steps(
        store.data(), store.size(),
        [](const HistoryStepView& step, void* context) {
            Unpacked& u = *static_cast<Unpacked*>(context);
            for (uint16_t r = 0; r < step.rows; ++r) {
                uint16_t page_row = 0;
                uint8_t row[history_row_bytes];
                u.whole = u.whole && history_step_row(step, r, page_row, row);
                const uint32_t at = uint32_t(page_row / history_rows_per_page) * page_bytes +
                                    uint32_t(page_row % history_rows_per_page) * history_row_bytes;
                for (uint32_t x = 0; x < history_row_bytes && at + x < 2 * page_bytes; ++x)
                    u.pages[at + x] = row[x];
            }
        },
        &u, applied);
    u.whole = u.whole && read && applied == 1;
    return u;
}

std::vector<uint8_t> both_pages() {
    std::vector<uint8_t> p = copy_page(0), p1 = copy_page(1);
    p.insert(p.end(), p1.begin(), p1.end());
    return p;
}

TEST(HistoryPacking, EveryWayChangedLevelsLieIsKeptExactly) {
    struct Row {
        uint8_t page;
        int16_t y;
        std::vector<Span> spans;
    };
    struct Case {
        const char* what;
        std::vector<Row> rows;
    };
    std::vector<Span> every_other_tile;
    for (int16_t x = 0; x < 640; x += 32) every_other_tile.push_back({x, int16_t(x + 16)});
    const Case cases[] = {
        {"one level, a tile's last", {{0, 10, {{15, 16}}}}},
        {"two levels either side of a tile's edge", {{0, 11, {{15, 17}}}}},
        {"the second half of a tile only", {{1, 12, {{56, 64}}}}},
        {"a level at each end of a tile", {{0, 13, {{32, 33}, {47, 48}}}}},
        {"nine whole tiles, longer than a literal run", {{1, 14, {{0, 144}}}}},
        {"past a literal run, ending inside the next tile", {{0, 15, {{16, 150}, {152, 153}}}}},
        {"one unchanged tile between", {{0, 16, {{0, 5}, {40, 41}}}}},
        {"more than 128 equal levels between", {{1, 17, {{3, 4}, {300, 301}}}}},
        {"every other tile", {{0, 18, every_other_tile}}},
        {"a whole row", {{1, 399, {{0, 640}}}}},
        {"the row's last level", {{0, 20, {{639, 640}}}}},
        {"the short last row of the hidden tail", {{1, 409, {{0, 1}, {370, 384}}}}},
        {"rows of both pages", {{0, 21, {{100, 101}}}, {0, 22, {{0, 3}}}, {1, 21, {{600, 640}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_all_state();
        fill_pages_with_noise();
        std::vector<uint8_t> store(history_store_bytes(1u << 20), 0);
        ASSERT_EQ(attach_history_store(store.data(), store.size()), HistoryAttach::fresh);
        history_begin();
        const std::vector<uint8_t> before = both_pages();
        for (const Row& r : c.rows) {
            select_access_page(r.page);
            for (const Span& s : r.spans)
                for (int16_t x = s.from; x < s.to; ++x)
                    put_pixel(x, r.y, uint8_t(get_pixel(x, r.y) ^ (1 + (x * 5 + r.y) % 255)));
        }
        select_access_page(0);
        const std::vector<uint8_t> after = both_pages();
        ASSERT_TRUE(history_take_step());

        const Unpacked step = unpack_only_step(store);
        ASSERT_TRUE(step.whole);
        for (uint32_t i = 0; i < 2 * page_bytes; ++i)
            ASSERT_EQ(step.pages[i], uint8_t(before[i] ^ after[i]))
                << "page " << i / page_bytes << " offset " << i % page_bytes;
        ASSERT_TRUE(history_undo());
        EXPECT_TRUE(both_pages() == before);
        ASSERT_TRUE(history_redo());
        EXPECT_TRUE(both_pages() == after);
    }
}

} // namespace
