// The program in a web page. The page lends the graphics memory and the
// settings folder, plays the pen and the keys, and shows page 0; the run itself
// is the system's own entry, and every wait of it is the browser's turn.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos_memory.h"
#include "platform/host.h"
#include "platform/serial_line.h"
#include "records/settings.h"
#include "screen/frame_buffer.h"
#include "screen/history.h"
#include "screen/overlays.h"
#include "shared/argument_text.h"
#include "shared/modifier_wait.h"
#include "shared/pen_script.h"
#include "shared/picture_import.h"
#include "shared/pressure_curve.h"
#include "shared/safe_text.h"
#include "shared/virtual_tablet.h"
#include "tablet/tablet_units.h"
#include "timelapse/history_frames.h"
#include "timelapse/replay_frames.h"
#include "web/page_host.h"

namespace {

constexpr uint32_t graphics_memory_bytes = 2 * page_bytes;
// The browser gets a turn at least this often while the core is busy: often
// enough for the pen and the keys; while a script plays, often enough to show
// the picture as it goes.
constexpr double turn_ms = 12;
constexpr double script_turn_ms = 40;
constexpr double fade_step_ms = 4; // 128 steps: about half a second
const char settings_dir[] = "/shadink";

uint8_t graphics_memory[graphics_memory_bytes];
// The undo history, kept by the page in its storage beside the pictures: room
// for 4 MB of steps, some thousand ordinary strokes.
constexpr uint32_t history_bytes = uint32_t(history_store_bytes(4u << 20));
uint8_t history_memory[history_bytes];
uint8_t kept_memory[graphics_memory_bytes];
PenScriptReader script;
bool has_script;
double last_turn;
double next_fade_step;
uint16_t polls_since_clock;

// Gives the browser a turn when the core has kept it for long, so the page
// shows what is drawn and takes input while a script plays or a key is held.
void take_turn_if_due() {
    double now = web_now();
    if (now - last_turn < (has_script ? script_turn_ms : turn_ms)) return;
    web_sleep(0);
    last_turn = web_now();
}

void sleep_for(int ms) {
    web_sleep(ms);
    last_turn = web_now();
}

// The virtual tablet, with its waits made the page's: a wait past every bounded
// wait of the core (the long idle) lasts until input comes, so a still pen costs
// the browser nothing.
class PageLine : public SerialLine {
  public:
    // A time-lapse's replay costs its waits no real time, as the program's does.
    PageLine(VirtualModel model, PenScriptReader* script, bool paced)
        : tablet(model, script, paced) {}
    void open(uint8_t speed_index, uint8_t mode) override { tablet.open(speed_index, mode); }
    void close(bool hang_up) override { tablet.close(hang_up); }
    bool service(SerialPoll poll) override { return tablet.service(poll); }
    // The polls the tablet never answers are counted by the driver alone, as
    // on the Linux host: no turn of the line for each byte of a report.
    bool settled(SerialPoll poll) const override { return tablet.settled(poll); }
    uint8_t idle_poll_kinds() const override { return tablet.idle_poll_kinds(); }
    void idle(int timeout_ms) override {
        if (has_script) {
            take_turn_if_due();
            return;
        }
        // Never past a still pen's next report.
        const int due = tablet.repeat_due_ms();
        if (due >= 0)
            sleep_for(due < timeout_ms ? due : timeout_ms);
        else
            sleep_for(timeout_ms >= serial_long_idle_ms ? -1 : timeout_ms);
    }
    VirtualTablet tablet;
};

std::unique_ptr<PageLine> line;

// The page's time-lapse: the page's pen script replayed as the program's own
// time-lapse replays a recording, each frame handed to the page's encoder.
int timelapse_length = -1; // seconds; 0: the recording's own pace; -1: no time-lapse
int timelapse_every = 0;
std::unique_ptr<ReplayFrames> timelapse;

class PageFrames : public FrameSink {
  public:
    int frame(const uint8_t* picture, std::string& error) override {
        if (web_timelapse_frame(picture)) return 0;
        error = "shadink: the time-lapse's encoder gave up";
        return 74;
    }
};
PageFrames page_frames;

void watch_timelapse(const PenItem& item) {
    if (timelapse) timelapse->item(item);
}

// The arguments and settings file the recording began with replace the page's.
void take_recorded_start(const RecordingFacts& facts, std::vector<std::string>& args) {
    args = facts.args;
    const std::string path = std::string(settings_dir) + "/SHADINK.PRM";
    std::remove(path.c_str());
    if (facts.has_settings)
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(facts.settings.data()),
                   std::streamsize(facts.settings.size()));
}

