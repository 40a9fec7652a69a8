#include "linux/tablet_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/startup.h"
#include "platform/bios.h"
#include "platform/serial.h"
#include "records/run_state.h"
#include "reset_all.h"
#include "shared/virtual_pen.h"
#include "tablet/pen.h"
#include "tablet/tablet_setup.h"
#include "test_files.h"

namespace {

// The recording ends where the run ends for the user: at the report read with
// ESC down. Were ESC written down with reports after it, a replay would play
// them and hold ESC through the exit's wait for its release, and never end;
// what comes after the exit's stop is no part of the run either.
TEST(TabletHost, RecordingEndsWhereEscEndsTheRun) {
    reset_all_state();
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("shadink-host-record-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string script = (dir / "in.pen").string(), recording = (dir / "rec.pen").string();
    std::ofstream(script) << "pen 5000 4000 20 1\nkey INS down\npen 5100 4000 20 1\n"
                             "pen 5200 4000 20 1\n";
    std::string error;
    ASSERT_EQ(tablet_host_setup({"virtual:ud", script, recording, false}, error), 0) << error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(identify_tablet(display_setup_for_attempt));
    testing::internal::GetCapturedStdout();
    PenReport report = {0, 0, 0, 0};
    read_pen(report);
    set_key_state_byte(bios_esc_keys, 1); // the user holds ESC
    read_pen(report);                     // the report read with ESC down
    EXPECT_EQ(report.x, (5100 - 320) / 3);
    set_key_state_byte(bios_esc_keys, 0); // and lets go in the exit's wait
    tablet_stop();
    serial_send_text(0, restore_command);
    wait_transmit();
    tablet_start();
    serial_rx_count(); // a tablet going on after the exit's start texts
    serial_close(0);
    tablet_host_shutdown();
    EXPECT_EQ(read_whole_file(recording), "# recorded by shadink\nmodel ud\npen 5000 4000 20 1\n"
                                          "key INS down\npen 5100 4000 20 1\nkey INS up\n");
    std::filesystem::remove_all(dir);
    reset_all_state();
}

// With a pen device the device is the pen: the window's pointer, which
// hands its moves to the same tablet, moves nothing.
TEST(TabletHost, PenDeviceIsThePenAndThePointerMovesNothing) {
    reset_all_state();
    std::string recording = std::string(SHADINK_TEST_DATA) + "/evdev/rising_stroke.evemu";
    std::string error;
    ASSERT_EQ(tablet_host_setup({"evdev:" + recording, "", "", true}, error), 0) << error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(identify_tablet(display_setup_for_attempt));
    testing::internal::GetCapturedStdout();
    virtual_pen_set({true, 5000, 4000, 200, true, false}); // the pointer pressed in the window
    PenReport report = {-1, 0xFF, -1, -1};
    read_pen(report);
    EXPECT_EQ(report.x, 502); // the recording's pen, near at fifth-pixel (502, 252)
    EXPECT_EQ(report.y, 252);
    EXPECT_EQ(report.buttons, 0);
    serial_close(0);
    tablet_host_shutdown();
    reset_all_state();
}

} // namespace
