// The far end of the serial line on Linux: the virtual tablet or a real device,
// the pen script that plays the virtual pen, and the recorder.
#include "linux/tablet_host.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/settings_file.h"
#include "linux/evdev_pen.h"
#include "linux/host_paths.h"
#include "linux/serial_device.h"
#include "platform/bios.h"
#include "platform/serial_line.h"
#include "records/settings.h"
#include "screen/history.h"
#include "shared/pen_script.h"
#include "shared/safe_text.h"
#include "shared/virtual_pen.h"
#include "shared/virtual_tablet.h"

namespace {

std::unique_ptr<SerialLine> line;
VirtualTablet* virtual_tablet;   // the line, when it is the virtual tablet
std::unique_ptr<EvdevPen> evdev; // its pen, when a pen device or a recording plays it
SerialDevice* device;            // the line, when it is a real device
PenScriptReader script;
PenRecorder recorder;
// The recording is made only once the program talks to the tablet: a start
// that the program refuses leaves no file behind and an old one as it was.
std::string record_path;
std::string recorder_model; // "" until known (a real device: once identified)
bool real_time;
bool recording_failed; // the recording could not be made (the line is out)
void (*script_watch)(const PenItem& item);
// What the recording says the run began with, read before the program starts.
std::vector<std::string> record_args;
std::vector<uint8_t> record_settings;
bool record_has_settings;
// The time between reports: a script's own (its wait lines), else the clock's.
bool script_time;
int64_t last_report_ms = -1;

// The recorder writes the run between the XON that ends the configuration and
// the end of the run: what the program reads as pen reports. The run ends for
// the recording at the first of: ESC seen down, the exit's "PO", its XOFF. ESC
// ends every loop of the run, so a recording stops at the report read with it
// down and writes no ESC: a replay's used-up script holds ESC there and lets it
// go, where a "key ESC down" followed by that report would hold ESC through the
// exit's wait for its release, with no poll left to play the "key ESC up".
enum class Recording : uint8_t { waiting, on, ending, over };
Recording recording;
bool query_seen;
uint8_t last_sent;
bool sampling; // reading key bytes can bring in window events: not twice at once

const char* kind_names[] = {"", "ud", "sd", "artpad"};

int64_t now_ms() {
    if (script_time && virtual_tablet) return int64_t(virtual_tablet->script_time_ms());
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A report begins: the time since the one before goes first. Whole
// milliseconds of a clock that runs on, so the waits add up to the session's
// time however the reports fall between its ticks.
void note_report_time() {
    const int64_t now = now_ms();
    if (last_report_ms >= 0 && now > last_report_ms) recorder.wait(uint32_t(now - last_report_ms));
    if (last_report_ms < 0 || now > last_report_ms) last_report_ms = now;
}

// The settings file as the program will read it at start-up (none when missing).
void read_record_settings(const std::string& path) {
    record_has_settings = false;
    record_settings.clear();
    if (path.empty()) return;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    uint8_t buffer[settings_file_bytes];
    size_t n = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    record_settings.assign(buffer, buffer + n);
    record_has_settings = true;
}

void end_recording() {
    recording = Recording::over;
    recorder.keys(0, 0, 0); // a replay must not leave a key held
}

void sample_keys() {
    if (sampling || recorder.in_report()) return;
    sampling = true;
    uint8_t edit = key_state_byte(bios_edit_keys);
    uint8_t shift = key_state_byte(bios_shift_keys);
    uint8_t esc = key_state_byte(bios_esc_keys);
    recorder.keys(0, edit, shift);
    // The report the program reads next is the last one of the run: the
    // bytes that fill the ring to one report still belong to it.
    if ((esc & 0x01) && recording == Recording::on) recording = Recording::ending;
    sampling = false;
}

void on_sent(uint8_t byte) {
    if (!record_path.empty()) {
        std::string error;
        if (recorder.open(record_path, error) != 0) {
            std::fprintf(stderr, "%s\n", error.c_str());
            recording_failed = true;
        }
        record_path.clear();
    }
    if (last_sent == '~' && byte == '#') query_seen = true;
    last_sent = byte;
    if (byte == 0x11 && query_seen && recording == Recording::waiting) {
        recording = Recording::on;
        std::string model = recorder_model;
        if (model.empty() && settings.tablet_kind >= tablet_ud0608r &&
            settings.tablet_kind <= tablet_artpad)
            model = kind_names[settings.tablet_kind];
        if (!model.empty()) recorder.model(model);
        recorder.run_start(record_args, record_has_settings ? &record_settings : nullptr);
    } else if ((byte == 0x13 || byte == 'P') &&
               (recording == Recording::on || recording == Recording::ending)) {
        end_recording();
    }
}

void on_received(uint8_t byte) {
    if (recording != Recording::on && recording != Recording::ending) return;
    if ((byte & 0x80) && !recorder.in_report()) {
        note_report_time();
        sample_keys();
    }
    if (recording == Recording::ending && serial_line_waiting() > 7) {
        end_recording(); // past the report the program reads last
        return;
    }
    recorder.byte(byte);
}

void on_polled(SerialPoll poll) {
    if (recording == Recording::ending && poll != SerialPoll::rx_count) end_recording();
    if (recording == Recording::on && poll == SerialPoll::rx_count) sample_keys();
}

// An undo or a redo, from a script line or the keys: written where it falls
// among the reports and asked of the core, which takes it at once when it
// rests with every report before it taken, whether or not the pen sends more.
void ask_history(bool undo) {
    if (recording == Recording::on) recorder.history(undo);
    history_ask(undo ? history_ask_undo : history_ask_redo);
}

int fail(std::string& error, int status, const std::string& text) {
    error = text;
    return status;
}

} // namespace

int tablet_host_setup(const TabletHostOptions& options, std::string& error) {
    tablet_host_shutdown();
    real_time = options.window;
    bool evdev_line = options.tablet.rfind("evdev:", 0) == 0;
    bool virtual_line = options.tablet.empty() || options.tablet == "virtual" ||
                        options.tablet.rfind("virtual:", 0) == 0;
    VirtualModel model = VirtualModel::ud;
    std::string model_name;
    if (options.tablet.rfind("virtual:", 0) == 0) {
        model_name = options.tablet.substr(8);
        if (!virtual_model_named(model_name, model))
            return fail(error, 64,
                        "shadink: --tablet=" + safe_excerpt(options.tablet) +
                            ": unknown model (ud, sd, artpad, silent, foreign, slow)");
    }

    if (!options.pen_script.empty()) {
        if (!virtual_line)
            return fail(error, 64,
                        "shadink: --pen-script plays the virtual tablet, not " +
                            safe_excerpt(options.tablet));
        if (int status = script.open(options.pen_script, error, options.keep_waiting))
            return status;
        if (!script.model().empty()) {
            VirtualModel named;
            virtual_model_named(script.model(), named);
            if (!model_name.empty() && named != model)
                return fail(error, 64,
                            "shadink: " + safe_excerpt(options.pen_script, 160) +
                                ": the script is for model " + script.model() +
                                ", but --tablet=" + safe_excerpt(options.tablet));
            model = named;
            model_name = script.model();
        }
    }

    if (evdev_line) {
        // A pen device plays a virtual UD-0608R, the model the program expects
        // when nothing is forced.
        std::string path = options.tablet.substr(6);
        if (path.empty()) return fail(error, 64, "shadink: --tablet=evdev:PATH: which device?");
        auto pen = std::make_unique<EvdevPen>(options.window);
        if (int status = pen->open(path, VirtualModel::ud, error)) return status;
        auto tablet = std::make_unique<VirtualTablet>(VirtualModel::ud, nullptr, options.window);
        tablet->set_feed(pen.get());
        virtual_tablet = tablet.get();
        line = std::move(tablet);
        recorder_model = "ud";
        real_time = options.window || pen->is_device();
        evdev = std::move(pen);
    } else if (virtual_line) {
        if (model_name.empty()) model_name = "ud";
        auto tablet = std::make_unique<VirtualTablet>(
            model, options.pen_script.empty() ? nullptr : &script, options.window);
        tablet->set_item_watch(script_watch);
        tablet->history_line = ask_history;
        virtual_tablet = tablet.get();
        line = std::move(tablet);
        recorder_model = model_name;
    } else {
        auto real = std::make_unique<SerialDevice>();
        if (int status = real->attach(options.tablet, error)) return status;
        device = real.get();
        line = std::move(real);
        real_time = true;
    }

    if (!options.record.empty()) {
        std::string reason;
        if (!file_creatable(options.record, reason)) {
            tablet_host_shutdown();
            return fail(error, 69, "shadink: " + safe_excerpt(options.record, 160) + ": " + reason);
        }
        record_path = options.record;
        script_time = !options.pen_script.empty();
        serial_taps = {on_sent, on_received, on_polled};
    }
    serial_attach_line(line.get());
    return 0;
}

void tablet_host_record_begins_with(const std::vector<std::string>& core_args,
                                    const std::string& settings_file) {
    if (record_path.empty()) return;
    record_args = core_args;
    read_record_settings(settings_file);
}

int tablet_host_finish(int status) {
    recorder.close();
    const bool ended_well = status == 0 || status == 100;
    if (script.error_status() != 0) {
        std::fprintf(stderr, "%s\n", script.error().c_str());
        if (ended_well) return script.error_status();
    }
    if ((recording_failed || recorder.failed()) && ended_well) return 74;
    return status;
}

void tablet_host_shutdown() {
    if (line && serial_attached_line() == line.get()) serial_attach_line(nullptr);
    serial_taps = {};
    recorder.close();
    record_path.clear();
    line.reset(); // a real device gets its settings back here if the port was left open
    evdev.reset();
    virtual_tablet = nullptr;
    device = nullptr;
    script.close();
    recording_failed = false;
    recorder_model.clear();
    record_args.clear();
    record_settings.clear();
    record_has_settings = script_time = false;
    last_report_ms = -1;
    recording = Recording::waiting;
    query_seen = sampling = false;
    last_sent = 0;
    real_time = false;
}

void tablet_host_watch_script(void (*watch)(const PenItem& item)) {
    script_watch = watch;
}

void tablet_host_key_poll(uint16_t offset) {
    if (virtual_tablet) virtual_tablet->key_polled(offset);
}

std::string tablet_host_pen_name() {
    return evdev ? evdev->name() : "";
}

void tablet_host_pressure_range(int16_t& lowest, int16_t& highest) {
    lowest = 0, highest = 255;
    if (virtual_tablet) virtual_tablet->pressure_range(lowest, highest);
}

int tablet_host_wait_fd() {
    if (device) return device->descriptor();
    return evdev ? evdev->descriptor() : -1;
}

bool tablet_host_paced() {
    return real_time;
}

// The window's pointer plays the pen unless a pen device does.
void virtual_pen_set(const VirtualPenState& state) {
    if (virtual_tablet && !evdev) virtual_tablet->pen(state);
}

void tablet_host_ask_history(bool undo) {
    ask_history(undo);
}