void key_poll(uint16_t offset) {
    if (line) line->tablet.key_polled(offset);
    if (++polls_since_clock >= 256) {
        polls_since_clock = 0;
        take_turn_if_due();
    }
}

void display_changed() {
    web_display_changed();
}

void fade_step() {
    double now = web_now();
    if (now > next_fade_step + 100) next_fade_step = now;
    next_fade_step += fade_step_ms;
    if (next_fade_step > now)
        sleep_for(int(next_fade_step - now));
    else
        take_turn_if_due();
}

void wait_for_input(int timeout_ms) {
    if (timeout_ms <= 0)
        take_turn_if_due();
    else
        sleep_for(timeout_ms);
}

void attach_graphics_memory() {
    attach_pages(graphics_memory, graphics_memory + page_bytes);
    // The history the page found in its storage (zeros for none). A damaged
    // one is never trusted: the page sets it aside and may give another it
    // keeps; with none left the run starts a history of its own on zeros, as
    // the page's storage then holds it.
    while (attach_history_store(history_memory, history_bytes) == HistoryAttach::damaged) {
        std::memset(history_memory, 0, history_bytes);
        if (!web_history_damaged()) {
            attach_history_store(history_memory, history_bytes);
            break;
        }
    }
    history_counts_changed = web_history_changed;
    web_graphics_attached();
}

// A script still coming over the network: its first line is waited for with
// the browser's turns, which bring it.
bool wait_a_turn() {
    sleep_for(5);
    return true;
}

int fail(const std::string& line_text, int status) {
    console_host_write_line(line_text.c_str());
    return status;
}

// Messages name the script as the page's address gave it, not where the page put it.
std::string named_as_given(std::string text, const std::string& path, const std::string& name) {
    size_t at = text.find(path);
    if (at != std::string::npos && !name.empty()) text.replace(at, path.size(), name);
    return text;
}

// The page's time-lapse of its kept history, without a pen script: the film
// shadink-vram timelapse makes of a graphics memory file and the history
// beside it, of the pictures and steps the page found in its storage.
int film_kept_history() {
    HistoryFilm film;
    film.store.assign(history_memory, history_memory + history_bytes);
    film.pages.assign(graphics_memory, graphics_memory + graphics_memory_bytes);
    const int64_t moments = history_moments(film);
    if (moments < 0) return fail("shadink: no whole undo history is kept with this picture", 69);
    const FrameClock clock = history_clock(moments, timelapse_length);
    web_timelapse_begin(int(clock.total()));
    std::string error;
    const int status = film_history(film, clock, page_frames, error);
    web_timelapse_end(status);
    return status ? fail(error, status) : 0;
}

