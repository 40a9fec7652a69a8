#include "linux/evdev_pen.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "platform/bios.h"
#include "platform/host_hooks.h"
#include "platform/serial_line.h"
#include "screen/frame_buffer.h"
#include "shared/pressure_curve.h"
#include "shared/safe_text.h"
#include "tablet/tablet_units.h"

namespace {

// The picture in fifth-pixels, the pen's finest step.
constexpr int32_t picture_fifths_x = int32_t(screen_w) * 5;
constexpr int32_t picture_fifths_y = int32_t(screen_h) * 5;

// The device number of the kernel's input devices.
constexpr unsigned input_major = 13;

// The pen tools a pen tablet says are near; a puck or a finger is no pen.
int tool_bit(uint16_t code) {
    switch (code) {
    case BTN_TOOL_PEN:
        return 0;
    case BTN_TOOL_RUBBER:
        return 1;
    case BTN_TOOL_BRUSH:
        return 2;
    case BTN_TOOL_PENCIL:
        return 3;
    case BTN_TOOL_AIRBRUSH:
        return 4;
    default:
        return -1;
    }
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

EvdevEvent event_of(unsigned type, unsigned code, int32_t value) {
    return {0, uint16_t(type), uint16_t(code), value};
}

void sleep_ms(int ms) {
    timespec pause = {ms / 1000, long(ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

// --- the recording's lines ---

std::vector<std::string> words_of(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for (const char* p = text;; ++p) {
        if (*p == 0 || *p == ' ' || *p == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*p == 0) break;
        } else {
            word += *p;
        }
    }
    return words;
}

bool read_hex(const std::string& text, size_t max_digits, uint32_t& value) {
    if (text.empty() || text.size() > max_digits) return false;
    value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return false;
        value = value * 16 + uint32_t(digit);
    }
    return true;
}

bool read_decimal(const std::string& text, int64_t lo, int64_t hi, int64_t& value) {
    size_t i = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size() || text.size() > 20) return false;
    int64_t v = 0;
    for (size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return false;
        v = v * 10 + (text[k] - '0');
        if (v > int64_t(1) << 40) return false;
    }
    if (text[0] == '-') v = -v;
    if (v < lo || v > hi) return false;
    value = v;
    return true;
}

// "sec.usec" as evemu writes an event's time.
bool read_time(const std::string& text, uint64_t& us) {
    size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot > 12) return false;
    std::string sec = text.substr(0, dot), usec = text.substr(dot + 1);
    if (usec.empty() || usec.size() > 6) return false;
    for (char c : sec + usec)
        if (c < '0' || c > '9') return false;
    uint64_t fraction = std::strtoull(usec.c_str(), nullptr, 10);
    for (size_t k = usec.size(); k < 6; ++k) fraction *= 10;
    us = std::strtoull(sec.c_str(), nullptr, 10) * 1000000u + fraction;
    return true;
}

// One line with its comment and line end taken off.
std::string content_of(const char* line) {
    std::string text(line);
    size_t hash = text.find('#');
    if (hash != std::string::npos) text.resize(hash);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '\t'))
        text.pop_back();
    size_t start = text.find_first_not_of(" \t");
    return start == std::string::npos ? "" : text.substr(start);
}

// A device name runs to the end of its line, spaces and all.
std::string content_of_name(const std::string& text) {
    size_t start = text.find_first_not_of(" \t", 2);
    return start == std::string::npos ? "" : text.substr(start);
}

bool parse_event(const std::vector<std::string>& w, EvdevEvent& e) {
    uint32_t type, code;
    int64_t value;
    if (w.size() != 5 || !read_time(w[1], e.time_us) || !read_hex(w[2], 4, type) ||
        !read_hex(w[3], 4, code) || !read_decimal(w[4], INT32_MIN, INT32_MAX, value))
        return false;
    e.type = uint16_t(type);
    e.code = uint16_t(code);
    e.value = int32_t(value);
    return true;
}

