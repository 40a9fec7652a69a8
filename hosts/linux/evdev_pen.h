// A pen tablet's kernel input device (/dev/input/eventN), or a recording of one
// in the text that evemu-record writes, as the pen of the virtual tablet: the
// tablet's whole active area is the picture, its whole pressure range the
// model's.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "shared/virtual_pen.h"
#include "shared/virtual_tablet.h"

// One axis as the device states it; absent when it has no such axis.
struct EvdevAxis {
    bool present = false;
    int32_t minimum = 0;
    int32_t maximum = 0;
};

// What the pen decoding needs to know of a device.
struct EvdevDevice {
    std::string name; // as the device names itself (a recording's N: line)
    EvdevAxis x, y, pressure;
    // It says when a pen is near (BTN_TOOL_PEN and the other tools); a device
    // that cannot is taken to be near from its first position on.
    bool reports_tools = false;
};

// Events in the kernel's numbers, with the time the recording gives them.
struct EvdevEvent {
    uint64_t time_us;
    uint16_t type;
    uint16_t code;
    int32_t value;
};

// A value on an axis onto `cells` equal cells 0..cells-1, the whole range
// covered; values outside the range go to the nearest end.
int32_t evdev_axis_cell(const EvdevAxis& axis, int32_t value, int32_t cells);
// A pressure onto raw pressures 0..top: the axis's minimum is none, its
// maximum the top.
int16_t evdev_raw_pressure(const EvdevAxis& axis, int32_t value, int16_t top);
// The pressure of the tip on the paper through the pressure curve, 0..top (a
// device with no pressure axis presses fully); -1 when it is too light to touch.
int16_t evdev_curved_pressure(const EvdevAxis& axis, int32_t value, int16_t top);

// Gathers a device's events into pen states, one a frame (up to SYN_REPORT).
class EvdevPenDecoder {
  public:
    EvdevPenDecoder(const EvdevDevice& device, int16_t top_pressure);
    // True when the event ended a frame; pen() is then the pen as it left it.
    bool event(const EvdevEvent& e);
    const VirtualPenState& pen() const { return state; }

  private:
    EvdevDevice device;
    int16_t top;
    int32_t x = 0, y = 0, pressure = 0;
    bool x_seen = false, y_seen = false;
    uint8_t tools = 0; // one bit a pen tool held near
    bool touch = false, stylus = false;
    bool dropping = false; // events lost: the rest of the frame is not to be trusted
    VirtualPenState state = {false, 0, 0, 0, false, false};
};

// The recording's lines: the description (the A: lines give the axes, the B:
// lines the keys), then the E: lines of the events. Read as it plays, after one
// pass that checks every line and keeps nothing.
class EvemuRecording {
  public:
    ~EvemuRecording();
    // 0; 64 with "shadink: FILE:LINE: reason" for a line that is not the
    // recording's; 69 when it cannot be read.
    int open(const std::string& path, std::string& error);
    const EvdevDevice& device() const { return described; }
    // The next event; false at the end of the recording.
    bool next(EvdevEvent& e);

  private:
    FILE* file = nullptr;
    std::string path;
    EvdevDevice described;
    std::string line; // the part before the comment, at most evemu_max_line bytes
};

// The longest part of a recording's line before its comment, as a pen
// script's lines are bounded: a longer line is refused, never held.
constexpr size_t evemu_max_line = 4096;

// The refusal of a device that cannot be opened, as one line: the device, the
// reason, and for a permission error who may open it (group_name is the
// device's group, "" when it is root's alone).
std::string evdev_open_refusal(const std::string& path, int error_number,
                               const std::string& group_name);

// The pen of --tablet=evdev:PATH, a device or a recording, that plays the
// virtual tablet.
class EvdevPen : public PenFeed {
  public:
    // window: a recording keeps its own time, and waits let the window's
    // events in.
    explicit EvdevPen(bool window);
    ~EvdevPen() override;
    // 0, or 64 / 69 with the one line to print in error.
    int open(const std::string& path, VirtualModel model, std::string& error);
    // True for a device, which takes real time; a recording without a window
    // costs none.
    bool is_device() const { return fd >= 0; }
    // The device's own name, shown where the pressure's source is named.
    const std::string& name() const { return device_name; }
    // A device's descriptor, readable when it has something to say; -1 for a
    // recording.
    int descriptor() const { return fd; }

    void fill(VirtualTablet& tablet) override;
    void wait(int timeout_ms) override;
    bool takes_real_time() const override { return fd >= 0 || window; }

  private:
    void read_device(VirtualTablet& tablet);
    void go_quiet();
    void play_recording(VirtualTablet& tablet);
    bool due(const EvdevEvent& e);

    bool window;
    std::string device_name;
    int fd = -1;
    int quiet_writer = -1; // keeps the pipe that stands in for a gone device open
    struct libevdev* evdev = nullptr;
    EvemuRecording recording;
    std::unique_ptr<EvdevPenDecoder> decoder;
    EvdevEvent ahead = {}; // the recording's next event, read but not played
    bool have_ahead = false;
    bool ended = false;
    bool clock_started = false;
    uint64_t first_us = 0;
    int64_t start_ms = 0;
};
