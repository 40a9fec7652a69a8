#include "linux/xi_pens.h"

#include <gtest/gtest.h>

namespace {

XiAxis abs_axis(int number, const char* label, double min, double max) {
    return {number, label, true, min, max};
}

const std::vector<XiDevice> devices = {
    {2,
     "Virtual core pointer",
     false,
     {abs_axis(0, "Rel X", 0, -1), abs_axis(2, "Abs Pressure", 0, 1)}},
    {4,
     "Virtual core XTEST pointer",
     true,
     {abs_axis(0, "Rel X", 0, -1), abs_axis(1, "Rel Y", 0, -1)}},
    {9,
     "Wacom Intuos S Pen Pen (0x81c)",
     true,
     {abs_axis(0, "Abs X", 0, 15200), abs_axis(1, "Abs Y", 0, 9500),
      abs_axis(2, "Abs Pressure", 0, 65536), abs_axis(3, "Abs Tilt X", -64, 63)}},
    {10,
     "Wacom Intuos S Pen Eraser (0x81c)",
     true,
     {abs_axis(0, "Abs X", 0, 15200), abs_axis(1, "Abs Y", 0, 9500),
      abs_axis(4, "Abs Pressure", 0, 2047)}},
    {11, "Logitech USB Mouse", true, {abs_axis(0, "Rel X", 0, -1), abs_axis(1, "Rel Y", 0, -1)}},
    {12, "Odd tablet", true, {{2, "Abs Pressure", false, 0, 1023}}},      // relative pressure
    {13, "Broken tablet", true, {abs_axis(2, "Abs Pressure", 100, 100)}}, // no range
    {14, "Wacom keyboard", false, {}},
};

// A device with an absolute pressure axis of some range is a pen: a tablet's
// pen or eraser; a mouse, the core pointer, relative or empty pressure are not.
TEST(XiPens, PenAndEraserDevicesAreFoundByTheirAbsolutePressureAxis) {
    std::vector<XiPen> pens = find_xi_pens(devices);
    ASSERT_EQ(pens.size(), 2u);
    EXPECT_EQ(pens[0].id, 9);
    EXPECT_FALSE(pens[0].eraser);
    EXPECT_EQ(pens[0].pressure_axis, 2);
    EXPECT_EQ(pens[0].pressure_max, 65536);
    EXPECT_EQ(pens[1].id, 10);
    EXPECT_TRUE(pens[1].eraser);
    EXPECT_EQ(pens[1].pressure_axis, 4);
    EXPECT_EQ(pens[1].name, "Wacom Intuos S Pen Eraser (0x81c)");
}

XiPenEvent motion(int device, double x, double y, uint32_t held, std::vector<XiPenEvent::Value> v) {
    return {XiEventKind::motion, device, x, y, 0, held, v};
}
XiPenEvent press(int device, int button, uint32_t held, std::vector<XiPenEvent::Value> v) {
    return {XiEventKind::press, device, 100, 50, button, held, v};
}
XiPenEvent release(int device, int button, uint32_t held, std::vector<XiPenEvent::Value> v) {
    return {XiEventKind::release, device, 100, 50, button, held, v};
}

// Device events in, pen states out: the tip is button 1, the side switch the
// first barrel button (2); the pressure axis's whole range reaches the model's
// lowest and highest raw pressure with the tip down (here the UD-0608R's 0 and
// 246), and nothing without it; an event that does not carry the pressure keeps
// the last one. Events of other devices are not the pen's.
TEST(XiPens, DeviceEventsWithPressureBecomePenStates) {
    struct Step {
        const char* what;
        XiPenEvent event;
        bool taken;
        XiPenReport want;
    };
    const Step steps[] = {
        {"hover",
         motion(9, 10.5, 20.25, 0, {{0, 100}, {1, 200}, {2, 0}}),
         true,
         {10.5, 20.25, false, false, 0}},
        {"the lightest touch", press(9, 1, 0, {{2, 1}}), true, {100, 50, true, false, 0}},
        {"half", motion(9, 101, 50, 1u << 1, {{2, 32768}}), true, {101, 50, true, false, 123}},
        {"no pressure in the event",
         motion(9, 102, 50, 1u << 1, {{0, 5}}),
         true,
         {102, 50, true, false, 123}},
        {"full", motion(9, 103, 50, 1u << 1, {{2, 65536}}), true, {103, 50, true, false, 246}},
        {"beyond the range",
         motion(9, 103, 51, 1u << 1, {{2, 70000}}),
         true,
         {103, 51, true, false, 246}},
        {"barrel button held with the tip",
         press(9, 2, 1u << 1, {{2, 16384}}),
         true,
         {100, 50, true, true, 62}},
        {"tip up, barrel still held",
         release(9, 1, (1u << 1) | (1u << 2), {{2, 0}}),
         true,
         {100, 50, false, true, 0}},
        {"second barrel button is no switch",
         press(9, 3, 1u << 2, {}),
         true,
         {100, 50, false, true, 0}},
        {"barrel up", release(9, 2, (1u << 2) | (1u << 3), {}), true, {100, 50, false, false, 0}},
        {"a mouse", press(11, 1, 0, {{0, 5}}), false, {}},
        {"the eraser, its own axis",
         press(10, 1, 0, {{4, 2047}, {2, 0}}),
         true,
         {100, 50, true, false, 246}},
    };
    XiPenDecoder decoder;
    decoder.set_pens(find_xi_pens(devices));
    decoder.set_pressure_range(0, 246);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        XiPenReport got = {-1, -1, true, true, -1};
        EXPECT_EQ(decoder.take(s.event, got), s.taken);
        if (!s.taken) continue;
        EXPECT_EQ(got.x, s.want.x);
        EXPECT_EQ(got.y, s.want.y);
        EXPECT_EQ(got.tip, s.want.tip);
        EXPECT_EQ(got.side, s.want.side);
        EXPECT_EQ(got.pressure, s.want.pressure);
    }
}

// Each model's range: the SD-510C's tip starts at raw 48, so a light touch
// there is 48, never a pressure the model cannot send with its tip down.
TEST(XiPens, PressureRangeIsTheModelsOwn) {
    const XiPen pen = {9, "pen", false, 2, 0, 1000};
    struct Case {
        int16_t lowest, highest;
        double value;
        int16_t want;
    } cases[] = {{48, 255, 0, 48},    {48, 255, 1000, 255}, {48, 255, 500, 152},
                 {0, 241, 1000, 241}, {0, 241, 1, 0},       {0, 246, 999, 246}};
    for (const Case& c : cases) {
        XiPenDecoder decoder;
        decoder.set_pens({pen});
        decoder.set_pressure_range(c.lowest, c.highest);
        XiPenReport got;
        ASSERT_TRUE(decoder.take(press(9, 1, 0, {{2, c.value}}), got));
        EXPECT_EQ(got.pressure, c.want) << c.lowest << ".." << c.highest << " at " << c.value;
    }
}

} // namespace
