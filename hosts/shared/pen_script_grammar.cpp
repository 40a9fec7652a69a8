/*
 * Turns the text of a script line into an item, and reports and arguments back into the values and
 * words that make such lines. parse_pen_line splits a line into words, picks a branch by the first
 * one, and has the small readers below check the rest; they only answer yes or no, while the
 * parser words the reason. Nothing is kept between calls: results go into the caller's item, model
 * and reason.
 */
#include "shared/pen_script_grammar.h"

#include "platform/bios.h"
#include "shared/safe_text.h"

using namespace pen_grammar;

// parse_pen_line looks names up here without regard to case. The unknown-key message there spells
// the names out by hand, and the header states the table's size, so a new key touches all three.
const PenKeyName pen_key_names[10] = {
    {"ESC", bios_esc_keys, 0x01},         {"INS", bios_edit_keys, key_ins},
    {"DEL", bios_edit_keys, key_del},     {"UP", bios_edit_keys, key_up},
    {"DOWN", bios_edit_keys, key_down},   {"LEFT", bios_edit_keys, key_left},
    {"RIGHT", bios_edit_keys, key_right}, {"SHIFT", bios_shift_keys, key_shift},
    {"GRPH", bios_shift_keys, key_grph},  {"CTRL", bios_shift_keys, key_ctrl},
};

std::vector<uint8_t> pen_line_bytes(int32_t x, int32_t y, int32_t s, int32_t b) {
    uint8_t bytes[7];
    code_pen_line(x, y, s, b, bytes);
    return {bytes, bytes + 7};
}

std::vector<uint8_t> away_line_bytes() {
    return {pen_away_bytes, pen_away_bytes + 7};
}

// The inverse of code_pen_line. The checks refuse whatever that coder could not have produced, so
// coding v again gives back the same seven bytes.
bool pen_line_of_report(const uint8_t report[7], int32_t v[4]) {
    if (report[0] != 0xC0 || (report[3] & 0x07) != 0) return false;
    for (int i = 1; i < 7; ++i)
        if (report[i] & 0x80) return false;
    // The high byte counts in 128s: 300 is coded as 2 and 44, and 2 * 128 + 44 is 300 again.
    v[0] = report[1] * 128 + report[2];
    v[1] = report[4] * 128 + report[5];
    // Sign-extends seven bits, bit 6 weighing -64: -5 is coded as 0x7B, whose low six bits are 59,
    // and 59 - 64 is -5.
    v[2] = (report[6] & 0x3F) - (report[6] & 0x40);
    v[3] = (report[3] >> 3) & 0x0F;
    return true;
}

// unescape_word undoes this. For example, the argument "a b#" becomes a\x20b\x23, which stays one
// word and holds no comment sign.
std::string pen_script_word(const std::string& argument) {
    static const char hex[] = "0123456789ABCDEF";
    std::string word;
    for (char c : argument) {
        // Unsigned, so that bytes from 0x80 up compare as large values and index hex within its
        // sixteen digits.
        const uint8_t b = uint8_t(c);
        if (b > 0x20 && b < 0x7F && c != '#' && c != '\\') {
            word.push_back(c);
        } else {
            word += "\\x";
            word.push_back(hex[b >> 4]);
            word.push_back(hex[b & 15]);
        }
    }
    return word;
}

