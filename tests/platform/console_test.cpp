/*
 * Checks how Shift-JIS texts reach the console: unchanged for Shift-JIS codesets, as UTF-8 for the
 * others tried, and as raw bytes when the output is captured.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "records/messages.h"
#include "reset_all.h"

namespace {

TEST(Console, ShiftJisLocalesGetTheBytesThemselves) {
    reset_all_state();
    for (const char* codeset : {"SHIFT_JIS", "Shift-JIS", "SJIS", "CP932", "WINDOWS-31J"}) {
        SCOPED_TRACE(codeset);
        EXPECT_EQ(console_text_for_codeset(no_memory_text, codeset), no_memory_text);
    }
}

TEST(Console, OtherLocalesGetUtf8) {
    reset_all_state();
    struct Row {
        const char* sjis;
        const char* utf8;
    };
    // The literals are split after some escapes because a hex escape takes in every hex digit that
    // follows: B1 followed by 1 would otherwise be read as one number.
    const Row rows[] = {
        {banner_text, "Shadink rel.2\xCE\xB1"
                      "1 for UD-0608R\xEF\xBD\xA4SD-510C\xEF\xBD\xA4"
                      "ArtPad"},
        {no_memory_text, "\xE3\x83\xA1\xE3\x83\xA2\xE3\x83\xAA\xE3\x81\x8C\xE8\xB6\xB3\xE3\x82\x8A"
                         "\xE3\x81\xAA\xE3\x81\x84\xE3\x81\xAE\xE3\x81\x89.. "
                         "\xEF\xBD\xBC\xEF\xBD\xB8\xEF\xBD\xBC\xEF\xBD\xB8"},
        {"C:\\TOOLS", "C:\\TOOLS"}, // 5Ch stays a backslash
        {"a\x81", "a?"},            // a lead byte with nothing after it
    };
    // The second name is what the plain C locale reports; it gets UTF-8 too.
    for (const char* codeset : {"UTF-8", "ANSI_X3.4-1968"}) {
        for (const Row& r : rows) {
            EXPECT_EQ(console_text_for_codeset(r.sjis, codeset), r.utf8) << codeset;
        }
    }
}

TEST(Console, CaptureKeepsTheRawLines) {
    reset_all_state();
    std::string out;
    console_capture(&out);
    console_write_line(no_tablet_text);
    console_write_line("x");
    // Captured text skips the conversion, and each line gains a newline.
    EXPECT_EQ(out, std::string(no_tablet_text) + "\nx\n");
}

} // namespace
