// The pen-script language: its items, the bounds of a pen line's fields, and
// the three readings of a pen line. The general reading (parse_pen_line) takes
// every line the language has; two short readings of a pen line alone, inline
// here for the reader's loop, take almost every line of a script straight
// from the reader's buffer. All three share the language's rules from this
// file: the fields and their bounds, the blanks, the "pen" word, a number's
// sign and digits, and the bytes a pen line codes.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// args and settings lines say what the recorded run began with, for the
// tools that replay it on its own (a time-lapse) and for checking; a replay
// plays on past them.
enum class PenItemKind : uint8_t { bytes, key, wait, args, settings, undo, redo };

struct PenItem {
    PenItemKind kind;
    int64_t line;               // where it stands in the script, from 1
    std::vector<uint8_t> bytes; // a pen, away or raw line: what goes onto the line;
                                // args: each argument and a zero byte after it;
                                // settings: the settings file's bytes
    uint16_t key_offset;        // a key line: the BIOS byte and bit it changes
    uint8_t key_mask;
    bool key_down;
    uint32_t wait_ms;
};

// The longest line a script may have, not counting its comment: room for a raw
// line of a thousand bytes.
constexpr size_t pen_script_max_line = 4096;

// The range a number of a line may take.
struct PenBounds {
    int64_t lo, hi;
    constexpr bool holds(int64_t value) const { return value >= lo && value <= hi; }
};

// "pen X Y S B": the fields of a report in proximity. X and Y fill two 7-bit
// bytes of the report, S is the pressure field (7 bits, signed), B the buttons.
struct PenField {
    const char* name;
    PenBounds bounds;
};
constexpr PenField pen_field_x = {"X", {0, 16383}};
constexpr PenField pen_field_y = {"Y", pen_field_x.bounds};
constexpr PenField pen_field_s = {"S", {-64, 63}};
constexpr PenField pen_field_b = {"B", {0, 15}};
constexpr PenField pen_fields[4] = {pen_field_x, pen_field_y, pen_field_s, pen_field_b};
// The largest position a report's two 7-bit bytes hold: a pen line's X and Y
// bound, and where the virtual tablet clamps what it codes.
constexpr int32_t pen_position_max = int32_t(pen_field_x.bounds.hi);

// A wait line's bound: an hour.
constexpr PenBounds pen_wait_bounds = {0, 3600000};

struct PenKeyName {
    const char* name;
    uint16_t offset; // the BIOS byte and bit it changes
    uint8_t mask;
};
// The keys a key line names, in the order a recording writes their changes.
extern const PenKeyName pen_key_names[10];

// One of the program's arguments as an args line's word: bytes a word cannot
// hold as they are (a blank, #, \, a control or non-ASCII byte) as \xHH.
std::string pen_script_word(const std::string& argument);

// The seven bytes of a report in proximity and of one out of it, as pen and
// away lines code them.
inline void code_pen_line(int32_t x, int32_t y, int32_t s, int32_t b, uint8_t out[7]) {
    out[0] = 0xC0;
    out[1] = uint8_t(x >> 7);
    out[2] = uint8_t(x & 0x7F);
    out[3] = uint8_t((b & 0x0F) << 3);
    out[4] = uint8_t(y >> 7);
    out[5] = uint8_t(y & 0x7F);
    out[6] = uint8_t(s & 0x7F);
}
constexpr uint8_t pen_away_bytes[7] = {0x80, 0, 0, 0, 0, 0, 0};
std::vector<uint8_t> pen_line_bytes(int32_t x, int32_t y, int32_t s, int32_t b);
std::vector<uint8_t> away_line_bytes();
// The pen line that codes a report exactly, when one does (a recording
// writes it so): false for any other seven bytes.
bool pen_line_of_report(const uint8_t report[7], int32_t v[4]);

// The item a pen line makes: seven bytes onto the line (coded into what this
// returns), no key, no wait.
inline uint8_t* pen_report_item(PenItem& item) {
    item.kind = PenItemKind::bytes;
    item.key_offset = 0;
    item.key_mask = 0;
    item.key_down = false;
    item.wait_ms = 0;
    if (item.bytes.size() != 7) item.bytes.resize(7);
    return item.bytes.data();
}