// The reason a line is not one of the recording's, or "". Keys and axes go
// into the device as they are read.
std::string check_line(const std::string& text, bool& events_begun, EvdevDevice& device,
                       uint32_t& key_bytes) {
    std::vector<std::string> w = words_of(text.c_str());
    const std::string& kind = w[0];
    auto all_hex = [&](size_t from, size_t count, size_t digits) {
        if (w.size() != from + count) return false;
        uint32_t v;
        for (size_t i = from; i < w.size(); ++i)
            if (!read_hex(w[i], digits, v)) return false;
        return true;
    };
    if (kind == "E:") {
        EvdevEvent e;
        if (!parse_event(w, e)) return "E: expected \"E: SEC.USEC TYPE CODE VALUE\"";
        events_begun = true;
        return "";
    }
    if (kind == "N:") {
        if (events_begun) return "N: the description after the events";
        if (device.name.empty()) device.name = safe_excerpt(content_of_name(text));
        return "";
    }
    if (events_begun) return safe_excerpt(kind) + " the description after the events";
    if (kind == "I:") return all_hex(1, 4, 4) ? "" : "I: expected four hexadecimal numbers";
    if (kind == "P:") return all_hex(1, 8, 2) ? "" : "P: expected eight hexadecimal bytes";
    if (kind == "B:") {
        if (!all_hex(1, 9, 2)) return "B: expected a type and eight hexadecimal bytes";
        uint32_t type;
        read_hex(w[1], 2, type);
        if (type != EV_KEY) return "";
        for (size_t i = 2; i < 10; ++i, ++key_bytes) {
            uint32_t byte;
            read_hex(w[i], 2, byte);
            for (int bit = 0; bit < 8; ++bit)
                if ((byte >> bit) & 1 && tool_bit(uint16_t(key_bytes * 8 + uint32_t(bit))) >= 0)
                    device.reports_tools = true;
        }
        return "";
    }
    if (kind == "A:") {
        uint32_t index;
        int64_t minimum, maximum, other;
        if ((w.size() != 6 && w.size() != 7) || !read_hex(w[1], 2, index) ||
            !read_decimal(w[2], INT32_MIN, INT32_MAX, minimum) ||
            !read_decimal(w[3], INT32_MIN, INT32_MAX, maximum) ||
            !read_decimal(w[4], INT32_MIN, INT32_MAX, other) ||
            !read_decimal(w[5], INT32_MIN, INT32_MAX, other) ||
            (w.size() == 7 && !read_decimal(w[6], INT32_MIN, INT32_MAX, other)))
            return "A: expected \"A: AXIS MIN MAX FUZZ FLAT [RESOLUTION]\"";
        EvdevAxis* axis = index == ABS_X          ? &device.x
                          : index == ABS_Y        ? &device.y
                          : index == ABS_PRESSURE ? &device.pressure
                                                  : nullptr;
        if (!axis) return "";
        if (minimum >= maximum)
            return "A: " + safe_excerpt(w[1]) + ": its minimum is not below its maximum";
        *axis = {true, int32_t(minimum), int32_t(maximum)};
        return "";
    }
    if (kind == "L:" || kind == "S:") {
        uint32_t index;
        int64_t state;
        if (w.size() != 3 || !read_hex(w[1], 2, index) ||
            !read_decimal(w[2], INT32_MIN, INT32_MAX, state))
            return kind + " expected a number and a state";
        return "";
    }
    return "'" + safe_excerpt(kind) +
           "' is not a line of an evemu recording (N: I: P: B: A: L: S: E:)";
}

} // namespace

int32_t evdev_axis_cell(const EvdevAxis& axis, int32_t value, int32_t cells) {
    if (!axis.present || axis.maximum <= axis.minimum) return 0;
    int64_t v = value < axis.minimum ? axis.minimum : value > axis.maximum ? axis.maximum : value;
    return int32_t((v - axis.minimum) * cells / (int64_t(axis.maximum) - axis.minimum + 1));
}

int16_t evdev_raw_pressure(const EvdevAxis& axis, int32_t value, int16_t top) {
    if (!axis.present || axis.maximum <= axis.minimum) return 0;
    int64_t v = value < axis.minimum ? axis.minimum : value > axis.maximum ? axis.maximum : value;
    return int16_t((v - axis.minimum) * top / (int64_t(axis.maximum) - axis.minimum));
}

int16_t evdev_curved_pressure(const EvdevAxis& axis, int32_t value, int16_t top) {
    const bool has_axis = axis.present && axis.maximum > axis.minimum;
    if (pressure_curve_is_linear()) return has_axis ? evdev_raw_pressure(axis, value, top) : top;
    double share = 1;
    if (has_axis) {
        const int32_t v = value < axis.minimum   ? axis.minimum
                          : value > axis.maximum ? axis.maximum
                                                 : value;
        share = double(int64_t(v) - axis.minimum) / double(int64_t(axis.maximum) - axis.minimum);
    }
    const double curved = curved_pressure(share);
    return curved < 0 ? int16_t(-1) : int16_t(std::lround(curved * top));
}

