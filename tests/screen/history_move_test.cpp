// A history moved into a room of another size: the pages at the last rest as
// they were, the steps around the picture's position that fit in the new room
// (the oldest that could be undone going first, then the farthest that could
// be redone), each still undone and redone exactly on both pages; a copy
// brought up to date with only what the move wrote is the new store, which a
// next run trusts and which goes on taking steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pen_feed.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"
#include "screen/history.h"

namespace {

struct Pages {
    std::vector<uint8_t> p0, p1;
    bool operator==(const Pages& o) const { return p0 == o.p0 && p1 == o.p1; }
};

Pages picture() {
    return Pages{copy_page(0), copy_page(1)};
}

// Step k redraws rows of one page (some 650 bytes of room a row); by default
// 7 to 10 of them, so that the steps differ in size and a room of 4096 bytes
// holds none of them.
void draw_step(int k, int16_t rows = 0) {
    select_access_page(uint8_t(k % 2));
    const int16_t y0 = int16_t((k * 37) % 380);
    if (rows == 0) rows = int16_t(7 + (k * 3) % 4);
    for (int16_t y = y0; y < y0 + rows; ++y)
        for (int16_t x = 0; x < screen_w; ++x) put_pixel(x, y, uint8_t(x * 7 + y * 3 + k * 29 + 1));
    select_access_page(0);
}

// What each step the store holds takes of its room, oldest first.
std::vector<uint32_t> step_sizes(const std::vector<uint8_t>& store) {
    std::vector<uint32_t> sizes;
    uint32_t applied = 0;
    EXPECT_TRUE(history_read_steps(
        store.data(), store.size(),
        [](const HistoryStepView& step, void* c) {
            static_cast<std::vector<uint32_t>*>(c)->push_back(step.bytes);
        },
        &sizes, applied));
    return sizes;
}

// As many as the old store kept.
constexpr int all = 1000;

TEST(HistoryMove, TheStepsAroundThePositionThatFitAreKeptAndUndoExactly) {
    struct Case {
        const char* what;
        uint32_t old_room;
        int steps, undone;
        // The new room: absolute bytes, or what the old store's steps
        // [room_from, room_to) take, plus extra.
        uint32_t absolute;
        int room_from, room_to, extra;
        // The old store's steps the new one keeps.
        int keep_from, keep_to;
    };
    const Case cases[] = {
        {"a bigger room keeps every step", 64u << 10, 6, 0, 1u << 20, 0, 0, 0, 0, 6},
        {"a bigger room keeps the steps undone too", 64u << 10, 6, 4, 1u << 20, 0, 0, 0, 0, 6},
        {"a smaller room keeps the newest that fit", 1u << 20, 8, 0, 0, 3, 8, 0, 3, 8},
        {"a byte less and one more goes", 1u << 20, 8, 0, 0, 3, 8, -1, 4, 8},
        {"the oldest undoable go before any redoable", 1u << 20, 8, 3, 0, 2, 8, 0, 2, 8},
        {"with none undoable left the farthest redoable go", 1u << 20, 8, 3, 0, 5, 7, 100, 5, 7},
        {"a room too small for one step keeps only the pages", 1u << 20, 6, 0, 4096, 0, 0, 0, 6, 6},
        {"too small for one, with steps undone", 1u << 20, 6, 2, 4096, 0, 0, 0, 4, 4},
        // 24 KB keeps the newest four of ten, the last two at the room's start.
        {"a room that wrapped, into a bigger one", 24u << 10, 10, 1, 1u << 20, 0, 0, 0, 0, all},
        {"a room that wrapped, into a smaller one", 24u << 10, 10, 0, 0, 1, all, -1, 2, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_all_state();
        fill_pages_with_noise();
        std::vector<uint8_t> old_store(history_store_bytes(c.old_room), 0);
        ASSERT_EQ(attach_history_store(old_store.data(), old_store.size()), HistoryAttach::fresh);
        history_begin();
        std::vector<Pages> states{picture()};
        for (int k = 0; k < c.steps; ++k) {
            draw_step(k);
            ASSERT_TRUE(history_take_step());
            states.push_back(picture());
        }
        for (int u = 0; u < c.undone; ++u) ASSERT_TRUE(history_undo());
        const std::vector<uint32_t> sizes = step_sizes(old_store);
        const int kept = int(sizes.size()), position = kept - c.undone;
        ASSERT_GE(position, 0);
        // The picture after the old store's step i - 1.
        const auto state = [&](int i) { return states[size_t(c.steps - kept + i)]; };
        const auto index = [kept](int i) { return std::min(i, kept); };
        uint64_t room = c.absolute;
        if (!room) {
            for (int i = c.room_from; i < index(c.room_to); ++i) room += sizes[size_t(i)];
            room = uint64_t(int64_t(room) + c.extra);
        }
        ASSERT_GE(room, 4096u);
        const int keep_from = index(c.keep_from), keep_to = index(c.keep_to);

        std::vector<uint8_t> moved(history_store_bytes(room), 0);
        const std::vector<uint8_t> old_before = old_store;
        EXPECT_FALSE(history_move_store(moved.data(), history_fixed_bytes + 100));
        ASSERT_TRUE(history_move_store(moved.data(), moved.size()));
        EXPECT_TRUE(old_store == old_before) << "the old store is left as it was";
        EXPECT_TRUE(picture() == state(position)) << "the picture is not touched";
        EXPECT_EQ(history_undo_count(), uint32_t(position - keep_from));
        EXPECT_EQ(history_redo_count(), uint32_t(keep_to - position));

        // What the move wrote, brought into zeros, is the store; a next run
        // keeps it and works on.
        struct Copy {
            std::vector<uint8_t> to;
            const std::vector<uint8_t>& from;
        } copy{std::vector<uint8_t>(moved.size(), 0), moved};
        history_take_changes(
            [](uint64_t at, uint64_t n, void* ctx) {
                Copy& c = *static_cast<Copy*>(ctx);
                std::memcpy(c.to.data() + at, c.from.data() + at, n);
            },
            &copy);
        EXPECT_TRUE(copy.to == moved);
        ASSERT_EQ(attach_history_store(copy.to.data(), copy.to.size()), HistoryAttach::kept);
        for (int i = position; i > keep_from; --i) {
            ASSERT_TRUE(history_undo());
            EXPECT_TRUE(picture() == state(i - 1)) << "undone to " << i - 1;
        }
        EXPECT_FALSE(history_undo());
        for (int i = keep_from; i < keep_to; ++i) {
            ASSERT_TRUE(history_redo());
            EXPECT_TRUE(picture() == state(i + 1)) << "redone to " << i + 1;
        }
        EXPECT_FALSE(history_redo());
        // A new step in the new room undoes back to the last kept picture.
        draw_step(40, 1);
        ASSERT_TRUE(history_take_step());
        ASSERT_TRUE(history_undo());
        EXPECT_TRUE(picture() == state(keep_to));
    }
}

} // namespace