namespace {

const char* model_names[] = {"ud", "sd", "artpad", "silent", "foreign", "slow"};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Case does not matter in a script's words.
bool same_word(std::string_view token, std::string_view word) {
    if (token.size() != word.size()) return false;
    for (size_t i = 0; i < token.size(); ++i)
        if (lower(token[i]) != lower(word[i])) return false;
    return true;
}

// The next word of [at, end), moving at past it; false when none is left.
bool next_word(const char*& at, const char* end, std::string_view& word) {
    while (at < end && is_blank(*at)) ++at;
    if (at == end) return false;
    const char* begin = at;
    while (at < end && !is_blank(*at)) ++at;
    // The word is a view into the line itself, so it lasts only as long as the caller's buffer is
    // left alone.
    word = std::string_view(begin, size_t(at - begin));
    return true;
}

// A whole word that is a number, optionally signed, within bounds.
bool read_number(std::string_view token, PenBounds bounds, int64_t& value) {
    const char* end = token.data() + token.size();
    // The digits must reach the word's very end: "12a" stops at the a and is refused, and too many
    // digits give null, which is not end either.
    return signed_digits(token.data(), end, number_digits, value) == end && bounds.holds(value);
}

bool read_hex_byte(std::string_view token, uint8_t& value) {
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

// The bytes of [at, end) as words of one or two hex digits, appended.
bool read_hex_bytes(const char* at, const char* end, std::vector<uint8_t>& bytes,
                    std::string_view& bad) {
    std::string_view token;
    // Bytes read before a bad word stay appended; the caller drops the whole line then.
    while (next_word(at, end, token)) {
        uint8_t v;
        if (!read_hex_byte(token, v)) {
            bad = token;
            return false;
        }
        bytes.push_back(v);
    }
    return true;
}

// An args line's word with its \xHH taken back to the bytes they stand for.
bool unescape_word(std::string_view word, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '\\') {
            out.push_back(uint8_t(word[i]));
            continue;
        }
        uint8_t v;
        // An escape needs all four characters, with x in either case. A zero byte is refused
        // because zero ends each argument in an args item.
        if (word.size() < i + 4 || (word[i + 1] | 0x20) != 'x' ||
            !read_hex_byte(word.substr(i + 2, 2), v) || v == 0)
            return false;
        out.push_back(v);
        // The loop's own step passes the fourth character: in a\x20b the escape starts at 1 and
        // reading goes on at 5, the b.
        i += 3;
    }
    return true;
}

std::string quoted(std::string_view token) {
    return "'" + safe_excerpt(token) + "'";
}

std::string range(PenBounds bounds) {
    return std::to_string(bounds.lo) + ".." + std::to_string(bounds.hi);
}

} // namespace