EvdevPenDecoder::EvdevPenDecoder(const EvdevDevice& device, int16_t top_pressure)
    : device(device), top(top_pressure) {}

bool EvdevPenDecoder::event(const EvdevEvent& e) {
    switch (e.type) {
    case EV_SYN:
        if (e.code == SYN_DROPPED) {
            dropping = true;
        } else if (e.code == SYN_REPORT) {
            if (dropping) {
                dropping = false;
                return false;
            }
            bool near = device.reports_tools ? tools != 0 : x_seen && y_seen;
            state.in_proximity = near;
            // Away, the pen keeps where it was: a tablet that zeroes its axes
            // as the pen leaves does not move it.
            if (near) {
                state.tablet_x = fifths_to_tablet_x(evdev_axis_cell(device.x, x, picture_fifths_x));
                state.tablet_y = fifths_to_tablet_y(evdev_axis_cell(device.y, y, picture_fifths_y));
            }
            state.tip = near && touch;
            state.side = near && stylus;
            // Pressure counts only on the paper: a tablet that reports some
            // before its tip switch closes paints nothing there.
            state.pressure = state.tip ? evdev_curved_pressure(device.pressure, pressure, top) : 0;
            if (state.pressure < 0) state.tip = false, state.pressure = 0; // too light to touch
            return true;
        }
        return false;
    case EV_ABS:
        if (dropping) return false;
        if (e.code == ABS_X) x = e.value, x_seen = true;
        if (e.code == ABS_Y) y = e.value, y_seen = true;
        if (e.code == ABS_PRESSURE) pressure = e.value;
        return false;
    case EV_KEY: {
        if (dropping) return false;
        bool down = e.value != 0; // 2 is a key held
        if (e.code == BTN_TOUCH) touch = down;
        if (e.code == BTN_STYLUS) stylus = down;
        int bit = tool_bit(e.code);
        // A tool event says the device tells when a pen is near, whatever
        // its description said.
        if (bit >= 0) device.reports_tools = true;
        if (bit >= 0) tools = down ? uint8_t(tools | 1u << bit) : uint8_t(tools & ~(1u << bit));
        return false;
    }
    default:
        return false;
    }
}

EvemuRecording::~EvemuRecording() {
    if (file) std::fclose(file);
}

namespace {

enum class LineRead : uint8_t { line, end, too_long };

// The next line's part before its comment into text (its end dropped); the
// comment is passed over however long, the rest kept to evemu_max_line bytes.
// nul: the line holds a NUL byte.
LineRead read_line(std::FILE* f, std::string& text, bool& nul) {
    text.clear();
    nul = false;
    bool any = false, in_comment = false, too_long = false;
    for (int c; (c = getc_unlocked(f)) != EOF;) {
        any = true;
        if (c == '\n') break;
        if (c == 0) nul = true;
        if (in_comment || too_long) continue;
        if (c == '#') {
            in_comment = true;
        } else if (text.size() == evemu_max_line) {
            too_long = true;
        } else {
            text.push_back(char(c));
        }
    }
    if (!any) return LineRead::end;
    return too_long ? LineRead::too_long : LineRead::line;
}

} // namespace

int EvemuRecording::open(const std::string& recording_path, std::string& error) {
    path = recording_path;
    std::string shown = safe_excerpt(path, 160);
    file = std::fopen(path.c_str(), "re");
    if (!file) {
        error = "shadink: " + shown + ": " + std::strerror(errno);
        return 69;
    }
    bool events_begun = false;
    uint32_t key_bytes = 0;
    int number = 0;
    LineRead read;
    bool nul = false;
    while ((read = read_line(file, line, nul)) != LineRead::end) {
        ++number;
        if (nul) {
            error = "shadink: " + shown + ":" + std::to_string(number) + ": a NUL byte in the line";
            return 64;
        }
        if (read == LineRead::too_long) {
            error = "shadink: " + shown + ":" + std::to_string(number) +
                    ": the line is longer than " + std::to_string(evemu_max_line) + " bytes";
            return 64;
        }
        std::string text = content_of(line.c_str());
        if (text.empty()) continue;
        std::string reason = check_line(text, events_begun, described, key_bytes);
        if (!reason.empty()) {
            error = "shadink: " + shown + ":" + std::to_string(number) + ": " + reason;
            return 64;
        }
    }
    if (std::ferror(file)) {
        error = "shadink: " + shown + ": " + std::strerror(errno);
        return 69;
    }
    if (!described.x.present || !described.y.present) {
        error = "shadink: " + shown +
                ": no x and y axes (A: 00 and A: 01 lines): not a recording " + "of a pen tablet";
        return 64;
    }
    std::rewind(file);
    return 0;
}

