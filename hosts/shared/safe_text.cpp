/*
 * Makes a printable excerpt of arbitrary bytes. A text over the limit is cut into a head and a
 * tail at character starts, then each piece is walked: well-formed printable UTF-8 is copied,
 * anything else is escaped. The limit counts input bytes, so escapes can make the result longer.
 */
#include "shared/safe_text.h"

#include <cstdint>

namespace {

// The length of the UTF-8 sequence at text[at] when it is a well-formed one
// for a printable character, else 0.
size_t printable_sequence(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead >= 0x20 && lead < 0x7F) return lead == '\\' ? 0 : 1;
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // The mask keeps the lead's payload bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    if (code < 0xA0) return 0; // C1 controls
    return length;
}

void append_safe(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    for (size_t at = 0; at < text.size();) {
        // Doubling it keeps a literal \x1b in the text apart from an escaped byte.
        if (text[at] == '\\') {
            out += "\\\\";
            ++at;
            continue;
        }
        if (size_t n = printable_sequence(text, at)) {
            out.append(text.substr(at, n));
            at += n;
            continue;
        }
        // Only one byte is consumed, so a good character right after a broken lead is still found.
        const unsigned char b = static_cast<unsigned char>(text[at++]);
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 15];
    }
}

// Moves a cut point back to the start of the UTF-8 sequence it falls in.
size_t sequence_start(std::string_view text, size_t at) {
    size_t back = 0;
    while (at > 0 && back < 3 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
        --at;
        ++back;
    }
    return at;
}

} // namespace

std::string safe_excerpt(std::string_view text, size_t limit) {
    std::string out;
    if (text.size() <= limit) {
        append_safe(out, text);
        return out;
    }
    const size_t head = sequence_start(text, limit / 2);
    // Moving back lets the tail keep the split character whole, up to three bytes beyond its half,
    // where the head drops it.
    const size_t tail = sequence_start(text, text.size() - (limit - limit / 2));
    append_safe(out, text.substr(0, head));
    out += "...";
    append_safe(out, text.substr(tail));
    return out;
}