enum class PenLine : uint8_t { blank, model, item, bad };

// The general reading: one line, its comment already cut off, as the item it
// makes (a model line names the model instead). At most six words are looked
// at apart from a raw line's bytes: no line takes more than it needs. A model
// line is good only while first_item holds. Bad: the reason in reason.
PenLine parse_pen_line(const char* at, const char* end, bool first_item, PenItem& item,
                       std::string& model, std::string& reason);

namespace pen_grammar {

// The blanks that separate a line's words (those of the "C" locale), with or
// without the newline that ends the line.
struct BlankTable {
    bool blank[256] = {};
    constexpr explicit BlankTable(bool newline) {
        for (char c : {' ', '\t', '\v', '\f', '\r'}) blank[uint8_t(c)] = true;
        blank[uint8_t('\n')] = newline;
    }
};
constexpr BlankTable blanks(true);
// A pen line's short readings pass blanks within a line: the newline is not one.
constexpr BlankTable line_blanks(false);

inline bool is_blank(char c) {
    return blanks.blank[uint8_t(c)];
}
inline bool is_line_blank(char c) {
    return line_blanks.blank[uint8_t(c)];
}

// The word "pen", in either case, at the start of at, and with `space` a
// space after it: one look at four bytes (the text behind at always has them).
template <bool space = false> inline bool starts_pen_word(const char* at) {
    uint32_t head, word, fold, mask;
    std::memcpy(&head, at, 4);
    std::memcpy(&word, "pen ", 4);
    std::memcpy(&fold, "\x20\x20\x20\x00", 4); // the letters in either case
    std::memcpy(&mask, space ? "\xff\xff\xff\xff" : "\xff\xff\xff\x00", 4);
    return ((head | fold) & mask) == (word & mask);
}

// A number's sign and digits from at, stopping at the first byte that is not
// a digit or at end: its value, and where it stopped (null past `most`
// digits, or with none). Every reading of a number goes through this: the
// general one for a word, the short one straight from the buffer.
inline const char* signed_digits(const char* at, const char* end, size_t most, int64_t& value) {
    bool negative = false;
    if (at < end && (*at == '-' || *at == '+')) negative = *at++ == '-';
    const char* digits = at;
    int64_t v = 0;
    for (uint32_t d; at < end && (d = uint32_t(uint8_t(*at)) - '0') < 10; ++at) {
        if (size_t(at - digits) == most) return nullptr;
        v = v * 10 + d;
    }
    if (at == digits) return nullptr;
    value = negative ? -v : v;
    return at;
}

// The most digits a number of a line has: its value is held whatever leading
// zeros it carries within them.
constexpr size_t number_digits = 12;

// One word of a pen line after its blank, within the field's bounds; the
// blanks before it are passed. Null when it is not there.
template <const PenField& field>
inline const char* buffered_field(const char* at, const char* end, int32_t& value) {
    if (!is_line_blank(*at)) return nullptr; // every word follows a blank
    do ++at;
    while (is_line_blank(*at));
    int64_t v;
    if (!(at = signed_digits(at, end, number_digits, v)) || !field.bounds.holds(v)) return nullptr;
    value = int32_t(v);
    return at;
}

// "pen X Y S B" and its newline with any blanks, signs and leading zeros,
// read straight from the buffer with nothing looked at twice, each word by a
// reading of its own (so each has branches of its own for the processor to
// learn), for the lines the plain reading declines. The buffered text ends
// with a byte that is never a newline, so no bound needs testing and a line
// not wholly buffered never passes. Given the end of a line found whole, a
// line that ends in a comment, or at the text's end without its newline,
// passes too. Anything short of a pen line is left to parse_pen_line, which
// agrees with this reading on every line it takes. The line's end, past its
// newline (at its comment or its end for such a line), or null.
inline const char* read_buffered_pen_line(const char* at, int32_t v[4],
                                          const char* line_end = nullptr) {
    const char* begin = at;
    // No number runs past the longest line.
    const char* end = begin + pen_script_max_line + 1;
    while (is_line_blank(*at)) ++at;
    if (!starts_pen_word(at)) return nullptr;
    at += 3;
    if (!(at = buffered_field<pen_field_x>(at, end, v[0])) ||
        !(at = buffered_field<pen_field_y>(at, end, v[1])) ||
        !(at = buffered_field<pen_field_s>(at, end, v[2])) ||
        !(at = buffered_field<pen_field_b>(at, end, v[3])))
        return nullptr;
    while (is_line_blank(*at)) ++at;
    if (size_t(at - begin) > pen_script_max_line) return nullptr;
    if (*at == '\n') return at + 1;
    return line_end && (at == line_end || *at == '#') ? at : nullptr;
}

// The digits a field's largest magnitude has.
constexpr int digits_of(int64_t v) {
    return v < 10 ? 1 : 1 + digits_of(v / 10);
}
constexpr int64_t magnitude(const PenBounds& b) {
    return -b.lo > b.hi ? -b.lo : b.hi;
}

// A word of one to as many digits as the field's largest magnitude has, and
// the byte `end` after it: its magnitude, and where the next word starts; null
// when it is not there. A word longer than that is declined at the digit it
// has too many. Each digit has a test of its own, so a script whose words
// keep their lengths costs the processor no guesses, and the magnitude is
// tested only where a word has enough digits to pass it; the field's bounds
// are the caller's to test with the sign.
template <const PenField& field, char end>
inline const char* plain_field(const char* at, uint32_t& value) {
    constexpr int most = digits_of(magnitude(field.bounds));
    constexpr uint32_t hi = uint32_t(magnitude(field.bounds));
    uint32_t d = uint32_t(uint8_t(at[0])) - '0';
    if (d >= 10) return nullptr;
    value = d;
#pragma GCC unroll 8
    for (int k = 1; k <= most; ++k) {
        d = uint32_t(uint8_t(at[k])) - '0';
        if (d >= 10) return d == uint32_t(end - '0') && value <= hi ? at + k + 1 : nullptr;
        if (k == most) break;
        value = value * 10 + d;
    }
    return nullptr;
}

// "pen X Y S B" and its newline as a recording writes them: single spaces,
// no sign but S's minus, no more digits than the largest value has. That is
// almost every line of a script, read straight from the buffer with nothing
// looked at twice and no length to check. The buffered text ends with a byte
// that is never a newline, a space or a digit, and a few more bytes behind
// it, so no bound needs testing and a line not wholly buffered never passes.
// Any other spelling is left to read_buffered_pen_line and parse_pen_line,
// which agree with this one on every line this one takes. The line's end,
// past its newline, or null.
[[gnu::always_inline]] inline const char* read_plain_pen_line(const char* at, int32_t v[4]) {
    if (!starts_pen_word<true>(at)) return nullptr;
    uint32_t x, y, s, b;
    if (!(at = plain_field<pen_field_x, ' '>(at + 4, x)) ||
        !(at = plain_field<pen_field_y, ' '>(at, y)))
        return nullptr;
    const bool negative = *at == '-';
    if (!(at = plain_field<pen_field_s, ' '>(at + negative, s)) ||
        !pen_field_s.bounds.holds(negative ? -int64_t(s) : int64_t(s)) ||
        !(at = plain_field<pen_field_b, '\n'>(at, b)))
        return nullptr;
    v[0] = int32_t(x);
    v[1] = int32_t(y);
    v[2] = negative ? -int32_t(s) : int32_t(s);
    v[3] = int32_t(b);
    return at;
}

// A pen line by the short readings: the plain one, else the spaced one. The
// line's end, past its newline, or null for a line left to parse_pen_line.
[[gnu::always_inline]] inline const char* read_short_pen_line(const char* at, int32_t v[4]) {
    const char* after = read_plain_pen_line(at, v);
    return after ? after : read_buffered_pen_line(at, v);
}

} // namespace pen_grammar