bool EvemuRecording::next(EvdevEvent& e) {
    if (!file) return false;
    LineRead read;
    bool nul = false;
    while ((read = read_line(file, line, nul)) != LineRead::end) {
        if (read == LineRead::too_long || nul) break;
        std::string text = content_of(line.c_str());
        if (text.rfind("E:", 0) != 0) continue;
        // Checked when it was opened; a file changed since ends where it fails.
        if (!parse_event(words_of(text.c_str()), e)) break;
        return true;
    }
    std::fclose(file);
    file = nullptr;
    return false;
}

std::string evdev_open_refusal(const std::string& path, int error_number,
                               const std::string& group_name) {
    std::string line = "shadink: " + safe_excerpt(path, 160) + ": " + std::strerror(error_number);
    if (error_number == EACCES || error_number == EPERM) {
        if (!group_name.empty() && group_name != "root")
            line += " (the group \"" + group_name + "\" may read it: sudo adduser $USER " +
                    group_name + ", then log in again)";
        else
            line += " (only root may read it; a udev rule with TAG+=\"uaccess\" gives the "
                    "desktop's user access)";
    }
    return line;
}

EvdevPen::EvdevPen(bool window) : window(window) {}

EvdevPen::~EvdevPen() {
    if (evdev) libevdev_free(evdev);
    if (fd >= 0) ::close(fd);
    if (quiet_writer >= 0) ::close(quiet_writer);
}

// The device has gone. Its descriptor, which a window may be waiting on,
// becomes an empty pipe's: it never wakes anyone again, and the run goes on
// until ESC.
void EvdevPen::go_quiet() {
    libevdev_free(evdev);
    evdev = nullptr;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    dup3(ends[0], fd, O_CLOEXEC);
    ::close(ends[0]);
    quiet_writer = ends[1];
}

int EvdevPen::open(const std::string& path, VirtualModel model, std::string& error) {
    int16_t top = virtual_model_top_pressure(model);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        error = evdev_open_refusal(path, errno, "");
        return 69;
    }
    if (S_ISREG(st.st_mode)) {
        if (int status = recording.open(path, error)) return status;
        device_name = recording.device().name;
        decoder = std::make_unique<EvdevPenDecoder>(recording.device(), top);
        return 0;
    }
    // Only an input device is opened: opening another character device may
    // do something of its own (a serial port raises its lines).
    if (!S_ISCHR(st.st_mode) || major(st.st_rdev) != input_major) {
        error = "shadink: " + safe_excerpt(path, 160) +
                ": neither an input device (/dev/input/eventN) nor an evemu recording";
        return 69;
    }
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        std::string group;
        if (const struct group* g = getgrgid(st.st_gid)) group = g->gr_name;
        error = evdev_open_refusal(path, e, group);
        return 69;
    }
    int rc = libevdev_new_from_fd(fd, &evdev);
    if (rc < 0) {
        error =
            "shadink: " + safe_excerpt(path, 160) + ": not an input device: " + std::strerror(-rc);
        return 69;
    }
    EvdevDevice device;
    device.name = device_name = safe_excerpt(libevdev_get_name(evdev));
    for (auto [code, axis] : {std::pair{ABS_X, &device.x}, std::pair{ABS_Y, &device.y},
                              std::pair{ABS_PRESSURE, &device.pressure}}) {
        const input_absinfo* info = libevdev_get_abs_info(evdev, unsigned(code));
        if (info && info->minimum < info->maximum) *axis = {true, info->minimum, info->maximum};
    }
    for (unsigned code = BTN_TOOL_PEN; code <= BTN_TOOL_AIRBRUSH; ++code)
        if (libevdev_has_event_code(evdev, EV_KEY, code)) device.reports_tools = true;
    if (!device.x.present || !device.y.present) {
        error = "shadink: " + safe_excerpt(path, 160) + ": " +
                safe_excerpt(libevdev_get_name(evdev)) +
                " has no absolute x and y: not a pen tablet";
        return 69;
    }
    decoder = std::make_unique<EvdevPenDecoder>(device, top);
    // A pen already near when the run starts is where the device says it is.
    for (unsigned code : {ABS_X, ABS_Y, ABS_PRESSURE})
        decoder->event(event_of(EV_ABS, code, libevdev_get_event_value(evdev, EV_ABS, code)));
    // Only keys the device has: a tool key it lacks would make it one that
    // tells when the pen is near, and never near.
    for (unsigned code : {BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_TOOL_BRUSH, BTN_TOOL_PENCIL,
                          BTN_TOOL_AIRBRUSH, BTN_TOUCH, BTN_STYLUS})
        if (libevdev_has_event_code(evdev, EV_KEY, code))
            decoder->event(event_of(EV_KEY, code, libevdev_get_event_value(evdev, EV_KEY, code)));
    decoder->event(event_of(EV_SYN, SYN_REPORT, 0));
    return 0;
}

