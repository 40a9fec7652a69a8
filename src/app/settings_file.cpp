/*
 * Keeps the settings between runs as a fixed 93-byte image: 16 identifying bytes, a restore flag,
 * 47 bytes of restore text, then the fields from offset 64. load_settings reads the complete image
 * before it changes a setting, then checks the fields as it takes them over. save_settings writes
 * the same layout under a temporary name and swaps it in. Loading has to come first, because it
 * records the path that saving uses, and both need file_buffer and restore_command allocated
 * beforehand.
 */
#include "app/settings_file.h"

#include <cstring>
#include <string>

#include "app/startup.h"
#include "platform/bfile.h"
#include "records/messages.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "records/tools.h"

uint8_t restore_from_file;

namespace {

constexpr uint16_t buffer_bytes = 160;
constexpr uint16_t id_bytes = 16;
constexpr uint16_t restore_bytes = 47;
constexpr uint16_t restore_text_limit = 31;

// Points into the caller's text rather than a copy, so that text must outlive the last save. Null
// until a load gets a path of at least three characters.
char* settings_path; // the program's own path, its end turned into "PRM"

// The start of the banner doubles as the file's signature, so changing its first 16 bytes makes
// existing files be refused.
const uint8_t* identifying_bytes() {
    return reinterpret_cast<const uint8_t*>(banner_text);
}

uint8_t in_range(uint8_t value, uint8_t low, uint8_t high, uint8_t built_in) {
    return value >= low && value <= high ? value : built_in;
}

// Low byte first: the bytes FF FF give 0xFFFF, which the callers' cast to int16_t turns into -1.
uint16_t word_at(const uint8_t* image, uint16_t offset) {
    return uint16_t(image[offset] | (image[offset + 1] << 8));
}

// Both ends are allowed. With the built-in sizes x may run from 0 to 639 - 72 = 567 and y from 0
// to 399 - 59 = 340.
bool panel_fits(int16_t x, int16_t y) {
    const Settings& s = settings;
    return x >= s.canvas_x0 && x <= s.canvas_x1 - s.panel_w && y >= s.canvas_y0 &&
           y <= s.canvas_y1 - s.panel_h;
}

// A damaged or edited file must not break the brush or lose the panel: every
// value outside what the program itself can set takes its built-in value.
void take_fields(const uint8_t* f) {
    Settings& s = settings;
    const Settings& b = built_in_settings;
    s.tool = in_range(f[64], tool_paint, tool_last, b.tool);
    s.alt_tool = is_pressure_sized_tool(f[65]) ? f[65] : b.alt_tool;
    s.scatter = int8_t(in_range(f[66], 0, 100, uint8_t(b.scatter)));
    // One unknown bit rejects the whole byte; the known bits are not picked out of it.
    s.scatter_flags =
        (f[67] & ~(scatter_random_size | scatter_by_amount)) == 0 ? f[67] : b.scatter_flags;
    s.tip_shape = in_range(f[68], 0, 15, b.tip_shape);
    s.dark_tip_shape = in_range(f[69], 0, 15, b.dark_tip_shape);
    s.light_tip_shape = in_range(f[70], 0, 15, b.light_tip_shape);
    s.pen_tone = (f[71] == 0x01 || f[71] == 0xFF) ? int8_t(f[71]) : b.pen_tone;
    s.brush_size = in_range(f[72], 1, 7, b.brush_size);
    s.dark_brush_size = in_range(f[73], 1, 7, b.dark_brush_size);
    s.light_brush_size = in_range(f[74], 1, 7, b.light_brush_size);
    s.soft_edge = in_range(f[75], 0, 1, b.soft_edge);
    s.dark_soft_edge = in_range(f[76], 0, 1, b.dark_soft_edge);
    s.light_soft_edge = in_range(f[77], 0, 1, b.light_soft_edge);
    // A strength is a byte kept in a word: the high byte has no meaning.
    s.strength = f[78];
    s.dark_strength = f[80];
    s.light_strength = f[82];
    s.pattern = int8_t(in_range(f[84], 0, 17, uint8_t(b.pattern)));
    s.source_mode = in_range(f[85], 0, 2, b.source_mode);
    int16_t level = int16_t(word_at(f, 86));
    s.pen_level = (level >= -1 && level <= 255) ? level : b.pen_level;
    s.side_picker = in_range(f[88], 0, 1, b.side_picker);
    int16_t x = int16_t(word_at(f, 89));
    int16_t y = int16_t(word_at(f, 91));
    // The two coordinates stand or fall together: one bad value recentres the panel on both axes.
    if (panel_fits(x, y)) {
        s.panel_x = x;
        s.panel_y = y;
    } else {
        centre_panel();
    }
}

// The whole file or nothing: a foreign or short file changes no field.
bool read_image(BFile file, uint8_t* image) {
    for (uint16_t i = 0; i < settings_file_bytes; ++i) {
        int16_t byte = bfile_get_byte(file);
        // A negative result means no byte came, so the file counts as short. Bytes after the 93rd
        // are never read, so a longer file is accepted.
        if (byte < 0) return false;
        image[i] = uint8_t(byte);
        if (i < id_bytes && image[i] != identifying_bytes()[i]) return false;
    }
    return true;
}

// The order written here is the file format and must match the offsets in take_fields. The 14
// single bytes fill 64 to 77, and the 15 bytes after them end at 92.
void put_fields(BFile file) {
    const Settings& s = settings;
    const uint8_t bytes_64_to_77[] = {
        s.tool,           s.alt_tool,        uint8_t(s.scatter), s.scatter_flags,
        s.tip_shape,      s.dark_tip_shape,  s.light_tip_shape,  uint8_t(s.pen_tone),
        s.brush_size,     s.dark_brush_size, s.light_brush_size, s.soft_edge,
        s.dark_soft_edge, s.light_soft_edge,
    };
    bfile_put_block(file, bytes_64_to_77, sizeof bytes_64_to_77);
    bfile_put_word(file, s.strength);
    bfile_put_word(file, s.dark_strength);
    bfile_put_word(file, s.light_strength);
    bfile_put_byte(file, uint8_t(s.pattern));
    bfile_put_byte(file, s.source_mode);
    bfile_put_word(file, uint16_t(s.pen_level));
    bfile_put_byte(file, s.side_picker);
    bfile_put_word(file, uint16_t(s.panel_x));
    bfile_put_word(file, uint16_t(s.panel_y));
}

// The new file is written beside the old one and takes its place only when it
// is whole, so a crash or a full disk never leaves a torn file.
std::string new_file_name() {
    // The subtraction cannot wrap, since load_settings stores no path shorter than three
    // characters.
    std::string name(settings_path);
    name.replace(name.size() - 3, 3, "$$$");
    return name;
}

} // namespace

