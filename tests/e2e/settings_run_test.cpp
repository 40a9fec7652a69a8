// The settings file seen from outside: kept beside the program's own path in
// the settings directory, written only when the run leaves through the exit
// dialog, and never torn.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "process.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> run_args(const TempDir& dir, const std::string& script) {
    std::string path = dir / "run.pen";
    std::ofstream(path) << script;
    return {"--display=none", "--tablet=virtual:ud", "--pen-script=" + path,
            "--vram=" + (dir / "g.vram"), "--settings-dir=" + (dir / "s")};
}

// UD-0608R tablet units of a screen pixel's centre.
std::string at(int x, int y) {
    return std::to_string((x * 5 + 2) * 3 + 320) + " " + std::to_string((y * 5 + 2) * 3 + 840);
}

// The panel starts centred at (283, 170); its exit button holds (349, 222) and
// the dialog opened there has its door at (346, 219).
std::string leave_through_the_dialog() {
    return "model ud\n"
           "pen " +
           at(349, 222) +
           " -60 0\n"
           "pen " +
           at(349, 222) +
           " 63 1\n"
           "pen " +
           at(346, 219) +
           " -60 0\n"
           "pen " +
           at(346, 219) +
           " 63 1\n"
           "pen " +
           at(346, 219) +
           " -60 0\n"
           "pen " +
           at(346, 219) + " -60 0\n";
}

TEST(SettingsRun, ExitDialogSavesAndEscLeavesTheFileAlone) {
    TempDir dir;
    Outcome first = run_program(SHADINK_BIN, run_args(dir, leave_through_the_dialog()), dir);
    EXPECT_EQ(first.status, 0) << first.err;
    std::string saved = read_whole_file(dir / "s/SHADINK.PRM");
    ASSERT_EQ(saved.size(), 93u);
    EXPECT_EQ(saved.substr(0, 16), "Shadink rel.2\x83\xBF"
                                   "1");
    EXPECT_EQ(saved.substr(17, 6), std::string("NR94\n\0", 6));
    EXPECT_EQ(saved.substr(89), std::string("\x1B\x01\xAA\x00", 4)); // panel at (283, 170)
    // g.vram, its history g.vram.history and the history's journal, run.pen, s,
    // s/SHADINK.PRM
    EXPECT_EQ(files_under(dir).size(), 6u);

    // A run left with ESC (the script used up) writes nothing.
    fs::last_write_time(dir / "s/SHADINK.PRM",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    auto stamp = fs::last_write_time(dir / "s/SHADINK.PRM");
    Outcome second = run_program(SHADINK_BIN, run_args(dir, "model ud\naway\n"), dir);
    EXPECT_EQ(second.status, 100);
    EXPECT_EQ(read_whole_file(dir / "s/SHADINK.PRM"), saved);
    EXPECT_EQ(fs::last_write_time(dir / "s/SHADINK.PRM"), stamp);
}

TEST(SettingsRun, FileThatCannotBeWrittenEndsWithSevenAndItsMessage) {
    TempDir dir;
    fs::create_directories(dir / "s/SHADINK.PRM"); // nothing can take its place
    Outcome o = run_program(SHADINK_BIN, run_args(dir, leave_through_the_dialog()), dir);
    EXPECT_EQ(o.status, 7);
    size_t end = o.out.find('\n');
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(o.out.substr(end + 1), "使用状態を記録できなかったのぉ.. ｼｸｼｸ\n");
    EXPECT_TRUE(fs::is_directory(dir / "s/SHADINK.PRM"));
    EXPECT_FALSE(fs::exists(dir / "s/SHADINK.$$$"));
}

TEST(SettingsRun, FileFromTheMachineIsReadAsItIs) {
    TempDir dir;
    // Tool 4 and the panel at (0, 0), with a restore text of the file's own.
    std::string prm = std::string("Shadink rel.2\x83\xBF"
                                  "1") +
                      '\x01' + "XR1\n";
    prm.resize(64, '\0');
    const unsigned char fields[] = {4, 3,   0, 0,   1, 1, 1, 1,    2,    2, 2, 0, 0, 0, 255,
                                    0, 255, 0, 255, 0, 4, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0};
    prm.append(reinterpret_cast<const char*>(fields), sizeof fields);
    fs::create_directories(dir / "s");
    std::ofstream(dir / "s/SHADINK.PRM", std::ios::binary) << prm;
    // The exit button of a panel at (0, 0) holds (66, 52); the dialog's door (63, 49).
    std::string script = "model ud\n"
                         "pen " +
                         at(66, 52) +
                         " -60 0\n"
                         "pen " +
                         at(66, 52) +
                         " 63 1\n"
                         "pen " +
                         at(63, 49) +
                         " -60 0\n"
                         "pen " +
                         at(63, 49) +
                         " 63 1\n"
                         "pen " +
                         at(63, 49) +
                         " -60 0\n"
                         "pen " +
                         at(63, 49) + " -60 0\n";
    Outcome o = run_program(SHADINK_BIN, run_args(dir, script), dir);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(read_whole_file(dir / "s/SHADINK.PRM"), prm); // read and written back unchanged
}

} // namespace