// The page's own arguments first: the tablet ("" for virtual:ud), the pen
// script's path ("" for none) and its address; then the program's.
int run(int argc, char** argv) {
    if (argc < 4) return fail("shadink: the page gave no tablet and pen script", 64);
    std::string tablet = argv[1], script_path = argv[2], script_name = argv[3];
    VirtualModel model = VirtualModel::ud;
    std::string model_name;
    if (!tablet.empty()) {
        if (tablet.rfind("virtual:", 0) == 0)
            model_name = tablet.substr(8);
        else if (tablet != "virtual")
            return fail("shadink: tablet=" + tablet + ": only the virtual tablet is in a page", 64);
        if (!model_name.empty() && !virtual_model_named(model_name, model))
            return fail("shadink: tablet=" + tablet +
                            ": unknown model (ud, sd, artpad, silent, foreign, slow)",
                        64);
    }
    has_script = !script_path.empty();
    if (has_script) {
        std::string error;
        if (int status = script.open(script_path, error, wait_a_turn))
            return fail(named_as_given(error, script_path, script_name), status);
        if (!script.model().empty()) {
            VirtualModel named;
            virtual_model_named(script.model(), named);
            if (!model_name.empty() && named != model)
                return fail("shadink: the pen script is for model " + script.model() +
                                ", but tablet=" + tablet,
                            64);
            model = named;
        }
    }
    std::vector<std::string> args(argv + 4, argv + argc);
    FrameClock clock;
    RecordingFacts facts;
    if (timelapse_length >= 0) {
        if (!has_script) return film_kept_history();
        std::string error;
        if (int status = read_recording_facts(script_path, facts, error))
            return fail(named_as_given(error.rfind("shadink", 0) == 0 ? error : "shadink: " + error,
                                       script_path, script_name),
                        status);
        clock = recording_clock(timelapse_length, timelapse_every, facts);
        take_recorded_start(facts, args);
        timelapse = std::make_unique<ReplayFrames>(clock, facts.timed, page_frames);
        web_timelapse_begin(int(clock.total()));
    }
    line = std::make_unique<PageLine>(model, has_script ? &script : nullptr, !timelapse);
    if (timelapse) line->tablet.set_item_watch(watch_timelapse);
    serial_attach_line(line.get());
    reset_dos_memory(655360);
    host_hooks.key_poll = key_poll;
    host_hooks.display_changed = display_changed;
    host_hooks.fade_step = fade_step;
    host_hooks.attach_graphics_memory = attach_graphics_memory;
    host_hooks.wait_for_input = wait_for_input;
    last_turn = web_now();

    std::string own_path = std::string(settings_dir) + "/SHADINK.EXE";
    std::vector<char> own_path_text(own_path.begin(), own_path.end());
    own_path_text.push_back(0);
    std::vector<char*> core_argv;
    core_argv.push_back(own_path_text.data());
    std::vector<std::vector<char>> arg_texts;
    for (const std::string& arg : args) {
        arg_texts.emplace_back(arg.begin(), arg.end());
        arg_texts.back().push_back(0);
    }
    for (auto& text : arg_texts) core_argv.push_back(text.data());
    core_argv.push_back(nullptr);
    int status = shadink_main(int(core_argv.size() - 1), core_argv.data()) & 0xFF;
    if (timelapse) {
        timelapse->finish();
        web_timelapse_end(timelapse->status());
    }
    serial_attach_line(nullptr);
    // Beside the program's usage, the argument it refused, named.
    ArgumentRefusal refusal = check_command_line(int(core_argv.size() - 1), core_argv.data());
    if (refusal.fault != ArgumentFault::none)
        console_host_write_line(refused_argument_line(core_argv.data(), refusal).c_str());
    // A script that stopped on a bad line or a failed read ended the run as a
    // used-up one does; its line and status come after.
    if (has_script && script.error_status() != 0) {
        console_host_write_line(named_as_given(script.error(), script_path, script_name).c_str());
        if (status == 0 || status == 100) status = script.error_status();
    }
    return status;
}

// The modifiers of the shift byte, each held back on its own (both SHIFT keys
// are one bit here: the page sends levels).
struct PageModifier {
    uint8_t bit;
    bool down = false; // as the keyboard holds it
    bool seen = false; // as the program sees it
    ModifierWait wait = {};
};
PageModifier page_modifiers[] = {{key_shift}, {key_grph}, {key_ctrl}};
uint8_t keys_down_shift = 0; // the shift byte as the keyboard holds it

uint64_t page_now_ms() {
    return uint64_t(web_now());
}

bool modifiers_wait() {
    return settings.tablet_kind == tablet_sd510c;
}

void show_modifier(PageModifier& m, ModifierSeen seen) {
    if (seen != ModifierSeen::same) m.seen = seen == ModifierSeen::held;
}

void write_shift_byte() {
    uint8_t byte = keys_down_shift;
    for (const PageModifier& m : page_modifiers) byte = m.seen ? byte | m.bit : byte & ~m.bit;
    set_key_state_byte(bios_shift_keys, byte);
}

} // namespace

