// The overlay record as a file left beside the graphics memory holds it, in any
// state (cut short, damaged, from another build): putting it back must end,
// leave both pages exactly as the copies taken under the overlays say (page 1
// untouched unless the record promised the pages of a whole-screen change),
// and leave the record empty.
//
// Input: the record's bytes as they lie in the file (short inputs are padded
// with zeros).
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "screen/frame_buffer.h"
#include "screen/overlays.h"

namespace {

OverlayRecord record;
std::vector<uint8_t> noise[2];

// Levels that differ from pixel to pixel, made once and copied in afresh for
// every input.
void fill_pages() {
    if (noise[0].empty()) {
        reset_all_state();
        uint32_t v = 1;
        for (auto& page : noise) {
            page.resize(page_bytes);
            for (uint8_t& level : page) {
                v = v * 1103515245u + 12345u;
                level = uint8_t(v >> 16);
            }
        }
    }
    select_access_page(0);
    for (int page = 0; page < 2; ++page)
        std::memcpy(frame_buffer.pages[page], noise[page].data(), page_bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fill_pages();
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, data, size < sizeof record ? size : sizeof record);
    attach_overlay_record(&record);
    static std::vector<uint8_t> under(page_bytes), under1(page_bytes);
    copy_picture_under_overlays(under.data());
    copy_page_1_under_overlays(under1.data());
    const bool promised =
        record.pages.promise == pages_promised &&
        record.pages.check == pages_check(record.pages.levels, sizeof record.pages.levels);
    put_back_overlaid_picture();
    FUZZ_CHECK(std::memcmp(frame_buffer.pages[0], under.data(), page_bytes) == 0);
    FUZZ_CHECK(std::memcmp(frame_buffer.pages[1], under1.data(), page_bytes) == 0);
    if (!promised) FUZZ_CHECK(std::memcmp(frame_buffer.pages[1], noise[1].data(), page_bytes) == 0);
    FUZZ_CHECK(!picture_overlaid());
    FUZZ_CHECK(frame_buffer.access_page == 0);
    attach_overlay_record(nullptr);
    return 0;
}