void EvdevPen::fill(VirtualTablet& tablet) {
    if (fd >= 0)
        read_device(tablet);
    else
        play_recording(tablet);
}

// Everything the device has said since, frame by frame; after a loss the
// device's own state comes first, so nothing is left held.
void EvdevPen::read_device(VirtualTablet& tablet) {
    if (!evdev) return;
    unsigned flag = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
        input_event ev;
        int rc = libevdev_next_event(evdev, flag, &ev);
        if (rc == LIBEVDEV_READ_STATUS_SYNC) {
            flag = LIBEVDEV_READ_FLAG_SYNC;
        } else if (rc == -EAGAIN && flag == LIBEVDEV_READ_FLAG_SYNC) {
            flag = LIBEVDEV_READ_FLAG_NORMAL;
            continue;
        } else if (rc != LIBEVDEV_READ_STATUS_SUCCESS) {
            // Nothing more for now; a device that has gone (unplugged) stays
            // silent, and the run goes on until ESC.
            if (rc != -EAGAIN) go_quiet();
            return;
        }
        if (ev.type == EV_SYN && ev.code == SYN_DROPPED) continue;
        if (decoder->event(event_of(ev.type, ev.code, ev.value))) tablet.pen(decoder->pen());
    }
}

// A recording plays as the program asks, as a pen script does; with a window
// it keeps the recorded time. When it ends the run ends, as with a used-up pen
// script: ESC held for a while, then let go.
void EvdevPen::play_recording(VirtualTablet& tablet) {
    if (ended || !tablet.configured() || tablet.silenced()) return;
    while (serial_line_waiting() < 7) {
        if (!have_ahead) {
            if (!recording.next(ahead)) {
                ended = true;
                hold_esc_for_polls(script_end_esc_polls);
                return;
            }
            have_ahead = true;
        }
        if (window && !due(ahead)) return;
        have_ahead = false;
        if (decoder->event(ahead)) tablet.pen(decoder->pen());
    }
}

bool EvdevPen::due(const EvdevEvent& e) {
    if (!clock_started) {
        clock_started = true;
        first_us = e.time_us;
        start_ms = now_ms();
        return true;
    }
    if (e.time_us <= first_us) return true;
    return int64_t((e.time_us - first_us) / 1000) <= now_ms() - start_ms;
}

void EvdevPen::wait(int timeout_ms) {
    if (fd < 0 && !window) return; // a recording with no window costs no time
    if (evdev) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) return;
    }
    int wait = timeout_ms;
    if (fd >= 0) {
        // The long wait is the one no count bounds: the program waits for the
        // pen, and sleeps until the device, the window or a signal wakes it.
        if (timeout_ms >= serial_long_idle_ms) wait = host_hooks.wait_for_input ? -1 : 1000;
    } else if (have_ahead && clock_started) {
        int64_t until = int64_t((ahead.time_us - first_us) / 1000) - (now_ms() - start_ms);
        if (until < wait) wait = int(until < 0 ? 0 : until);
    }
    if (host_hooks.wait_for_input) {
        // The window wakes on the device's descriptor as on its own events.
        host_hooks.wait_for_input(wait);
    } else if (evdev) {
        pollfd p = {fd, POLLIN, 0};
        poll(&p, 1, wait); // a signal cuts it short
    } else {
        sleep_ms(wait);
    }
}
