/*
 * Turns pen script text into a list of byte, key and wait items, and turns tablet bytes and key
 * states back into the same text. Reading runs from load_pen_script through parse_pen_script to
 * parse_line and stops at the first line refused. Recording gathers bytes into seven-byte reports,
 * and every line goes out through PenRecorder::line. Both directions share key_names and the
 * report layout, so a change to one side needs the other to follow. A recording starts with open
 * and then model, because the parser takes a model only as the first item.
 */
#include "platform/linux/pen_script.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "platform/bios.h"

namespace {

struct KeyName {
    const char* name;
    uint16_t offset;
    uint8_t mask;
};

// Serves the parser and the recorder alike, so a key name written by a recording is one the parser
// accepts.
const KeyName key_names[] = {
    {"ESC", bios_esc_keys, 0x01},         {"INS", bios_edit_keys, key_ins},
    {"DEL", bios_edit_keys, key_del},     {"UP", bios_edit_keys, key_up},
    {"DOWN", bios_edit_keys, key_down},   {"LEFT", bios_edit_keys, key_left},
    {"RIGHT", bios_edit_keys, key_right}, {"SHIFT", bios_shift_keys, key_shift},
    {"GRPH", bios_shift_keys, key_grph},  {"CTRL", bios_shift_keys, key_ctrl},
};

const char* model_names[] = {"ud", "sd", "artpad", "silent", "foreign", "slow"};

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// A whole decimal number, optionally signed, within lo..hi.
bool read_number(const std::string& token, int64_t lo, int64_t hi, int64_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) negative = token[i++] == '-';
    // A lone sign is refused. Twelve digits at most, leading zeros included, keep v far from
    // overflowing.
    if (i == token.size() || token.size() - i > 12) return false;
    int64_t v = 0;
    for (; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return false;
        v = v * 10 + (token[i] - '0');
    }
    // Stored before the range check, so value also changes when a number out of range is refused.
    value = negative ? -v : v;
    return value >= lo && value <= hi;
}

bool read_hex_byte(const std::string& token, uint8_t& value) {
    // Two digits at most keep v within 255. A prefix is not understood: "0x" fails on the x.
    if (token.empty() || token.size() > 2) return false;
    unsigned v = 0;
    for (char c : token) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return false;
        v = v * 16 + unsigned(d);
    }
    value = uint8_t(v);
    return true;
}

// The reason a line cannot be read, or "" when it was read into the script.
std::string parse_line(const std::vector<std::string>& t, int line, bool first_item,
                       PenScript& script) {
    const std::string word = lower(t[0]);
    // Here n counts the item's own word too, so "pen X Y S B" asks for 5.
    auto count = [&](size_t n, const char* form) -> std::string {
        if (t.size() != n) return word + ": expected \"" + form + "\"";
        return "";
    };
    // The kind starts as bytes, so pen, away and raw only have to fill in the bytes.
    PenItem item = {PenItemKind::bytes, line, {}, 0, 0, false, 0};
    if (word == "model") {
        if (std::string e = count(2, "model ud|sd|artpad|silent|foreign|slow"); !e.empty())
            return e;
        if (!first_item) return "model must be the first item of the script";
        std::string name = lower(t[1]);
        for (const char* known : model_names)
            if (name == known) {
                // Returns without adding an item: the model is a property of the script, not a
                // step in it.
                script.model = name;
                return "";
            }
        return "unknown model '" + t[1] + "' (ud, sd, artpad, silent, foreign, slow)";
    }
    if (word == "pen") {
        if (std::string e = count(5, "pen X Y S B"); !e.empty()) return e;
        int64_t x, y, s, b;
        if (!read_number(t[1], 0, 16383, x)) return "pen: X '" + t[1] + "' is not 0..16383";
        if (!read_number(t[2], 0, 16383, y)) return "pen: Y '" + t[2] + "' is not 0..16383";
        if (!read_number(t[3], -64, 63, s)) return "pen: S '" + t[3] + "' is not -64..63";
        if (!read_number(t[4], 0, 15, b)) return "pen: B '" + t[4] + "' is not 0..15";
        item.bytes = pen_line_bytes(int32_t(x), int32_t(y), int32_t(s), int32_t(b));
    } else if (word == "away") {
        if (std::string e = count(1, "away"); !e.empty()) return e;
        item.bytes = away_line_bytes();
    } else if (word == "raw") {
        if (t.size() < 2) return "raw: expected at least one byte in hex";
        for (size_t i = 1; i < t.size(); ++i) {
            uint8_t v;
            // One bad token refuses the whole line. The item is still local, so no part of it
            // reaches the script.
            if (!read_hex_byte(t[i], v)) return "raw: '" + t[i] + "' is not a byte in hex";
            item.bytes.push_back(v);
        }
    } else if (word == "key") {
        if (std::string e = count(3, "key NAME down|up"); !e.empty()) return e;
        const KeyName* key = nullptr;
        for (const KeyName& k : key_names)
            if (lower(t[1]) == lower(k.name)) key = &k;
        if (!key)
            return "key: unknown key '" + t[1] +
                   "' (ESC INS DEL UP DOWN LEFT RIGHT SHIFT GRPH CTRL)";
        std::string state = lower(t[2]);
        if (state != "down" && state != "up") return "key: '" + t[2] + "' is not down or up";
        item.kind = PenItemKind::key;
        item.key_offset = key->offset;
        item.key_mask = key->mask;
        item.key_down = state == "down";
    } else if (word == "wait") {
        if (std::string e = count(2, "wait MS"); !e.empty()) return e;
        int64_t ms;
        // The upper limit is one hour, which fits the 32-bit wait_ms.
        if (!read_number(t[1], 0, 3600000, ms))
            return "wait: '" + t[1] + "' is not a time in milliseconds (0..3600000)";
        item.kind = PenItemKind::wait;
        item.wait_ms = uint32_t(ms);
    } else {
        return "unknown item '" + t[0] + "' (model, pen, away, raw, key, wait)";
    }
    script.items.push_back(item);
    return "";
}

