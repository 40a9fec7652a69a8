#include "shared/pressure_curve.h"

#include <gtest/gtest.h>

#include <cmath>

#include "linux/evdev_pen.h"
#include "linux/host_options.h"
#include "linux/xi_pens.h"

namespace {

struct PressureCurveTest : testing::Test {
    void SetUp() override { reset_pressure_curve(); }
    void TearDown() override { reset_pressure_curve(); }
};

// Presets and points: what a share becomes, straight between the points, as
// the table sampled from them at start holds it.
TEST_F(PressureCurveTest, PresetsAndPointsMapASharesAsTheirCurveRuns) {
    struct CurveCase {
        const char* curve;
        double share, want;
    } cases[] = {
        {"linear", 0.3, 0.3},
        {"linear", 1, 1},
        {"0:0,0.25:0.5,1:1", 0.125, 0.25},
        {"0:0,0.25:0.5,1:1", 0.25, 0.5},
        {"0:0,0.25:0.5,1:1", 0.625, 0.75},
        {"0:0,0.25:0.5,1:1", 1, 1},
        {"0:0.2,1:0.8", 0, 0.2},
        {"0:0.2,1:0.8", 0.5, 0.5},
        {"0:0,0.5:0.5,0.5001:0.5,1:1", 0.75, 0.75},
        {"soft", 0.1, 0.25},
        {"soft", 0.5, 0.7},
        {"firm", 0.25, 0.1},
        {"firm", 0.7, 0.5},
    };
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.curve << " at " << c.share);
        std::string error;
        ASSERT_TRUE(set_pressure_curve(c.curve, error)) << error;
        // Within the table's step, 1/1024, where a point falls between its samples.
        EXPECT_NEAR(curved_pressure(c.share), c.want, 1.0 / 1024);
        EXPECT_EQ(pressure_curve_is_linear(), std::string(c.curve) == "linear");
    }
}

// Anything that is not a monotone curve from x 0 to x 1 is refused with its
// reason, and the curve in use stays; through the option, one line and 64.
TEST_F(PressureCurveTest, ACurveThatIsNotMonotoneFromZeroToOneIsRefused) {
    struct BadCase {
        const char* curve;
        const char* reason;
    } cases[] = {
        {"", "is not a point"},
        {"steep", "is not a point"},
        {"0:0", "from x 0 to x 1"},
        {"0.1:0,1:1", "from x 0 to x 1"},
        {"0:0,0.9:1", "from x 0 to x 1"},
        {"0:0,0.5:0.2,0.4:0.3,1:1", "x must rise"},
        {"0:0,0.5:0.5,0.5:0.6,1:1", "x must rise"},
        {"0:0,0.5:0.6,1:0.5", "never fall"},
        {"0:0,1:1.5", "is not a point"},
        {"0:-0.1,1:1", "is not a point"},
        {"0:0;1:1", "is not a point"},
        {"0:0,,1:1", "is not a point"},
        {"0:0,1:1e0", "is not a point"},
    };
    std::string error;
    ASSERT_TRUE(set_pressure_curve("soft", error));
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.curve);
        error.clear();
        EXPECT_FALSE(set_pressure_curve(c.curve, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NEAR(curved_pressure(0.5), 0.7, 1e-9) << "the soft curve stays";

        std::string option = std::string("--pressure-curve=") + c.curve;
        char program[] = "shadink";
        char* argv[] = {program, option.data(), nullptr};
        HostOptions options;
        EXPECT_EQ(parse_host_options(2, argv, options, error), 64);
        EXPECT_EQ(error.rfind("shadink: --pressure-curve", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    for (const char* bad : {"1", "1.5", "-0.1", "0.0.1", "half", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(set_pressure_minimum(bad, error));
    }
}

// Every pen source that reports its own pressure goes through the one curve:
// an XInput 2 pen and a pen device, at the UD-0608R's raw pressures 0..246;
// linear leaves today's pressures exactly; below the minimum the tip lifts.
TEST_F(PressureCurveTest, EveryPenSourceTakesTheCurveAndTheMinimum) {
    const XiAxis pressure_axis = {2, "Abs Pressure", true, 0, 1000};
    const std::vector<XiDevice> devices = {
        {9, "Pen", true, {{0, "Abs X", true, 0, 100}, {1, "Abs Y", true, 0, 100}, pressure_axis}}};
    const EvdevAxis evdev_axis = {true, 0, 1000};
    struct SourceCase {
        const char* curve;
        const char* minimum;
        int32_t value;     // on the device's 0..1000 axis, tip down
        bool tip;          // still touching after the minimum
        int16_t xi, evdev; // raw pressure each source sends
    } cases[] = {
        {"linear", "0", 250, true, 62, 61}, // as today: rounded, truncated
        {"linear", "0", 1000, true, 246, 246},
        {"linear", "0", 0, true, 0, 0},
        {"0:0,0.25:0.5,1:1", "0", 250, true, 123, 123},
        {"0:0,0.25:0.5,1:1", "0", 625, true, 185, 185},
        {"firm", "0", 700, true, 123, 123},
        {"linear", "0.05", 40, false, 0, 0},
        {"linear", "0.05", 50, true, 12, 12},
        {"soft", "0.05", 100, true, 61, 61}, // 0.25 less a little of the table's step
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.curve << " min " << c.minimum << " at " << c.value);
        std::string error;
        reset_pressure_curve();
        ASSERT_TRUE(set_pressure_curve(c.curve, error)) << error;
        ASSERT_TRUE(set_pressure_minimum(c.minimum, error)) << error;

        XiPenDecoder decoder;
        decoder.set_pens(find_xi_pens(devices));
        decoder.set_pressure_range(0, 246);
        XiPenReport got = {-1, -1, false, false, -1};
        ASSERT_TRUE(
            decoder.take({XiEventKind::press, 9, 50, 50, 1, 0, {{2, double(c.value)}}}, got));
        EXPECT_EQ(got.tip, c.tip);
        EXPECT_EQ(got.pressure, c.xi);

        const int16_t evdev = evdev_curved_pressure(evdev_axis, c.value, 246);
        EXPECT_EQ(evdev < 0 ? int16_t(0) : evdev, c.evdev);
        EXPECT_EQ(evdev >= 0, c.tip);
    }
    // Linear is today's mapping at every value of the axis.
    reset_pressure_curve();
    for (int32_t v = -5; v <= 1005; ++v)
        ASSERT_EQ(evdev_curved_pressure(evdev_axis, v, 246),
                  evdev_raw_pressure(evdev_axis, v, 246));
}

} // namespace
