#include "shared/pen_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/bios.h"
#include "reset_all.h"
#include "test_files.h"

namespace {

TEST(PenScript, ReadsEveryKindOfLine) {
    reset_all_state();
    PenScript script;
    std::string error;
    ASSERT_TRUE(parse_pen_script("  # a comment line\n"
                                 "model SD   # the model first\n"
                                 "\n"
                                 "pen 5000 4000 -64 15\n"
                                 "away\n"
                                 "raw c0 7F 0\n"
                                 "key INS down\n"
                                 "key shift up\n"
                                 "wait 250\n"
                                 "pen 16383 0 63 0#no space before the comment\n",
                                 "s.pen", script, error))
        << error;
    EXPECT_EQ(script.model, "sd");
    ASSERT_EQ(script.items.size(), 7u);
    EXPECT_EQ(script.items[0].line, 4);
    EXPECT_EQ(script.items[0].bytes, (std::vector<uint8_t>{0xC0, 39, 8, 0x78, 31, 32, 0x40}));
    EXPECT_EQ(script.items[1].bytes, (std::vector<uint8_t>{0x80, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(script.items[2].bytes, (std::vector<uint8_t>{0xC0, 0x7F, 0x00}));
    EXPECT_EQ(script.items[3].kind, PenItemKind::key);
    EXPECT_EQ(script.items[3].key_offset, bios_edit_keys);
    EXPECT_EQ(script.items[3].key_mask, key_ins);
    EXPECT_TRUE(script.items[3].key_down);
    EXPECT_EQ(script.items[4].key_offset, bios_shift_keys);
    EXPECT_FALSE(script.items[4].key_down);
    EXPECT_EQ(script.items[5].kind, PenItemKind::wait);
    EXPECT_EQ(script.items[5].wait_ms, 250u);
    EXPECT_EQ(script.items[6].bytes, (std::vector<uint8_t>{0xC0, 127, 127, 0, 0, 0, 0x3F}));
    EXPECT_EQ(script.items[6].line, 10);
}

TEST(PenScript, BadLineNamesFileLineAndReason) {
    struct Bad {
        const char* text;
        const char* error;
    } cases[] = {
        {"pen 1 2 3\n", "shadink: t.pen:1: pen: expected \"pen X Y S B\""},
        {"away\npen 16384 0 0 0\n", "shadink: t.pen:2: pen: X '16384' is not 0..16383"},
        {"pen 0 -1 0 0\n", "shadink: t.pen:1: pen: Y '-1' is not 0..16383"},
        {"pen 0 0 64 0\n", "shadink: t.pen:1: pen: S '64' is not -64..63"},
        {"pen 0 0 0 16\n", "shadink: t.pen:1: pen: B '16' is not 0..15"},
        {"pen 0x10 0 0 0\n", "shadink: t.pen:1: pen: X '0x10' is not 0..16383"},
        {"raw\n", "shadink: t.pen:1: raw: expected at least one byte in hex"},
        {"raw 100\n", "shadink: t.pen:1: raw: '100' is not a byte in hex"},
        {"raw 0g\n", "shadink: t.pen:1: raw: '0g' is not a byte in hex"},
        {"key F1 down\n",
         "shadink: t.pen:1: key: unknown key 'F1' (ESC INS DEL UP DOWN LEFT RIGHT SHIFT GRPH "
         "CTRL)"},
        {"key ESC pressed\n", "shadink: t.pen:1: key: 'pressed' is not down or up"},
        {"wait soon\n",
         "shadink: t.pen:1: wait: 'soon' is not a time in milliseconds (0..3600000)"},
        {"away\nmodel ud\n", "shadink: t.pen:2: model must be the first item of the script"},
        {"model tablet\n",
         "shadink: t.pen:1: unknown model 'tablet' (ud, sd, artpad, silent, foreign, slow)"},
        {"# fine\n\njump 1\n",
         "shadink: t.pen:3: unknown item 'jump' (model, pen, away, raw, key, wait, undo, redo)"},
        {"away now\n", "shadink: t.pen:1: away: expected \"away\""},
        {"args /SEPA a\\x0\n",
         "shadink: t.pen:1: args: 'a\\\\x0' has a \\ that is not \\xHH (01..FF)"},
        {"args a\\x00\n", "shadink: t.pen:1: args: 'a\\\\x00' has a \\ that is not \\xHH (01..FF)"},
        {"settings 53 6g\n", "shadink: t.pen:1: settings: '6g' is not a byte in hex"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.text);
        PenScript script;
        std::string error;
        EXPECT_FALSE(parse_pen_script(c.text, "t.pen", script, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(PenScript, LoadGivesSixtyFourForABadLineAndSixtyNineForAMissingFile) {
    reset_all_state();
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("shadink-pen-script-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string path = (dir / "bad.pen").string();
    std::ofstream(path) << "away\nwhat\n";
    PenScriptReader script;
    std::string error;
    EXPECT_EQ(script.open(path, error), 64);
    EXPECT_EQ(error.rfind("shadink: " + path + ":2: ", 0), 0u) << error;
    EXPECT_EQ(script.open((dir / "none.pen").string(), error), 69);
    EXPECT_EQ(error, "shadink: " + (dir / "none.pen").string() + ": No such file or directory");
    std::filesystem::remove_all(dir);
}

// What the recorder writes reads back as the same bytes and key changes.
TEST(PenScript, RecordingReplaysToTheSameBytes) {
    reset_all_state();
    std::string path = (std::filesystem::temp_directory_path() /
                        ("shadink-record-" + std::to_string(getpid()) + ".pen"))
                           .string();
    PenRecorder recorder;
    std::string error;
    ASSERT_EQ(recorder.open(path, error), 0);
    recorder.model("artpad");
    const std::vector<uint8_t> stream = {
        0xC0, 39,   8,    0x08, 31, 32, 0x3F, // a pen line
        0x80, 0,    0,    0,    0,  0,  0,    // away
        0x05, 0x06,                           // out of step
        0xC0, 1,    2,    0x04, 3,  4,  5,    // the ArtPad's low pressure bit: raw
        0xC0, 1,    0x81, 0,    0,  0,  0,    // a marker inside the data: raw
        0xC2, 0,    0,    0,    0,  0,  0,    // other bits of b0: raw
        0xC0, 1,    2};                       // cut short at the end
    for (size_t i = 0; i < 14; ++i) recorder.byte(stream[i]);
    recorder.keys(0, key_ins | key_up, 0);
    for (size_t i = 14; i < 16; ++i) recorder.byte(stream[i]);
    recorder.keys(1, key_up, key_grph);
    for (size_t i = 16; i < stream.size(); ++i) recorder.byte(stream[i]);
    recorder.close();

    std::string text = read_whole_file(path);
    PenScript script;
    ASSERT_TRUE(parse_pen_script(text, path, script, error)) << error << "\n" << text;
    EXPECT_EQ(script.model, "artpad");
    std::vector<uint8_t> replayed;
    std::string keys;
    for (const PenItem& item : script.items) {
        if (item.kind == PenItemKind::bytes)
            replayed.insert(replayed.end(), item.bytes.begin(), item.bytes.end());
        else if (item.kind == PenItemKind::key)
            keys += std::to_string(replayed.size()) + ":" + std::to_string(item.key_offset) + "/" +
                    std::to_string(item.key_mask) + (item.key_down ? "d " : "u ");
    }
    EXPECT_EQ(replayed, stream);
    // and at the end every key still held is let go, so no replay ends with
    // a key held down
    EXPECT_EQ(keys, "14:1329/1d 14:1329/4d 16:1322/1d 16:1329/1u 16:1336/8d "
                    "40:1322/1u 40:1329/4u 40:1336/8u ");
    EXPECT_NE(text.find("\npen 5000 4000 63 1\naway\n"), std::string::npos) << text;
    std::filesystem::remove(path);
}

// What a recording says its run began with (arguments, settings bytes) and
// the time between its reports read back as written; a replay plays past them.
TEST(PenScript, RunStartAndWaitLinesReadBackAsWritten) {
    reset_all_state();
    std::string path = (std::filesystem::temp_directory_path() /
                        ("shadink-record-start-" + std::to_string(getpid()) + ".pen"))
                           .string();
    const std::vector<std::string> args = {"/SEPA", "10", "a b#c\\d\x01\xE9"};
    std::vector<uint8_t> settings(93);
    for (size_t i = 0; i < settings.size(); ++i) settings[i] = uint8_t(i * 37);
    struct Case {
        std::vector<uint8_t>* settings;
        std::vector<std::string> args;
        const char* head; // what follows the model line
    } cases[] = {
        {&settings, args, "args /SEPA 10 a\\x20b\\x23c\\x5Cd\\x01\\xE9\nsettings 00 25 4A 6F"},
        {nullptr, {}, "wait 5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        PenRecorder recorder;
        std::string error;
        ASSERT_EQ(recorder.open(path, error), 0);
        recorder.model("ud");
        recorder.run_start(c.args, c.settings);
        recorder.wait(5);
        for (uint8_t b : away_line_bytes()) recorder.byte(b);
        recorder.wait(0);
        recorder.wait(3600001);
        for (uint8_t b : away_line_bytes()) recorder.byte(b);
        recorder.close();
        std::string text = read_whole_file(path);
        EXPECT_EQ(text.find(std::string("# recorded by shadink\nmodel ud\n") + c.head), 0u) << text;
        PenScript script;
        ASSERT_TRUE(parse_pen_script(text, path, script, error)) << error;
        std::vector<uint8_t> joined;
        for (const std::string& a : c.args) {
            joined.insert(joined.end(), a.begin(), a.end());
            joined.push_back(0);
        }
        std::vector<std::string> kinds;
        for (const PenItem& item : script.items) {
            if (item.kind == PenItemKind::args) {
                kinds.push_back("args");
                EXPECT_EQ(item.bytes, joined);
            } else if (item.kind == PenItemKind::settings) {
                kinds.push_back("settings");
                EXPECT_EQ(item.bytes, *c.settings);
            } else if (item.kind == PenItemKind::wait) {
                kinds.push_back("wait " + std::to_string(item.wait_ms));
            } else {
                kinds.push_back(item.kind == PenItemKind::bytes ? "report" : "key");
            }
        }
        std::vector<std::string> want = {"wait 5", "report", "wait 3600000", "wait 1", "report"};
        if (c.settings) want.insert(want.begin(), {"args", "settings"});
        EXPECT_EQ(kinds, want);
    }
    std::filesystem::remove(path);
}

// However a pen line is spelt (case, signs, leading zeros, tabs, a carriage
// return, a comment right after it), it codes the same report; a near miss
// gets the reason a pen line gets.
TEST(PenScript, PenLinesReadTheSameWhateverTheirSpelling) {
    struct Good {
        const char* text;
        int32_t x, y, s, b;
    } good[] = {
        {"pen 1 2 3 4", 1, 2, 3, 4},
        {"PeN\t+1  2 -0 4\r", 1, 2, 0, 4},
        {"  pen 0000016383 00 -64 15#c", 16383, 0, -64, 15},
        {"pen 000000016383 0 -000000000064 0", 16383, 0, -64, 0}, // 12 digits, the most
        {"pen 16383 16383 63 15 # x", 16383, 16383, 63, 15},
        {"pen 9 8 -7 6#", 9, 8, -7, 6},
        {"\vpen\f5\t6\t-1\t0\t", 5, 6, -1, 0},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.text);
        PenScript script;
        std::string error;
        ASSERT_TRUE(parse_pen_script(std::string(g.text) + "\n", "t.pen", script, error)) << error;
        ASSERT_EQ(script.items.size(), 1u);
        EXPECT_EQ(script.items[0].bytes, pen_line_bytes(g.x, g.y, g.s, g.b));
    }
    struct Bad {
        const char* text;
        const char* error;
    } bad[] = {
        {"pen 1 2 3 4 5", "pen: expected \"pen X Y S B\""},
        {"pen 1 2 3 4x", "pen: B '4x' is not 0..15"},
        {"pen 1 2 3#4", "pen: expected \"pen X Y S B\""},
        {"pen 99999999999 0 0 0", "pen: X '99999999999' is not 0..16383"},
        {"pen 0000000016383 0 0 0", "pen: X '0000000016383' is not 0..16383"}, // 13 digits
        {"pen 1 2 - 0", "pen: S '-' is not -64..63"},
        {"pen 1 2 3 --4", "pen: B '--4' is not 0..15"},
        {"pens 1 2 3 4", "unknown item 'pens' (model, pen, away, raw, key, wait, undo, redo)"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        PenScript script;
        std::string error;
        EXPECT_FALSE(parse_pen_script(std::string(b.text) + "\n", "t.pen", script, error));
        EXPECT_EQ(error, std::string("shadink: t.pen:1: ") + b.error);
    }
}

// Pen lines are read by a short path straight from the reader's buffer; it
// must give what the long reading gives (item, line number or message) for
// lines that sit across the buffer's end, lack their newline at the end of
// the script, hold a NUL, or are too long only by their blanks.
TEST(PenScript, PenLinesReadTheSameBothWaysWhereverTheyFallInTheBuffer) {
    struct Reading {
        bool ok;
        std::string error;
        std::vector<std::vector<uint8_t>> bytes;
        std::vector<int64_t> lines;
        bool operator==(const Reading&) const = default;
    };
    auto read = [](const std::string& text, bool short_path) {
        pen_script_short_path = short_path;
        PenScript script;
        Reading r;
        r.ok = parse_pen_script(text, "t.pen", script, r.error);
        for (const PenItem& item : script.items) {
            r.bytes.push_back(item.bytes);
            r.lines.push_back(item.line);
        }
        pen_script_short_path = true;
        return r;
    };
    const std::string lines[] = {
        "pen 16383 2 -64 15\npen 1 2 3 4", // the last without its newline
        "pen 7 8 9 10\npen 7 8 9 10\n",
        std::string("pen 1 2 3 4\0\npen 5 6 7 8\n", 25), // a NUL before the newline
        std::string("pen 1 2\0 3 4\n", 14),
        "pen " + std::string(5000, ' ') + "1 2 3 4\n", // long by its blanks alone
        "pen 1 2 3 4" + std::string(4093, '\t') + "\n",
        "pen 1 2 3 4" + std::string(4085, '\t') + "\naway\n", // just short enough
        "pen 1 2 3 1234567\n",
        "pen 1 2 3 000015\npen -0 +0 -064 +0\n",
        "pen 1 2 3 16\n",
        "pen 1 2 3 4 \v\f\r\npen\t1\t2\t3\t4\n",
        "pen 12345678 0 0 0\npen 00000001 0 0 0\npen 16384 0 0 0\n",
        "pen 1\xc0 2 3 4\npen 1 2 3 \xb9\npen 1 2:3 4\npen 1 2 3 4/\n", // bytes by digits
    };
    // The 64 KiB buffer is filled from the start of the script, so a filler
    // comment line of the right length puts a line anywhere across its end.
    constexpr size_t buffer_end = 64 * 1024;
    for (const std::string& line : lines) {
        for (size_t before : {size_t(0), size_t(1), size_t(4), size_t(7), size_t(12), size_t(19),
                              size_t(25), size_t(4200)}) {
            SCOPED_TRACE(testing::Message() << before << " before the end: " << line.substr(0, 40));
            const size_t filler = buffer_end - before;
            const std::string text = "#" + std::string(filler - 2, 'c') + "\n" + line;
            const Reading fast = read(text, true), slow = read(text, false);
            EXPECT_EQ(fast, slow) << fast.error << " / " << slow.error;
        }
    }
    // And what the long reading makes of them, once.
    const Reading first = read(lines[0], true);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.bytes, (std::vector<std::vector<uint8_t>>{pen_line_bytes(16383, 2, -64, 15),
                                                              pen_line_bytes(1, 2, 3, 4)}));
    EXPECT_EQ(first.lines, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(read(lines[4], true).error, "shadink: t.pen:1: the line is longer than 4096 bytes");
    EXPECT_EQ(read(lines[7], true).error, "shadink: t.pen:1: pen: B '1234567' is not 0..15");
}

// Whatever the script holds, its message is one short line that a terminal
// shows as text: control bytes escaped, a long word cut, a NUL kept visible.
TEST(PenScript, MessagesShowTheScriptsWordsSafely) {
    const std::string long_word(10000000, 'x');
    struct Bad {
        std::string text;
        std::string error;
    } cases[] = {
        {"pen \x1b]0;owned\x07 0 0 0\n",
         "shadink: t.pen:1: pen: X '\\x1b]0;owned\\x07' is not 0..16383"},
        {std::string("ke\0y ESC down\n", 14), "shadink: t.pen:1: unknown item 'ke\\x00y' (model, "
                                              "pen, away, raw, key, wait, undo, redo)"},
        {"raw " + long_word.substr(0, 3000) + "\n",
         "shadink: t.pen:1: raw: '" + std::string(32, 'x') + "..." + std::string(32, 'x') +
             "' is not a byte in hex"},
        {"key \xc3\xa9\x9b\xc2\x9b"
         "1m down\n",
         "shadink: t.pen:1: key: unknown key '\xc3\xa9\\x9b\\xc2\\x9b"
         "1m' (ESC INS DEL UP DOWN "
         "LEFT RIGHT SHIFT GRPH CTRL)"},
        {"away\n" + long_word + "\n", "shadink: t.pen:2: the line is longer than 4096 bytes"},
        {"away\r\n" + long_word, "shadink: t.pen:2: the line is longer than 4096 bytes"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.error);
        PenScript script;
        std::string error;
        EXPECT_FALSE(parse_pen_script(c.text, "t.pen", script, error));
        EXPECT_EQ(error, c.error);
    }
}

// A comment may be as long as it likes; only what is before it counts.
TEST(PenScript, LongCommentsAndCarriageReturnsReadAsBefore) {
    PenScript script;
    std::string error;
    const std::string text = "away # " + std::string(200000, '#') + "\r\npen 1 2 3 4\r\n" +
                             std::string(4000, ' ') + "away" + "\n#" + std::string(70000, 'c');
    ASSERT_TRUE(parse_pen_script(text, "t.pen", script, error)) << error;
    ASSERT_EQ(script.items.size(), 3u);
    EXPECT_EQ(script.items[1].line, 2);
    EXPECT_EQ(script.items[2].line, 3);
}

// A file is read once whole before the run: a bad line far down stops the
// start; from the second pass on, the reader holds only its buffer.
TEST(PenScript, ReaderChecksAFileWholeAndThenPlaysItFromTheStart) {
    reset_all_state();
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("shadink-reader-file-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string good = (dir / "good.pen").string(), bad = (dir / "bad.pen").string();
    std::string lines = "model sd\n";
    for (int i = 0; i < 20000; ++i) lines += "pen " + std::to_string(i % 16384) + " 7 -5 1\n";
    std::ofstream(good) << lines;
    std::ofstream(bad) << lines << "pen 1 2 3\n";
    PenScriptReader reader;
    std::string error;
    EXPECT_EQ(reader.open(bad, error), 64);
    EXPECT_EQ(error, "shadink: " + bad + ":20002: pen: expected \"pen X Y S B\"");
    ASSERT_EQ(reader.open(good, error), 0) << error;
    EXPECT_EQ(reader.model(), "sd");
    EXPECT_FALSE(reader.live());
    PenItem item = {};
    int64_t count = 0;
    while (reader.next(item) == PenRead::item) {
        ASSERT_EQ(item.line, count + 2);
        ASSERT_EQ(item.bytes, pen_line_bytes(int32_t(count % 16384), 7, -5, 1));
        ++count;
    }
    EXPECT_EQ(count, 20000);
    EXPECT_EQ(reader.next(item), PenRead::end);
    std::filesystem::remove_all(dir);
}

// A file's check takes a pen line as a recording writes it without making its
// item; whatever else a line holds is left to the long reading. Both passes
// over the file (the check, then the play) must give what the long reading
// gives, item, line and message, for lines at the borders of each field,
// with one digit too many, signs, blanks, comments, a carriage return, and
// wherever the line falls across the buffer's end.
TEST(PenScript, FileCheckAndPlayAgreeWithTheLongReadingOnEveryLine) {
    struct Reading {
        int status;
        std::string error;
        std::vector<std::vector<uint8_t>> bytes;
        std::vector<int64_t> lines;
        bool operator==(const Reading&) const = default;
    };
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("shadink-check-" + std::to_string(getpid()) + ".pen"))
                                 .string();
    auto read = [&](const std::string& text, bool short_path) {
        std::ofstream(path, std::ios::binary) << text;
        pen_script_short_path = short_path;
        PenScriptReader reader;
        Reading r;
        r.status = reader.open(path, r.error);
        PenItem item = {};
        while (r.status == 0 && reader.next(item) == PenRead::item) {
            r.bytes.push_back(item.bytes);
            r.lines.push_back(item.line);
        }
        pen_script_short_path = true;
        return r;
    };
    const std::string lines[] = {
        "pen 0 0 -64 0",
        "pen 16383 16383 63 15",
        "pen 16384 0 0 0",
        "pen 0 16384 0 0",
        "pen 99999 0 0 0",
        "pen 0 0 64 0",
        "pen 0 0 -65 0",
        "pen 0 0 -99 0",
        "pen 0 0 0 16",
        "pen 0 0 0 99",
        "pen 016383 0 0 0", // six digits, within range
        "pen 0 0 0 015",    // three digits, within range
        "pen 0 0 -064 0",
        "pen 0 0 063 0",
        "pen 0 0 -065 0",
        "pen 0163830 0 0 0",       // seven digits, out of range
        "pen 0000001 0 0 0",       // seven digits, within range
        "pen 000000016383 0 0 0",  // twelve digits, the most a number has
        "pen 0000000016383 0 0 0", // thirteen digits
        "pen  +000000000001 0 0 0",
        "pen 0 0 -000000000064 0",
        "pen 0 0 -0000000000064 0",
        "pen 123456 0 0 0",
        "pen 1 2 -0 3",
        "pen -0 +0 +5 +1",
        "pen -1 0 0 0",
        "pen 1 2 3 -1",
        "pen 1 2 - 3",
        "pen 1 2 -- 3",
        "pen 1 2 3 -",
        "pen 1 2 3 4\r",
        "pen 1 2 3 4 ",
        "pen 1 2 3 4#c",
        "pen 1 2 3 4 # c",
        "pen  1 2 3 4",
        "pen\t1 2 3 4",
        " pen 1 2 3 4",
        "PEN 1 2 3 4",
        "pEn 1 2 3 4",
        "pen 1 2 3",
        "pen 1 2 3 4 5",
        "pen 12 34 56",
        "pen 1 2 3 4x",
        "pen 1 2 3:4",
        "pen 1: 2 3 4", // the byte after '9' where a digit may stand
        "pen 1 2 3: 4",
        "pen 1 2 3 1:",
        "pen 1/ 2 3 4", // and the byte before '0'
        "pen 1/2 3 4",
        "pen",
        "pe",
        "pens 1 2 3 4",
        "model ud", // after the first item
        "",
        "# a comment",
        std::string("pen 1 2 3 4\0", 12),
        std::string("pen\0 1 2 3 4", 12),
        std::string("pen\0"
                    "1 2 3 4",
                    11), // a NUL where the space goes
        "pen`1 2 3 4",
        "pen 1 2 3 \xb9",
    };
    constexpr size_t buffer_end = 64 * 1024;
    const std::string plain = "pen 5 6 -7 8\n";
    for (const std::string& line : lines) {
        for (size_t before : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(9), size_t(14),
                              size_t(20), size_t(40)}) {
            SCOPED_TRACE(testing::Message() << before << " before the end: " << line);
            // A filler comment puts the line `before` bytes short of the
            // buffer's end, behind a run of plain lines; a plain line follows
            // it, and the last line of one script lacks its newline.
            const size_t filler = buffer_end - before - 3 * plain.size();
            const std::string head =
                "#" + std::string(filler - 2, 'c') + "\n" + plain + plain + plain;
            for (const std::string& text : {head + line + "\n" + plain, head + line}) {
                const Reading fast = read(text, true), slow = read(text, false);
                EXPECT_EQ(fast, slow) << fast.error << " / " << slow.error;
            }
        }
    }
    // And what the long reading makes of a few of them, once.
    const std::string head = plain + plain;
    EXPECT_EQ(read(head + "pen 0 0 0 16\n", true).error,
              "shadink: " + path + ":3: pen: B '16' is not 0..15");
    EXPECT_EQ(read(head + "pen 0 0 -65 0\n", true).error,
              "shadink: " + path + ":3: pen: S '-65' is not -64..63");
    EXPECT_EQ(read(head + "model ud\n", true).error,
              "shadink: " + path + ":3: model must be the first item of the script");
    const Reading borders = read("pen 16383 16383 63 15\npen 0 0 -64 0\n", true);
    ASSERT_EQ(borders.status, 0) << borders.error;
    EXPECT_EQ(borders.bytes,
              (std::vector<std::vector<uint8_t>>{pen_line_bytes(16383, 16383, 63, 15),
                                                 pen_line_bytes(0, 0, -64, 0)}));
    EXPECT_EQ(borders.lines, (std::vector<int64_t>{1, 2}));
    std::filesystem::remove(path);
}

// A directory or a disk is no script; /dev/null is an empty one.
TEST(PenScript, ReaderTakesFilesPipesAndCharacterDevicesOnly) {
    PenScriptReader reader;
    std::string error;
    EXPECT_EQ(reader.open("/", error), 69);
    EXPECT_EQ(error, "shadink: /: not a file, a pipe or a terminal");
    ASSERT_EQ(reader.open("/dev/null", error), 0) << error;
    PenItem item = {};
    EXPECT_EQ(reader.next(item), PenRead::end);
    ASSERT_EQ(reader.open("/dev/zero", error), 64);
    EXPECT_EQ(error, "shadink: /dev/zero:1: the line is longer than 4096 bytes");
}

// A run of stray bytes is recorded in lines a reader takes whole.
TEST(PenScript, LongRunsOfStrayBytesRecordAsLinesThatReadBack) {
    reset_all_state();
    std::string path = (std::filesystem::temp_directory_path() /
                        ("shadink-stray-" + std::to_string(getpid()) + ".pen"))
                           .string();
    PenRecorder recorder;
    std::string error;
    ASSERT_EQ(recorder.open(path, error), 0);
    std::vector<uint8_t> stray;
    for (int i = 0; i < 5000; ++i) stray.push_back(uint8_t(i % 0x80));
    for (uint8_t b : stray) recorder.byte(b);
    recorder.close();
    EXPECT_FALSE(recorder.failed());
    std::string text = read_whole_file(path);
    PenScript script;
    ASSERT_TRUE(parse_pen_script(text, path, script, error)) << error;
    std::vector<uint8_t> replayed;
    for (const PenItem& item : script.items)
        replayed.insert(replayed.end(), item.bytes.begin(), item.bytes.end());
    EXPECT_EQ(replayed, stray);
    EXPECT_EQ(script.items.size(), 5u);
    std::filesystem::remove(path);
}

} // namespace