// item.line is the caller's to set. A bad line can leave the item partly overwritten, so its
// contents count only when PenLine::item is returned.
PenLine parse_pen_line(const char* at, const char* end, bool first_item, PenItem& item,
                       std::string& model, std::string& reason) {
    // The longest counted form has five words; the sixth slot is there to catch a word too many,
    // as in "pen 1 2 3 4 5".
    std::string_view t[6];
    size_t n = 0;
    const char* rest = at;
    if (!next_word(rest, end, t[0])) return PenLine::blank;
    n = 1;
    // Settings and args lines are walked again from here too, since their words may outnumber the
    // slots of t.
    const char* raw_bytes = rest; // a raw line's bytes start here
    while (n < 6 && next_word(rest, end, t[n])) ++n;
    std::string_view extra;
    const bool more = n == 6 || next_word(rest, end, extra); // more than five words
    const std::string_view word = t[0];
    auto count = [&](size_t want, const char* name, const char* form) {
        if (n == want && !more) return true;
        reason = std::string(name) + ": expected \"" + form + "\"";
        return false;
    };
    // The caller reuses one item from line to line, so a former key or wait must not linger. The
    // bytes are left to each branch, which keeps their storage.
    item.kind = PenItemKind::bytes;
    item.key_offset = 0;
    item.key_mask = 0;
    item.key_down = false;
    item.wait_ms = 0;
    if (same_word(word, "pen")) {
        if (!count(5, "pen", "pen X Y S B")) return PenLine::bad;
        int64_t v[4] = {};
        for (int i = 0; i < 4; ++i)
            if (!read_number(t[1 + i], pen_fields[i].bounds, v[i])) {
                reason = std::string("pen: ") + pen_fields[i].name + " " + quoted(t[1 + i]) +
                         " is not " + range(pen_fields[i].bounds);
                return PenLine::bad;
            }
        item.bytes.resize(7); // the bytes are coded in place: no copy, no allocation
        // The bounds were checked above, so the casts and the coder's masks lose nothing: "pen 300
        // 5 -5 1" gives C0 02 2C 08 00 05 7B.
        code_pen_line(int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3]),
                      item.bytes.data());
        return PenLine::item;
    }
    if (same_word(word, "away")) {
        if (!count(1, "away", "away")) return PenLine::bad;
        item.bytes.assign(pen_away_bytes, pen_away_bytes + 7);
        return PenLine::item;
    }
    if (same_word(word, "raw")) {
        if (n < 2) {
            reason = "raw: expected at least one byte in hex";
            return PenLine::bad;
        }
        item.bytes.clear();
        std::string_view bad;
        if (!read_hex_bytes(raw_bytes, end, item.bytes, bad)) {
            reason = "raw: " + quoted(bad) + " is not a byte in hex";
            return PenLine::bad;
        }
        return PenLine::item;
    }
    // Unlike raw, this line may stand without bytes and then makes an item with none.
    if (same_word(word, "settings")) {
        item.kind = PenItemKind::settings;
        item.bytes.clear();
        std::string_view bad;
        if (!read_hex_bytes(raw_bytes, end, item.bytes, bad)) {
            reason = "settings: " + quoted(bad) + " is not a byte in hex";
            return PenLine::bad;
        }
        return PenLine::item;
    }
    if (same_word(word, "args")) {
        item.kind = PenItemKind::args;
        item.bytes.clear();
        std::string_view argument;
        for (const char* from = raw_bytes; next_word(from, end, argument);) {
            if (!unescape_word(argument, item.bytes)) {
                reason = "args: " + quoted(argument) + " has a \\ that is not \\xHH (01..FF)";
                return PenLine::bad;
            }
            // "args a b" thus becomes 61 00 62 00.
            item.bytes.push_back(0);
        }
        return PenLine::item;
    }
    if (same_word(word, "key")) {
        if (!count(3, "key", "key NAME down|up")) return PenLine::bad;
        const PenKeyName* key = nullptr;
        for (const PenKeyName& k : pen_key_names)
            if (same_word(t[1], k.name)) key = &k;
        if (!key) {
            reason = "key: unknown key " + quoted(t[1]) +
                     " (ESC INS DEL UP DOWN LEFT RIGHT SHIFT GRPH CTRL)";
            return PenLine::bad;
        }
        const bool down = same_word(t[2], "down");
        if (!down && !same_word(t[2], "up")) {
            reason = "key: " + quoted(t[2]) + " is not down or up";
            return PenLine::bad;
        }
        item.kind = PenItemKind::key;
        item.bytes.clear();
        item.key_offset = key->offset;
        item.key_mask = key->mask;
        item.key_down = down;
        return PenLine::item;
    }
    if (same_word(word, "wait")) {
        if (!count(2, "wait", "wait MS")) return PenLine::bad;
        int64_t ms;
        if (!read_number(t[1], pen_wait_bounds, ms)) {
            reason = "wait: " + quoted(t[1]) + " is not a time in milliseconds (" +
                     range(pen_wait_bounds) + ")";
            return PenLine::bad;
        }
        item.kind = PenItemKind::wait;
        item.bytes.clear();
        // The bound of 3600000 fits 32 bits, and a negative time was refused above.
        item.wait_ms = uint32_t(ms);
        return PenLine::item;
    }
    if (same_word(word, "undo") || same_word(word, "redo")) {
        const bool undo = same_word(word, "undo");
        if (!count(1, undo ? "undo" : "redo", undo ? "undo" : "redo")) return PenLine::bad;
        item.kind = undo ? PenItemKind::undo : PenItemKind::redo;
        item.bytes.clear();
        return PenLine::item;
    }
    if (same_word(word, "model")) {
        if (!count(2, "model", "model ud|sd|artpad|silent|foreign|slow")) return PenLine::bad;
        // Tested before the name is looked up, so a late model line is refused whatever it names.
        if (!first_item) {
            reason = "model must be the first item of the script";
            return PenLine::bad;
        }
        for (const char* known : model_names)
            if (same_word(t[1], known)) {
                // The table's spelling is stored, not the script's: "model UD" gives "ud".
                model = known;
                return PenLine::model;
            }
        reason = "unknown model " + quoted(t[1]) + " (ud, sd, artpad, silent, foreign, slow)";
        return PenLine::bad;
    }
    reason = "unknown item " + quoted(word) + " (model, pen, away, raw, key, wait, undo, redo)";
    return PenLine::bad;
}
