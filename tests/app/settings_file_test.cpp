/*
 * Checks the 93-byte settings file from both sides: tests put a byte image on disk and load it, or
 * save the global settings and compare the bytes written. The image of untouched settings comes
 * from built_in_file, and tests patch it at fixed offsets: id at 0, flag at 16, restore text at
 * 17, fields from 64. A load has to come before a save, even with no file there, because loading
 * forms the name that saving uses. Settings and restore text are globals, so they are reset
 * between cases, or an earlier load could hide a failed one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings_file.h"
#include "platform/bfile.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "records/tools.h"
#include "reset_all.h"
#include "test_files.h"
#include "test_platform/test_host.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

class SettingsFile : public ::testing::Test {
  protected:
    fs::path dir;
    std::vector<char> own_path;

    void SetUp() override {
        reset_all_state();
        dir = make_temp_dir("shadink-prm-");
        set_own_path(dir / "SHADINK.EXE");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Builds a writable, zero-terminated copy of the path, because load_settings changes the name
    // in place: after a load the buffer ends in SHADINK.PRM instead of SHADINK.EXE. A c_str()
    // pointer would not allow that.
    void set_own_path(const fs::path& p) {
        std::string s = p.string();
        own_path.assign(s.begin(), s.end());
        own_path.push_back(0);
    }
    fs::path prm() const { return dir / "SHADINK.PRM"; }
    void load() { load_settings(own_path.data()); }

    void write_prm(const Bytes& b) {
        std::ofstream f(prm(), std::ios::binary);
        f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    Bytes read_prm() const {
        std::string t = read_whole_file(prm());
        return Bytes(t.begin(), t.end());
    }
};

// The file a fresh start would write, with the restore text given.
Bytes built_in_file(const char* restore = "", uint8_t flag = 0) {
    // The id is spelled out byte by byte, so a change to any of its 16 bytes in the program fails
    // the comparisons here.
    Bytes b = {'S', 'h', 'a', 'd', 'i', 'n', 'k', ' ', 'r', 'e', 'l', '.', '2', 0x83, 0xBF, '1'};
    b.push_back(flag);
    // The text field is always 47 bytes, padded with zeros, which keeps the fields at offset 64.
    // The restore text must not be longer than that, since memcpy checks nothing.
    Bytes text(47, 0);
    std::memcpy(text.data(), restore, std::strlen(restore));
    b.insert(b.end(), text.begin(), text.end());
    // One byte per field from offset 64, except the three strengths (78, 80, 82), the pen level
    // (86) and the panel position (89, 91), which are words with the low byte first: 0x1B, 0x01 is
    // 283.
    const Bytes fields = {0, 3,   0, 0,   1, 1, 1, 1,    2,    2, 2,    0,    0,    0,   255,
                          0, 255, 0, 255, 0, 4, 0, 0xFF, 0xFF, 0, 0x1B, 0x01, 0xAA, 0x00};
    b.insert(b.end(), fields.begin(), fields.end());
    return b;
}

TEST_F(SettingsFile, SavedBytesFollowTheLayoutExactly) {
    load(); // no file: the name is formed, nothing changes
    EXPECT_STREQ(own_path.data(), (dir / "SHADINK.PRM").c_str());
    ASSERT_TRUE(save_settings());
    EXPECT_EQ(read_prm(), built_in_file());

    Settings& s = settings;
    // Nearly every field gets a value unlike its built-in one and mostly unlike its neighbours, so
    // two swapped fields would show up in the bytes. The values must also be in range, or the
    // later load would replace them.
    s.tool = 5, s.alt_tool = 6, s.scatter = 100, s.scatter_flags = 6;
    s.tip_shape = 15, s.dark_tip_shape = 7, s.light_tip_shape = 0, s.pen_tone = -1;
    s.brush_size = 7, s.dark_brush_size = 1, s.light_brush_size = 3;
    s.soft_edge = 1, s.dark_soft_edge = 0, s.light_soft_edge = 1;
    s.strength = 200, s.dark_strength = 0, s.light_strength = 17;
    s.pattern = 17, s.source_mode = 2, s.pen_level = 300 - 45, s.side_picker = 1;
    s.panel_x = 567, s.panel_y = 0;
    std::strcpy(restore_command, "SC680,442\n");
    ASSERT_TRUE(save_settings());
    Bytes expected = built_in_file("SC680,442\n");
    const Bytes fields = {5, 6, 100, 6,  15, 7,  0, 0xFF, 7,    1, 3,    1,    0,    1,   0xC8,
                          0, 0, 0,   17, 0,  17, 2, 0xFF, 0x00, 1, 0x37, 0x02, 0x00, 0x00};
    // Only the 29 field bytes are replaced; the id, the zero flag and the restore text before them
    // stay as built.
    std::copy(fields.begin(), fields.end(), expected.begin() + 64);
    EXPECT_EQ(read_prm(), expected);

    // And it all comes back on the next start.
    reset_all_state();
    load();
    EXPECT_EQ(settings.tool, 5);
    EXPECT_EQ(settings.pen_tone, -1);
    EXPECT_EQ(settings.strength, 200);
    EXPECT_EQ(settings.light_strength, 17);
    EXPECT_EQ(settings.pen_level, 255);
    EXPECT_EQ(settings.panel_x, 567);
    EXPECT_EQ(settings.panel_y, 0);
    EXPECT_EQ(settings.light_tip_shape, 0);
    EXPECT_EQ(settings.scatter_flags, 6);
    EXPECT_STREQ(restore_command, ""); // flag 0: the file's text is not taken
    ASSERT_TRUE(save_settings());
    Bytes again = read_prm();
    // The reset emptied restore_command and the load did not refill it, so the second save writes
    // no text. Flag and text are blanked in both images to compare just the id and the fields.
    again[16] = 0;
    std::fill(again.begin() + 17, again.begin() + 64, 0);
    expected[16] = 0;
    std::fill(expected.begin() + 17, expected.begin() + 64, 0);
    EXPECT_EQ(again, expected);
}

TEST_F(SettingsFile, StrengthTakesTheLowByteOfItsWord) {
    Bytes b = built_in_file();
    // The word is 0x01C8, or 456; its low byte 0xC8 gives 200, and the high byte neither clamps
    // the value nor makes it invalid.
    b[78] = 0xC8, b[79] = 0x01;
    write_prm(b);
    load();
    EXPECT_EQ(settings.strength, 200);
}

TEST_F(SettingsFile, RestoreTextFromTheFileIsCutAtThirtyOneCharacters) {
    std::strcpy(restore_command, "NR94\n");
    write_prm(built_in_file("IT2\n", 0));
    load();
    EXPECT_STREQ(restore_command, "NR94\n");
    EXPECT_EQ(restore_from_file, 0);

    reset_all_state();
    std::strcpy(restore_command, "SC680,442\n");
    write_prm(built_in_file("NR94\n", 1));
    load();
    EXPECT_STREQ(restore_command, "NR94\n");
    // The longer SC680,442 was in restore_command before the load, so the full comparison also
    // shows that none of its tail follows the shorter text into the file.
    ASSERT_TRUE(save_settings());
    EXPECT_EQ(read_prm(), built_in_file("NR94\n", 1)); // the flag is written back

    reset_all_state();
    // A flag of 2 counts as set, just as 1 does. Of the 40 characters 31 are kept, so the text
    // ends with the 0 that opens the fourth group of ten.
    write_prm(built_in_file("0123456789012345678901234567890123456789", 2));
    load();
    EXPECT_STREQ(restore_command, "0123456789012345678901234567890");
}

TEST_F(SettingsFile, ForeignOrShortFilesChangeNothing) {
    // Both images carry a valid tool 4 and a set flag with NR94, so taking even part of them would
    // be noticed. One differs in a single id byte, the other is 92 bytes long, one too few.
    Bytes wrong_id = built_in_file("NR94\n", 1);
    wrong_id[13] = 0x84;
    wrong_id[64] = 4;
    Bytes short_file = built_in_file("NR94\n", 1);
    short_file[64] = 4;
    short_file.pop_back();
    for (const Bytes& b : {wrong_id, short_file, Bytes{}}) {
        reset_all_state();
        std::strcpy(restore_command, "SC680,442\n");
        write_prm(b);
        load();
        EXPECT_EQ(settings.tool, 0);
        EXPECT_STREQ(restore_command, "SC680,442\n");
        EXPECT_EQ(restore_from_file, 0);
    }
    // A longer file is read for its first 93 bytes.
    reset_all_state();
    Bytes longer = built_in_file();
    longer[64] = 4;
    longer.push_back(9);
    write_prm(longer);
    load();
    EXPECT_EQ(settings.tool, 4);
}

TEST_F(SettingsFile, ValuesOutOfRangeTakeTheirBuiltInValues) {
    struct Row {
        size_t offset;
        Bytes bytes;
        bool accepted;
    };
    // Rows mostly pair the last accepted value with the first refused one. Two-byte rows are the
    // pen level, low byte first: {0, 1} is 256 and {0xFE, 0xFF} is -2, both refused, while {0xFF,
    // 0} is 255 and accepted.
    const Row rows[] = {
        {64, {6}, true},       {64, {7}, false},    {65, {5}, true},     {65, {4}, false},
        {66, {100}, true},     {66, {101}, false},  {66, {0xFF}, false}, {67, {6}, true},
        {67, {1}, false},      {67, {8}, false},    {68, {15}, true},    {68, {16}, false},
        {69, {16}, false},     {70, {0xFF}, false}, {71, {0xFF}, true},  {71, {0}, false},
        {71, {2}, false},      {72, {7}, true},     {72, {0}, false},    {73, {8}, false},
        {74, {0}, false},      {75, {1}, true},     {75, {2}, false},    {76, {2}, false},
        {77, {0xFF}, false},   {84, {17}, true},    {84, {18}, false},   {84, {0xFF}, false},
        {85, {2}, true},       {85, {3}, false},    {86, {0, 1}, false}, {86, {0xFE, 0xFF}, false},
        {86, {0xFF, 0}, true}, {88, {1}, true},     {88, {2}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.offset);
        SCOPED_TRACE(int(r.bytes[0]));
        reset_all_state();
        // One other field shows that the rest of the file is still taken.
        size_t marker = r.offset == 64 ? 85 : 64;
        // The marker must be valid and differ from its built-in 0, and it must sit away from the
        // byte under test; hence source mode 2 when the tool itself is tested, and tool 6
        // otherwise.
        uint8_t marker_value = r.offset == 64 ? 2 : 6;
        Bytes b = built_in_file();
        b[marker] = marker_value;
        std::copy(r.bytes.begin(), r.bytes.end(), b.begin() + long(r.offset));
        write_prm(b);
        load();
        // Saving turns the loaded record back into bytes, so one comparison covers all the fields.
        // A refused value leaves the built-in byte in the expected image.
        ASSERT_TRUE(save_settings());
        Bytes saved = read_prm();
        Bytes expected = built_in_file();
        expected[marker] = marker_value;
        if (r.accepted)
            std::copy(r.bytes.begin(), r.bytes.end(), expected.begin() + long(r.offset));
        EXPECT_EQ(saved, expected);
    }
}

TEST_F(SettingsFile, PanelThatWouldNotFitTheCanvasIsCentred) {
    struct Row {
        int16_t x, y;
        bool kept;
    };
    // The panel is 72 by 59 and the canvas ends at (639, 399), so the last fitting corner is 639 -
    // 72 = 567 and 399 - 59 = 340. One bad coordinate recentres both: (100, 341) becomes (283,
    // 170).
    const Row rows[] = {{0, 0, true},     {567, 340, true}, {568, 100, false}, {100, 341, false},
                        {-1, 100, false}, {100, -1, false}, {-32768, 0, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.x);
        SCOPED_TRACE(r.y);
        reset_all_state();
        settings.panel_x = 1, settings.panel_y = 2; // start-up would have centred it
        Bytes b = built_in_file();
        b[89] = uint8_t(r.x), b[90] = uint8_t(uint16_t(r.x) >> 8);
        b[91] = uint8_t(r.y), b[92] = uint8_t(uint16_t(r.y) >> 8);
        write_prm(b);
        load();
        EXPECT_EQ(settings.panel_x, r.kept ? r.x : 283);
        EXPECT_EQ(settings.panel_y, r.kept ? r.y : 170);
    }
}

TEST_F(SettingsFile, AFailedWriteLeavesThePreviousFileWhole) {
    Bytes old = built_in_file("NR94\n", 1);
    write_prm(old);
    load();
    settings.tool = tool_sized_fill;
    // The limits stop the write before the first byte, right after the id, inside the restore text
    // and one byte short of the end. The old file must survive each of them, and no SHADINK.$$$
    // may stay behind.
    for (int32_t limit : {0, 16, 50, 92}) {
        SCOPED_TRACE(limit);
        fail_file_writes_after(limit);
        EXPECT_FALSE(save_settings());
        EXPECT_EQ(read_prm(), old);
        EXPECT_FALSE(fs::exists(dir / "SHADINK.$$$"));
    }
    // Exactly the file's length is enough, so this save goes through and tool 6 replaces the old
    // value.
    fail_file_writes_after(93);
    EXPECT_TRUE(save_settings());
    EXPECT_EQ(read_prm()[64], 6);
}

TEST_F(SettingsFile, FileThatCannotBeMadeIsReported) {
    set_own_path(dir / "missing" / "SHADINK.EXE");
    load();
    EXPECT_FALSE(save_settings());
    // A directory where the file should be: nothing can take its place.
    reset_all_state();
    fs::create_directory(prm());
    set_own_path(dir / "SHADINK.EXE");
    // The reset makes this load necessary: without it the save could fail merely for lack of a
    // name, not because of the directory.
    load();
    EXPECT_FALSE(save_settings());
    EXPECT_TRUE(fs::is_directory(prm()));
    EXPECT_FALSE(fs::exists(dir / "SHADINK.$$$"));
}

// SetUp fills own_path but does not load, so no file name has been formed yet and the save has to
// report failure.
TEST_F(SettingsFile, SaveWithoutANameFails) {
    EXPECT_FALSE(save_settings());
}

} // namespace
