// The console on a Linux terminal: Shift-JIS as it is where the locale speaks
// it, UTF-8 everywhere else.
#include <cerrno>
#include <cstdio>
#include <iconv.h>
#include <langinfo.h>

#include "platform/console.h"

namespace {

bool is_shift_jis_codeset(const char* codeset) {
    std::string name;
    for (const char* p = codeset; *p; ++p) {
        char c = *p;
        if (c == '-' || c == '_') continue;
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        name.push_back(c);
    }
    return name == "SHIFTJIS" || name == "SJIS" || name == "CP932" || name == "WINDOWS31J" ||
           name == "MSKANJI" || name == "IBM932" || name == "MS932";
}

// The machine's Shift-JIS is the Windows form: 5Ch is the backslash, not the yen.
iconv_t open_converter() {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == iconv_t(-1)) cd = iconv_open("UTF-8", "SHIFT_JIS");
    return cd;
}

} // namespace

std::string console_text_for_codeset(const char* sjis, const char* codeset) {
    std::string in(sjis);
    if (is_shift_jis_codeset(codeset)) return in;
    static iconv_t cd = open_converter();
    if (cd == iconv_t(-1)) return in;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    char* src = in.data();
    size_t src_left = in.size();
    char buffer[256];
    while (src_left > 0) {
        char* dst = buffer;
        size_t dst_left = sizeof buffer;
        size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
        out.append(buffer, size_t(dst - buffer));
        if (r == size_t(-1) && errno != E2BIG) {
            // A byte the character set does not know: show it as a question mark.
            out.push_back('?');
            ++src;
            --src_left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

void console_host_write_line(const char* sjis) {
    std::string text = console_text_for_codeset(sjis, nl_langinfo(CODESET));
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}