void load_settings(char* path) {
    size_t length = std::strlen(path);
    if (length < 3) return;
    std::memcpy(path + length - 3, "PRM", 3);
    // Stored before the open, so a first run without a settings file can still create one on exit.
    settings_path = path;

    BFile file = bfile_open_read(path);
    if (file < 0) return;
    bfile_set_buffer(file_buffer, buffer_bytes);
    uint8_t image[settings_file_bytes];
    bool whole = read_image(file, image);
    bfile_close(file);
    bfile_set_buffer(file_buffer, 0);
    if (!whole) return;

    restore_from_file = image[16];
    // With a zero flag the restore text already in memory stays, and the file's 47 bytes are
    // ignored.
    if (restore_from_file) std::memcpy(restore_command, image + 17, restore_bytes);
    // Ends the text after at most 31 characters whichever source it came from, because the
    // shutdown sends it as a string.
    restore_command[restore_text_limit] = 0;
    take_fields(image);
}

bool save_settings() {
    if (!settings_path) return false;
    std::string temp = new_file_name();
    BFile file = bfile_create(temp.c_str());
    if (file < 0) return false;
    bfile_set_buffer(file_buffer, buffer_bytes);
    bfile_put_block(file, banner_text, id_bytes);
    bfile_put_byte(file, restore_from_file);
    bfile_put_block(file, restore_command, restore_bytes);
    put_fields(file);
    // Flush and close both run before either result is tested, so a failed flush still closes the
    // file and gives up the buffer.
    bool flushed = bfile_flush(file);
    bool closed = bfile_close(file);
    bfile_set_buffer(file_buffer, 0);
    // The replacement is tried only after both succeeded; on any failure the temporary file is
    // removed and the caller gets false.
    if (!flushed || !closed || !bfile_replace(temp.c_str(), settings_path)) {
        bfile_remove(temp.c_str());
        return false;
    }
    return true;
}

void reset_settings_file() {
    restore_from_file = 0;
    settings_path = nullptr;
}