std::string two_hex(uint8_t v) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", v);
    return text;
}

} // namespace

// X and Y are split into a high and a low group of seven bits, and S is kept as seven-bit two's
// complement. X 1000 gives 7 and 104, S -3 gives 7Dh, B 5 gives 28h. Within the ranges parse_line
// checks, only the first byte has its top bit set, which is how the recorder finds the start of a
// report.
std::vector<uint8_t> pen_line_bytes(int32_t x, int32_t y, int32_t s, int32_t b) {
    return {0xC0,
            uint8_t(x >> 7),
            uint8_t(x & 0x7F),
            uint8_t((b & 0x0F) << 3),
            uint8_t(y >> 7),
            uint8_t(y & 0x7F),
            uint8_t(s & 0x7F)};
}

std::vector<uint8_t> away_line_bytes() {
    return {0x80, 0, 0, 0, 0, 0, 0};
}

bool parse_pen_script(const std::string& text, const std::string& file_name, PenScript& script,
                      std::string& error) {
    // Drops whatever the caller's script held. After a failure it keeps the items read before the
    // bad line.
    script = PenScript{};
    std::istringstream in(text);
    std::string raw_line;
    bool first_item = true;
    // Blank and comment lines are counted too, so the number in a message matches the text.
    for (int line = 1; std::getline(in, raw_line); ++line) {
        size_t hash = raw_line.find('#');
        if (hash != std::string::npos) raw_line.erase(hash);
        std::istringstream words(raw_line);
        // Splitting at white space also drops the carriage return of a CRLF line.
        std::vector<std::string> tokens{std::istream_iterator<std::string>(words),
                                        std::istream_iterator<std::string>()};
        // parse_line reads t[0], so it must not get an empty list. Skipping here also leaves
        // first_item set, so comments may stand above the model.
        if (tokens.empty()) continue;
        std::string reason = parse_line(tokens, line, first_item, script);
        if (!reason.empty()) {
            error = "shadink: " + file_name + ":" + std::to_string(line) + ": " + reason;
            return false;
        }
        // Set after a model line as well, so a second model is refused.
        first_item = false;
    }
    return true;
}

int load_pen_script(const std::string& path, PenScript& script, std::string& error) {
    std::string text;
    std::string name = path;
    if (path == "-") {
        name = "stdin";
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "shadink: " + path + ": " + std::strerror(errno);
            return 69;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            error = "shadink: " + path + ": cannot be read";
            return 69;
        }
    }
    return parse_pen_script(text, name, script, error) ? 0 : 64;
}

int PenRecorder::open(const std::string& path, std::string& error) {
    // Mode "w" empties a file that already exists.
    file = std::fopen(path.c_str(), "w");
    if (!file) {
        error = "shadink: " + path + ": " + std::strerror(errno);
        return 69;
    }
    // The parser skips this as a comment, so a model line can still follow as the first item.
    std::fputs("# recorded by shadink\n", file);
    return 0;
}

