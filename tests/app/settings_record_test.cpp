// The settings record as every part of the program expects it: each field's
// width, whether it is read as signed, and the value it starts with.
#include <gtest/gtest.h>

#include <type_traits>

#include "records/settings.h"
#include "reset_all.h"

namespace {

// One field's facts as the compiler and the running program give them, each beside the value the
// test expects. FIELD fills a row from the field's name, so width and sign come from the
// declaration itself.
struct Row {
    const char* name;
    int bits, expected_bits;
    bool is_signed, expected_signed;
    // 32 bits hold signed and unsigned fields alike without changing them: an unsigned byte of 255
    // stays 255, and a signed word of -1 stays -1.
    int32_t value, built_in;
};

// 's' marks a field read as signed, 'u' one read as unsigned.
#define FIELD(f, bits, sign, built_in)                                                             \
    Row {                                                                                          \
#f, int(sizeof(settings.f) * 8), bits, std::is_signed_v < decltype(settings.f)>,           \
            sign == 's', int32_t(settings.f), built_in                                             \
    }

// The reset has to come before the table, because FIELD copies the values while the rows are
// built; a later reset would leave values from an earlier test in them. Sign matters as much as
// width: strength starts at 255, which a signed byte would read as -1, while pen_level needs its
// sign to start at -1.
TEST(SettingsRecord, EveryFieldHasItsWidthSignAndBuiltInValue) {
    reset_all_state();
    const Row rows[] = {
        FIELD(panel_w, 8, 's', 72),
        FIELD(panel_h, 8, 's', 59),
        FIELD(panel_x, 16, 's', 283),
        FIELD(panel_y, 16, 's', 170),
        FIELD(ui_light, 8, 'u', 148),
        FIELD(ui_dark, 8, 'u', 108),
        FIELD(canvas_x0, 16, 's', 0),
        FIELD(canvas_y0, 16, 's', 0),
        FIELD(canvas_x1, 16, 's', 639),
        FIELD(canvas_y1, 16, 's', 399),
        FIELD(tool, 8, 'u', 0),
        FIELD(alt_tool, 8, 'u', 3),
        FIELD(pen_tone, 8, 's', 1),
        FIELD(tip_shape, 8, 'u', 1),
        FIELD(dark_tip_shape, 8, 'u', 1),
        FIELD(light_tip_shape, 8, 'u', 1),
        FIELD(brush_size, 8, 'u', 2),
        FIELD(dark_brush_size, 8, 'u', 2),
        FIELD(light_brush_size, 8, 'u', 2),
        FIELD(soft_edge, 8, 'u', 0),
        FIELD(dark_soft_edge, 8, 'u', 0),
        FIELD(light_soft_edge, 8, 'u', 0),
        FIELD(strength, 8, 'u', 255),
        FIELD(dark_strength, 8, 'u', 255),
        FIELD(light_strength, 8, 'u', 255),
        FIELD(separate_pens, 8, 'u', 0),
        FIELD(scatter, 8, 's', 0),
        FIELD(scatter_flags, 8, 'u', 0),
        FIELD(pattern, 8, 's', 4),
        FIELD(source_mode, 8, 'u', 0),
        FIELD(pen_level, 16, 's', -1),
        FIELD(last_dir_x, 8, 's', 0),
        FIELD(last_dir_y, 8, 's', 0),
        FIELD(tablet_kind, 8, 'u', 0),
        FIELD(relative_mode, 8, 'u', 0),
        FIELD(speed_step, 8, 'u', 0),
        FIELD(pressure_floor, 8, 'u', 4),
        FIELD(pressure_ceiling, 8, 'u', 0),
        FIELD(side_picker, 8, 'u', 0),
        FIELD(exit_code, 8, 'u', 100),
        FIELD(cursor_drawn, 8, 'u', 0),
        FIELD(store_allocated, 8, 'u', 0),
    };
    // A mismatch does not end the loop, so one run reports all the wrong fields, and the trace
    // adds the field's name to each failure.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.bits, r.expected_bits);
        EXPECT_EQ(r.is_signed, r.expected_signed);
        EXPECT_EQ(r.value, r.built_in);
    }
}

#undef FIELD

} // namespace