extern "C" {

// Where the page finds both pages of graphics memory (524288 bytes).
uint8_t* web_graphics_memory() {
    return graphics_memory;
}

// Both pages as the browser keeps them: page 0 as it is under the panel, the
// pop-ups and the cursors, so that a run cut off by a reload or a closed tab
// leaves the picture alone, as a run after a killed one puts it back first.
uint8_t* web_kept_memory() {
    std::memcpy(kept_memory, graphics_memory, graphics_memory_bytes);
    if (frame_buffer.pages[0] == graphics_memory) {
        copy_picture_under_overlays(kept_memory);
        copy_page_1_under_overlays(kept_memory + page_bytes);
    }
    return kept_memory;
}

// The undo history's store (web_history_bytes long), which the page fills from
// its storage before the run and keeps with the pictures.
uint8_t* web_history_memory() {
    return history_memory;
}
uint32_t web_history_bytes() {
    return history_bytes;
}
// Where in the store lie both pages as they were at the history's end.
uint32_t web_history_end_pages() {
    return uint32_t(history_end_pages(history_memory) - history_memory);
}
// The chunks of chunk_bytes (a multiple of history_block_bytes) of the
// store written since the page last asked: a byte a chunk, 1 for written.
// Asked between calls into the history, where the store is whole, so that a
// copy of it brought up to date with these chunks is one the next run trusts.
const uint8_t* web_history_changes(uint32_t chunk_bytes) {
    static uint8_t written[history_bytes / history_block_bytes + 1];
    uint32_t size = chunk_bytes < history_block_bytes ? history_block_bytes : chunk_bytes;
    std::memset(written, 0, sizeof written);
    history_take_changes(
        [](uint64_t at, uint64_t n, void* context) {
            const uint32_t size = *static_cast<uint32_t*>(context);
            for (uint64_t c = at / size; c <= (at + n - 1) / size && c < sizeof written; ++c)
                written[c] = 1;
        },
        &size);
    return written;
}
// How many steps can be undone (which 0) and redone (1).
uint32_t web_history_count(int which) {
    return which == 0 ? history_undo_count() : history_redo_count();
}
// An undo (undo != 0) or a redo, taken at the next rest once the reports
// before it are read: at once when the program rests (the page then wakes it),
// whether or not the pen sends more.
void web_undo(int undo) {
    if (!line || has_script) return;
    history_ask(undo ? history_ask_undo : history_ask_redo);
}

// A picture the page brings in, through the import every host shares: the page
// decodes the file's bytes into levels, the rest is done here.
namespace {
PictureImport picture_in;
std::string picture_refusal;
std::vector<uint8_t> picture_scratch;
} // namespace

// Room for the page to put bytes in for the calls below.
uint8_t* web_import_scratch(int bytes) {
    picture_scratch.resize(size_t(bytes > 0 ? bytes : 1));
    return picture_scratch.data();
}

// The file's first got bytes: 1 when the picture is taken, 0 when it is
// refused (web_import_refusal says why).
int web_import_begin(const uint8_t* head, int got) {
    picture_in = PictureImport{};
    picture_in.max_w = screen_w;
    picture_in.max_h = screen_h;
    picture_refusal.clear();
    return picture_import_begin(head, size_t(got < 0 ? 0 : got), picture_in, picture_refusal) ? 1
                                                                                              : 0;
}

const char* web_import_refusal() {
    return picture_refusal.c_str();
}

// count levels of row y, from column x0 every dx (a pass of an interlaced picture).
void web_import_row(int y, const uint8_t* levels, int count, int x0, int dx) {
    if (y < 0 || uint32_t(y) >= picture_in.h || x0 < 0 || dx < 1) return;
    for (int i = 0; i < count; ++i) {
        const uint32_t x = uint32_t(x0) + uint32_t(i) * uint32_t(dx);
        if (x >= picture_in.w) break;
        picture_import_take(picture_in, x, uint32_t(y), levels[i]);
    }
}

// The picture into page n as the picture tool puts it: at the top left, the
// rest of the picture white paper, the hidden tail kept.
void web_import_finish(int n) {
    picture_import_finish(picture_in);
    uint8_t* page = graphics_memory + (n == 1 ? page_bytes : 0);
    std::memset(page, 255, picture_bytes);
    for (int y = 0; y < picture_in.th; ++y)
        std::memcpy(page + size_t(y) * screen_w,
                    picture_in.pixels.data() + size_t(y) * size_t(picture_in.tw),
                    size_t(picture_in.tw));
    mark_pages_drawn();
    picture_in = PictureImport{};
}

// What the page shows: [0] page 0's address, [1] the palette's (256 x RGB),
// [2] 1 while the graphics are shown in the gray mode.
uint32_t* web_frame_state() {
    static uint32_t state[3];
    state[0] = uint32_t(reinterpret_cast<uintptr_t>(frame_buffer.pages[0]));
    state[1] = uint32_t(reinterpret_cast<uintptr_t>(&frame_buffer.palette[0][0]));
    state[2] = display_state.gray_mode && display_state.graphics_shown ? 1 : 0;
    return state;
}

// The pointer as the virtual pen, at a screen pixel; pressure is the wanted raw
// pressure 0..255.
void web_pen(int in_proximity, int px, int py, int pressure, int tip, int side) {
    if (!line || has_script) return;
    VirtualPenState pen = {};
    pen.in_proximity = in_proximity != 0;
    pixel_to_tablet(int16_t(px), int16_t(py), pen.tablet_x, pen.tablet_y);
    pen.pressure = int16_t(pressure < 0 ? 0 : pressure > 255 ? 255 : pressure);
    pen.tip = tip != 0;
    pen.side = side != 0;
    line->tablet.pen(pen);
}

namespace {
std::string pressure_text, pressure_refusal;
} // namespace

// Room for the text of the bar's curve or minimum (web_pressure_option reads it).
char* web_pressure_text(int bytes) {
    pressure_text.assign(size_t(bytes > 0 ? bytes : 0), '\0');
    return pressure_text.data();
}

// The bar's curve (minimum 0) or minimum pressure (minimum 1), as the text
// --pressure-curve or --pressure-minimum takes: 1 when taken, 0 when refused
// with the option's own line (web_pressure_refusal); the one in use then stays.
int web_pressure_option(int minimum) {
    std::string reason;
    const bool ok = minimum ? set_pressure_minimum(pressure_text, reason)
                            : set_pressure_curve(pressure_text, reason);
    pressure_refusal.clear();
    if (ok) return 1;
    const std::string thing = (minimum ? "--pressure-minimum" : "--pressure-curve") +
                              (pressure_text.empty() ? std::string() : "=" + pressure_text);
    pressure_refusal = "shadink: " + safe_excerpt(thing) + ": " +
                       (pressure_text.empty() ? std::string("needs a value") : reason);
    return 0;
}

const char* web_pressure_refusal() {
    return pressure_refusal.c_str();
}

// 1 while the curve takes a pressure as it is (linear, no minimum).
int web_pressure_linear() {
    return pressure_curve_is_linear() ? 1 : 0;
}

// A pen's or a finger's own pressure, in thousandths of its full press,
// through the curve: the raw pressure 0..255, or -1 when too light to touch.
int web_device_pressure(int thousandths) {
    const double curved = curved_pressure(thousandths / 1000.0);
    return curved < 0 ? -1 : int(curved * 255 + 0.5);
}

// The keyboard's three key-state bytes as the keys are held now. The
// modifiers reach the program as the window gives them: on a tablet decoded
// with them, held back until they plainly start no undo or redo chord.
void web_key(int esc_byte, int edit_byte, int shift_byte) {
    if (has_script) return;
    const uint64_t now = page_now_ms();
    for (PageModifier& m : page_modifiers) {
        const bool down = (shift_byte & m.bit) != 0;
        if (down == m.down) continue;
        m.down = down;
        show_modifier(m, modifier_key(m.wait, down, modifiers_wait(), now));
    }
    keys_down_shift = uint8_t(shift_byte);
    set_key_state_byte(bios_esc_keys, uint8_t(esc_byte));
    set_key_state_byte(bios_edit_keys, uint8_t(edit_byte));
    write_shift_byte();
}

// Z or Y with CTRL: a modifier still waiting never reaches the program.
void web_chord() {
    for (PageModifier& m : page_modifiers) modifier_chord(m.wait);
}

// Modifiers that waited long enough, and taps let go: the milliseconds until
// the next is due, 0 for none.
int web_settle_keys() {
    const uint64_t now = page_now_ms();
    uint64_t due = 0;
    for (PageModifier& m : page_modifiers) show_modifier(m, settle_modifier(m.wait, now, due));
    write_shift_byte();
    return due == 0 ? 0 : due <= now ? 1 : int(due - now);
}

// The page lost the keyboard: every key is up at once, no tap played.
void web_keys_lost() {
    for (PageModifier& m : page_modifiers) m.down = m.seen = false, m.wait = ModifierWait{};
    web_key(0, 0, 0);
}

// The next run is the page's time-lapse of its pen script (of its kept
// history when it has none): fitted to length
// seconds (0: the recording's own pace), a frame every `every` reports (0: none).
void web_timelapse(int length, int every) {
    timelapse_length = length < 0 ? 0 : length;
    timelapse_every = every < 0 ? 0 : every;
}

// True while the virtual tablet takes reports (configured and not told to be quiet).
int web_input_ready() {
    return line && line->tablet.configured() && !line->tablet.silenced() ? 1 : 0;
}

} // extern "C"

void console_host_write_line(const char* sjis) {
    web_console_line(sjis, int(std::strlen(sjis)));
}

int main(int argc, char** argv) {
    int status = run(argc, argv);
    web_run_ended(status);
    return status;
}