void PenRecorder::line(const std::string& text) {
    // byte and end_frame do not check for a file; what they produce without one is dropped here.
    if (!file) return;
    std::fputs(text.c_str(), file);
    std::fputc('\n', file);
}

void PenRecorder::model(const std::string& name) {
    // Without a file the flag stays clear, so a call after open can still write the model.
    if (model_written || !file) return;
    model_written = true;
    line("model " + name);
}

// Needs at least one byte, since the parser refuses a bare "raw". flush_loose_bytes checks for
// that and end_frame passes seven.
void PenRecorder::raw(const std::vector<uint8_t>& bytes) {
    std::string text = "raw";
    for (uint8_t v : bytes) text += " " + two_hex(v);
    line(text);
}

void PenRecorder::flush_loose_bytes() {
    if (loose.empty()) return;
    raw(loose);
    loose.clear();
}

// A report that a pen or away line codes exactly is written as one; anything
// else goes out as raw bytes, so a replay puts the same bytes onto the line.
void PenRecorder::end_frame() {
    const std::vector<uint8_t>& f = frame;
    bool data_clean = true;
    for (size_t i = 1; i < f.size(); ++i)
        if (f[i] & 0x80) data_clean = false;
    if (f.size() == 7 && f == away_line_bytes()) {
        line("away");
    } else if (f.size() == 7 && f[0] == 0xC0 && data_clean && (f[3] & 0x07) == 0) {
        // Extends the sign of the seven-bit field: 7Dh gives 61 - 64 = -3.
        int32_t s = (f[6] & 0x3F) - (f[6] & 0x40);
        line("pen " + std::to_string(f[1] * 128 + f[2]) + " " + std::to_string(f[4] * 128 + f[5]) +
             " " + std::to_string(s) + " " + std::to_string((f[3] >> 3) & 0x0F));
    } else {
        raw(f);
    }
    frame.clear();
}

void PenRecorder::byte(uint8_t value) {
    // Once a report has begun, the next six bytes belong to it whatever they are. A second marker
    // among them does not start a new report; it makes end_frame write the seven as raw.
    if (!frame.empty()) {
        frame.push_back(value);
        if (frame.size() == 7) end_frame();
        return;
    }
    if (value & 0x80) {
        // Earlier loose bytes go out first, so the file keeps the order of arrival.
        flush_loose_bytes();
        frame.push_back(value);
    } else {
        loose.push_back(value);
    }
}

// Compares the state given with the last one recorded and writes a line for each key that differs.
// Bits outside the masks are dropped, so they never count as a change.
void PenRecorder::keys(uint8_t esc_byte, uint8_t edit_byte, uint8_t shift_byte) {
    if (!file) return;
    const uint8_t now[3] = {uint8_t(esc_byte & 0x01), uint8_t(edit_byte & 0x3F),
                            uint8_t(shift_byte & (key_shift | key_grph | key_ctrl))};
    const uint16_t offsets[3] = {bios_esc_keys, bios_edit_keys, bios_shift_keys};
    for (int i = 0; i < 3; ++i) {
        // A set bit marks a key that changed: 01h before and 03h now leaves 02h, one key down.
        uint8_t changed = uint8_t(now[i] ^ last_keys[i]);
        if (!changed) continue;
        // Loose bytes came before this change and must stand before it. A report still being
        // gathered is not written here, so its line follows the key lines.
        flush_loose_bytes();
        for (const KeyName& k : key_names)
            if (k.offset == offsets[i] && (changed & k.mask))
                line(std::string("key ") + k.name + ((now[i] & k.mask) ? " down" : " up"));
        last_keys[i] = now[i];
    }
}

void PenRecorder::close() {
    // The destructor calls this too; after an explicit close it finds no file and returns.
    if (!file) return;
    if (!frame.empty()) {
        // An unfinished report cannot be a pen or away line, so its bytes go out as raw.
        loose.insert(loose.begin(), frame.begin(), frame.end());
        frame.clear();
    }
    flush_loose_bytes();
    // Writes an "up" for each key still held, so a replay leaves none down. It has to come before
    // the file is closed, as keys does nothing without one.
    keys(0, 0, 0);
    std::fclose(file);
    file = nullptr;
}
