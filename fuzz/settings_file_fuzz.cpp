// Any settings file: start-up reads it, prepares the brush for what it says,
// the panel is shown and taken off and the pen lays one stamp. A damaged or
// edited file must not make the brush or the panel write outside the memory
// start-up obtained or outside the canvas, and what the program saves from it
// must read back as the same file.
//
// Input: the file. Bytes after its 93 say what the rest of the run does:
//   93: bit 0 separate pens (/SEPA)
//   94..95, 96..97: the stamp's pixel x (mod 640) and y (mod 400)
//   98, 99: its fifth-pixel remainders (mod 5); 100: the pen's pressure
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/settings_file.h"
#include "app/startup.h"
#include "brush/dither.h"
#include "brush/stamp.h"
#include "brush/tip_shape.h"
#include "fuzz_support.h"
#include "panel/panel.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "screen/frame_buffer.h"

namespace fs = std::filesystem;

namespace {

fs::path settings_dir() {
    return fs::path(fuzz_temp_dir());
}

std::vector<uint8_t> picture(uint32_t seed) {
    std::vector<uint8_t> p(page_bytes);
    for (uint32_t i = 0; i < page_bytes; ++i) p[i] = uint8_t(i * seed + (i / 640) * 13);
    return p;
}

const std::vector<uint8_t>& page0_picture() {
    static const std::vector<uint8_t> p = picture(7);
    return p;
}
const std::vector<uint8_t>& page1_picture() {
    static const std::vector<uint8_t> p = picture(29);
    return p;
}

std::vector<uint8_t> read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What start-up has done before it reads the file: the tablet identified, its
// restore text set, the cuts doubled, the panel centred.
void start_up_so_far(bool separate_pens) {
    settings.tablet_kind = tablet_ud0608r;
    settings.separate_pens = uint8_t(separate_pens);
    settings.pressure_floor = uint8_t(settings.pressure_floor * 2);
    settings.pressure_ceiling = uint8_t(settings.pressure_ceiling * 2);
    std::memset(restore_command, 0, restore_command_bytes);
    std::strcpy(restore_command, "NR94\n");
    centre_panel();
}

// The program's own path, in a buffer of exactly its size, as the system
// hands it over.
std::vector<char> own_path() {
    const std::string text = (settings_dir() / "SHADINK.EXE").string();
    std::vector<char> path(text.begin(), text.end());
    path.push_back(0);
    return path;
}

const uint8_t identifying[16] = {'S', 'h', 'a', 'd', 'i', 'n',  'k',  ' ',
                                 'r', 'e', 'l', '.', '2', 0x83, 0xBF, '1'};

// A field the program itself could have written is taken as it is; anything
// else leaves the built-in value (a panel off the canvas: centred).
template <typename T> void check_field(T field, int32_t byte, bool valid, T built_in) {
    FUZZ_CHECK(valid ? int32_t(field) == byte : field == built_in);
}

void check_loaded(const uint8_t* f, const Settings& built_in) {
    const Settings& s = settings;
    check_field(s.tool, f[64], f[64] <= 6, built_in.tool);
    check_field(s.alt_tool, f[65], f[65] == 3 || f[65] == 5 || f[65] == 6, built_in.alt_tool);
    check_field(s.scatter, f[66], f[66] <= 100, built_in.scatter);
    check_field(s.scatter_flags, f[67], (f[67] & ~0x06) == 0, built_in.scatter_flags);
    check_field(s.tip_shape, f[68], f[68] <= 15, built_in.tip_shape);
    check_field(s.dark_tip_shape, f[69], f[69] <= 15, built_in.dark_tip_shape);
    check_field(s.light_tip_shape, f[70], f[70] <= 15, built_in.light_tip_shape);
    check_field(s.pen_tone, int8_t(f[71]), f[71] == 0x01 || f[71] == 0xFF, built_in.pen_tone);
    check_field(s.brush_size, f[72], f[72] >= 1 && f[72] <= 7, built_in.brush_size);
    check_field(s.dark_brush_size, f[73], f[73] >= 1 && f[73] <= 7, built_in.dark_brush_size);
    check_field(s.light_brush_size, f[74], f[74] >= 1 && f[74] <= 7, built_in.light_brush_size);
    check_field(s.soft_edge, f[75], f[75] <= 1, built_in.soft_edge);
    check_field(s.dark_soft_edge, f[76], f[76] <= 1, built_in.dark_soft_edge);
    check_field(s.light_soft_edge, f[77], f[77] <= 1, built_in.light_soft_edge);
    check_field(s.strength, f[78], true, built_in.strength);
    check_field(s.dark_strength, f[80], true, built_in.dark_strength);
    check_field(s.light_strength, f[82], true, built_in.light_strength);
    check_field(s.pattern, f[84], f[84] <= 17, built_in.pattern);
    check_field(s.source_mode, f[85], f[85] <= 2, built_in.source_mode);
    const int16_t level = int16_t(f[86] | (f[87] << 8));
    check_field(s.pen_level, level, level >= -1 && level <= 255, built_in.pen_level);
    check_field(s.side_picker, f[88], f[88] <= 1, built_in.side_picker);
    const int16_t x = int16_t(f[89] | (f[90] << 8)), y = int16_t(f[91] | (f[92] << 8));
    const bool fits = x >= s.canvas_x0 && x + s.panel_w <= s.canvas_x1 && y >= s.canvas_y0 &&
                      y + s.panel_h <= s.canvas_y1;
    check_field(s.panel_x, x, fits, built_in.panel_x);
    check_field(s.panel_y, y, fits, built_in.panel_y);
    // The restore text: the file's, cut to 31 characters, when its flag says so.
    FUZZ_CHECK(restore_from_file == f[16]);
    if (f[16] != 0)
        FUZZ_CHECK(std::memcmp(restore_command, f + 17, 31) == 0);
    else
        FUZZ_CHECK(std::strcmp(restore_command, "NR94\n") == 0);
    FUZZ_CHECK(restore_command[31] == 0);
}

bool same_saved_fields(const Settings& a, const Settings& b) {
    return a.tool == b.tool && a.alt_tool == b.alt_tool && a.scatter == b.scatter &&
           a.scatter_flags == b.scatter_flags && a.tip_shape == b.tip_shape &&
           a.dark_tip_shape == b.dark_tip_shape && a.light_tip_shape == b.light_tip_shape &&
           a.pen_tone == b.pen_tone && a.brush_size == b.brush_size &&
           a.dark_brush_size == b.dark_brush_size && a.light_brush_size == b.light_brush_size &&
           a.soft_edge == b.soft_edge && a.dark_soft_edge == b.dark_soft_edge &&
           a.light_soft_edge == b.light_soft_edge && a.strength == b.strength &&
           a.dark_strength == b.dark_strength && a.light_strength == b.light_strength &&
           a.pattern == b.pattern && a.source_mode == b.source_mode && a.pen_level == b.pen_level &&
           a.side_picker == b.side_picker && a.panel_x == b.panel_x && a.panel_y == b.panel_y;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_all_state();
    FuzzBytes rest{data, size, settings_file_bytes};
    const bool separate_pens = rest.next() & 1;
    const int16_t sx = int16_t(rest.word() % 640), sy = int16_t(rest.word() % 400);
    const int16_t fx = int16_t(rest.next() % 5), fy = int16_t(rest.next() % 5);
    const int16_t pressure = rest.next();

    // The working buffers at exactly the sizes start-up obtains, so that a
    // write past one is seen.
    std::vector<uint8_t> file_buf(file_buffer_bytes), work(work_buffer_bytes);
    std::vector<char> restore(restore_command_bytes);
    std::vector<uint8_t> backing(size_t(settings.panel_w + 1) * size_t(settings.panel_h + 1));
    file_buffer = file_buf.data();
    work_buffer = work.data();
    restore_command = restore.data();
    panel_backing = backing.data();
    std::memcpy(frame_buffer.pages[0], page0_picture().data(), page_bytes);
    std::memcpy(frame_buffer.pages[1], page1_picture().data(), page_bytes);

    const fs::path prm = settings_dir() / "SHADINK.PRM";
    {
        std::ofstream out(prm, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    start_up_so_far(separate_pens);
    const Settings built_in = settings;
    std::vector<char> path = own_path();
    load_settings(path.data());
    if (size >= settings_file_bytes && std::memcmp(data, identifying, 16) == 0) {
        check_loaded(data, built_in);
    } else {
        FUZZ_CHECK(same_saved_fields(settings, built_in));
        FUZZ_CHECK(restore_from_file == 0 && std::strcmp(restore_command, "NR94\n") == 0);
    }

    FUZZ_CHECK(std::memchr(restore_command, 0, 32) != nullptr);
    const Settings& s = settings;
    FUZZ_CHECK(s.panel_x >= s.canvas_x0 && s.panel_x + s.panel_w <= s.canvas_x1);
    FUZZ_CHECK(s.panel_y >= s.canvas_y0 && s.panel_y + s.panel_h <= s.canvas_y1);

    // Start-up's brush, then the panel on and off.
    select_tip_shape(settings.tip_shape);
    build_brush_masks();
    load_dither_matrix(settings.pattern);
    show_panel(settings.panel_x, settings.panel_y);
    hide_panel();
    FUZZ_CHECK(std::memcmp(frame_buffer.pages[0], page0_picture().data(), page_bytes) == 0);
    FUZZ_CHECK(std::memcmp(frame_buffer.pages[1], page1_picture().data(), page_bytes) == 0);

    // One stamp as the main loop lays it: only canvas pixels near it change.
    stamp(sx, fx, sy, fy, int16_t(-settings.pen_tone * pressure));
    const int32_t reach = 3 + settings.scatter / 2 + 2;
    const uint8_t* before = page0_picture().data();
    for (uint32_t i = 0; i < page_bytes; ++i) {
        if (frame_buffer.pages[0][i] == before[i]) continue;
        FUZZ_CHECK(i < picture_bytes);
        const int32_t x = int32_t(i % 640), y = int32_t(i / 640);
        FUZZ_CHECK(x >= s.canvas_x0 && x <= s.canvas_x1 && y >= s.canvas_y0 && y <= s.canvas_y1);
        FUZZ_CHECK(std::abs(x - sx) <= reach && std::abs(y - sy) <= reach);
    }
    FUZZ_CHECK(std::memcmp(frame_buffer.pages[1], page1_picture().data(), page_bytes) == 0);

    // What is saved reads back as itself.
    FUZZ_CHECK(save_settings());
    const std::vector<uint8_t> saved = read_whole(prm);
    FUZZ_CHECK(saved.size() == settings_file_bytes);
    reset_settings();
    start_up_so_far(separate_pens);
    path = own_path();
    load_settings(path.data());
    FUZZ_CHECK(save_settings());
    FUZZ_CHECK(read_whole(prm) == saved);

    fs::remove(prm);
    reset_all_state(); // the buffers above go away: point back at the built-in ones
    return 0;
}
