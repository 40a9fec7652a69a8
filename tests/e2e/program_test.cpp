/*
 * Runs the shadink program as a child process and checks what can be seen from outside: exit
 * status, both output streams and the files left behind. A test makes its own TempDir, points the
 * program's files into it and keeps it alive until the last check, because its destructor deletes
 * them. Most go through run_program, which waits for the end, hands the output back as an Outcome
 * and removes the collected files. The display tests start a Background instead, since run_program
 * would add SDL's dummy driver, and read .out and .err themselves after wait().
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/file.h>

#include "process.h"

namespace {

// The literal is split because a hex escape takes in every hex digit that follows: "\xB1" joined
// to "1", or "\xA4" joined to the A of ArtPad, would be read as one longer escape.
const char banner_utf8[] = "Shadink rel.2\xCE\xB1"
                           "1 for UD-0608R\xEF\xBD\xA4SD-510C\xEF\xBD\xA4"
                           "ArtPad";

// Neither v nor s is created here, so a test can tell from their presence how far a start got.
// Words added through with() come after these options.
std::vector<std::string> host_args(const TempDir& dir) {
    return {"--display=none", "--tablet=virtual:silent", "--vram=" + (dir / "v/g.vram"),
            "--settings-dir=" + (dir / "s")};
}

// A final newline adds no empty line: "a\nb\n" gives two lines and "" gives none. A last line
// without its newline still counts.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

TEST(Program, RefusedArgumentPrintsBannerAndUsageInUtf8AndCreatesNothing) {
    TempDir dir;
    Outcome o = run_program(SHADINK_BIN, with(host_args(dir), {"/XYZ"}), dir);
    EXPECT_EQ(o.status, 1);
    auto lines = lines_of(o.out);
    // ASSERT, not EXPECT: the checks below index up to lines[9] and must not run on a shorter
    // output.
    ASSERT_EQ(lines.size(), 10u);
    // rfind with position 0 can match at the very start only, so this is a prefix test; the line
    // may go on after the banner.
    EXPECT_EQ(lines[0].rfind(banner_utf8, 0), 0u);
    EXPECT_EQ(lines[1], ">shadink [nnn1[nnn2]] [/SPEED] [/SEPA] [/DELTA] [/SD|/UD|/AP]");
    EXPECT_EQ(lines[9], "  /AP    :\xE5\xBC\xB7\xE5\x88\xB6\xE7\x9A\x84\xE3\x81\xAB"
                        "AP\xEF\xBE\x93\xEF\xBD\xB0\xEF\xBE\x84\xEF\xBE\x9E\xE3\x81\xAB"
                        "\xE3\x81\x99\xE3\x82\x8B\t\t\t\xE8\x87\xAA\xE5\x8B\x95\xE8\xAA\x8D"
                        "\xE8\xAD\x98");
    EXPECT_EQ(o.err, "shadink: argument 1, \"/XYZ\": expected a pressure cut 0..100 or one of "
                     "/SPEED /SEPA /DELTA /SD /UD /AP\n");
    // Directories are listed too, so even an empty v or s would show here.
    EXPECT_TRUE(files_under(dir).empty());
}

// The program reads its own arguments before any device: with no display at
// all a refused one still gives the usage and 1, and the line beside it names
// the word and what was expected there; good arguments meet the missing
// display, refused before the run.
TEST(Program, ArgumentsAreReadBeforeTheDisplayAndTheRefusedOneIsNamed) {
    // The number in a message counts the program's own words, not the host options or the "--"
    // before them: the escape sequence after "--" is argument 1, and the 7 after /SEPA 5 6 is
    // argument 4. With two bad words, 150 and abc, the first is the one named.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"/XYZ"},
         1,
         "shadink: argument 1, \"/XYZ\": expected a pressure cut 0..100 or one of "
         "/SPEED /SEPA /DELTA /SD /UD /AP\n"},
        {{"150", "abc"}, 1, "shadink: argument 1, \"150\": a pressure cut is a number 0..100\n"},
        {{"/SEPA", "5", "6", "7"},
         1,
         "shadink: argument 4, \"7\": only two pressure cuts (nnn1 nnn2) are taken\n"},
        {{"--", "\x1b[2J"},
         1,
         "shadink: argument 1, \"\\x1b[2J\": expected a pressure cut 0..100 or "
         "one of /SPEED /SEPA /DELTA /SD /UD /AP\n"},
        {{"5", "/SPEED"}, 69, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        TempDir dir;
        std::vector<std::string> args = {"--tablet=virtual:silent", "--vram=" + (dir / "v/g.vram"),
                                         "--settings-dir=" + (dir / "s")};
        // The case's words go last: after its "--" nothing is read as an option any more, so host
        // options placed behind it would become arguments.
        args.insert(args.end(), c.args.begin(), c.args.end());
        // No display, no driver that needs none.
        Background run(SHADINK_BIN, args, dir, clean_environment(dir));
        EXPECT_EQ(run.wait(), c.status);
        std::string out = read_whole_file(dir / ".out"), err = read_whole_file(dir / ".err");
        // Status 1 brings the ten lines of usage on stdout. The missing display is met before
        // anything is printed there, and its message is checked by its prefix alone, so that case
        // leaves err empty.
        if (c.status == 1) {
            EXPECT_EQ(lines_of(out).size(), 10u);
            EXPECT_EQ(err, c.err);
        } else {
            EXPECT_EQ(out, "");
            EXPECT_NE(err.find("shadink: "), std::string::npos);
        }
    }
}

// The display's variables are the user's: a refusal shows them with every
// control byte as \xHH, so nothing in them reaches the terminal as a command.
TEST(Program, DisplayRefusalShowsItsVariablesWithoutControlBytes) {
    // `variable` goes into the environment with its raw bytes; `shown` is the printable text
    // expected back, where one ESC byte has become the four characters \x1b.
    struct Case {
        std::string variable, shown;
    } cases[] = {
        {"DISPLAY=:\x1b[2J", "DISPLAY=:\\x1b[2J"},
        {"WAYLAND_DISPLAY=w\x07\x1b]0;x\x07", "WAYLAND_DISPLAY=w\\x07\\x1b]0;x\\x07"},
        {"SDL_VIDEODRIVER=no\x1b[1mdriver", "SDL_VIDEODRIVER=no\\x1b[1mdriver"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        TempDir dir;
        std::vector<std::string> env = clean_environment(dir);
        env.push_back(c.variable);
        // The display library keeps what it allocated for a display it could
        // not open; that is not the program's to free.
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        Background run(SHADINK_BIN,
                       {"--tablet=virtual:silent", "--vram=" + (dir / "v/g.vram"),
                        "--settings-dir=" + (dir / "s")},
                       dir, env);
        EXPECT_EQ(run.wait(), 69);
        std::string err = read_whole_file(dir / ".err");
        EXPECT_NE(err.find(c.shown), std::string::npos) << err;
        // Where char is signed, bytes from 0x80 up are negative; without the cast, UTF-8 text in
        // the message would fail as if it were control bytes.
        for (char ch : err)
            EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << err;
    }
}

TEST(Program, ShiftJisTerminalGetsTheBytesThemselves) {
    TempDir dir;
    // Stays empty when the system has the locale; otherwise it carries LOCPATH to the program,
    // which inherits nothing from this process's environment.
    std::vector<std::string> env;
    if (!std::filesystem::exists("/usr/lib/locale/ja_JP.sjis") &&
        !std::filesystem::exists("/usr/lib/locale/ja_JP.SJIS")) {
        // Made for this test where the system has none installed.
        std::string made = dir / ".locale/ja_JP.SJIS";
        std::filesystem::create_directories(dir / ".locale");
        // With -c localedef writes the locale in spite of warnings, and may still report failure.
        // So the result is judged by whether the locale exists, not by the exit status.
        std::string command = "localedef -c -f SHIFT_JIS -i ja_JP '" + made + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == -1 || !std::filesystem::exists(made)) {
            GTEST_SKIP() << "no Shift-JIS locale installed, and none could be made";
        }
        env.push_back("LOCPATH=" + (dir / ".locale"));
    }
    Outcome o = run_program(SHADINK_BIN, with(host_args(dir), {"/XYZ"}), dir, "ja_JP.SJIS", env);
    EXPECT_EQ(o.status, 1);
    auto lines = lines_of(o.out);
    ASSERT_EQ(lines.size(), 10u);
    // The same banner as banner_utf8, in Shift-JIS: the alpha takes the two bytes 83 BF, and the
    // half-width mark is the single byte A4 instead of three.
    EXPECT_EQ(lines[0].rfind("Shadink rel.2\x83\xBF"
                             "1 for UD-0608R\xA4SD-510C\xA4"
                             "ArtPad",
                             0),
              0u);
    // "  nnn2   :(1-100)最大筆圧ｶｯﾄ\t\t\t0" as the machine prints it
    EXPECT_EQ(lines[3], "  nnn2   :(1-100)\x8D\xC5\x91\xE5\x95M\x88\xB3\xB6\xAF\xC4\t\t\t0");
}

TEST(Program, TooLittleMemoryEndsWithTwoAndItsMessage) {
    TempDir dir;
    Outcome o = run_program(SHADINK_BIN, with(host_args(dir), {"--dos-memory=1000"}), dir);
    EXPECT_EQ(o.status, 2);
    auto lines = lines_of(o.out);
    // The message is the second line; the ten-line usage belongs to refused arguments, not to this
    // ending.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "\xE3\x83\xA1\xE3\x83\xA2\xE3\x83\xAA\xE3\x81\x8C\xE8\xB6\xB3\xE3\x82\x8A"
                        "\xE3\x81\xAA\xE3\x81\x84\xE3\x81\xAE\xE3\x81\x89.. "
                        "\xEF\xBD\xBC\xEF\xBD\xB8\xEF\xBD\xBC\xEF\xBD\xB8");
}

TEST(Program, NewGraphicsMemoryIsWhitePaperWithZeroTails) {
    TempDir dir;
    // Too little memory is a quick way to a fresh file: the program creates it before it gives up
    // with 2, so no run has drawn on it.
    Outcome o = run_program(SHADINK_BIN, with(host_args(dir), {"--dos-memory=1000"}), dir);
    ASSERT_EQ(o.status, 2);
    std::string vram = read_whole_file(dir / "v/g.vram");
    ASSERT_EQ(vram.size(), 524288u);
    for (size_t page = 0; page < 2; ++page) {
        size_t base = page * 262144;
        // Each page has 262144 bytes: 256000 of FF, then 6144 zeros. The first byte that is not FF
        // must therefore lie exactly at base + 256000.
        EXPECT_EQ(vram.find_first_not_of('\xFF', base), base + 256000);
        // From the first page's tail the search for a non-zero byte stops at 262144, where the
        // second page's white begins. After the second tail the file ends, so nothing is found.
        EXPECT_EQ(vram.find_first_not_of('\0', base + 256000),
                  page == 0 ? 262144 : std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "s"));
}

TEST(Program, GraphicsMemoryFileOfAnotherSizeIsRefusedAndKept) {
    TempDir dir;
    std::filesystem::create_directories(dir / "v");
    {
        // The inner block closes the stream, so the bytes are in the file before the program
        // starts.
        std::ofstream f(dir / "v/g.vram", std::ios::binary);
        f << "not a picture";
    }
    Outcome o = run_program(SHADINK_BIN, host_args(dir), dir);
    EXPECT_EQ(o.status, 69);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(lines_of(o.err).size(), 1u);
    EXPECT_EQ(o.err.rfind("shadink: " + (dir / "v/g.vram") + ": ", 0), 0u) << o.err;
    EXPECT_EQ(read_whole_file(dir / "v/g.vram"), "not a picture");
    // The settings directory is not made once the graphics memory has been refused.
    EXPECT_FALSE(std::filesystem::exists(dir / "s"));
}

TEST(Program, GraphicsMemoryInUseByAnotherRunIsRefused) {
    TempDir dir;
    // This run leaves a file of the right size, so the refusal below comes from the lock and not
    // from the size.
    ASSERT_EQ(run_program(SHADINK_BIN, with(host_args(dir), {"--dos-memory=0"}), dir).status, 2);
    int fd = open((dir / "v/g.vram").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to the open file, not to the process, so the program meets it when it
    // opens the file for itself. The descriptor has to stay open until the run is over, as closing
    // it gives the lock up.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    Outcome o = run_program(SHADINK_BIN, host_args(dir), dir);
    close(fd);
    EXPECT_EQ(o.status, 69);
    EXPECT_NE(o.err.find("in use by another run"), std::string::npos) << o.err;
}

TEST(Program, HostOptionsRefusedWithSixtyFour) {
    // Unknown name, bad values, an empty value, a value where none is taken, and a missing value.
    // The last works because with() puts --vram at the very end, where no word follows to serve as
    // its value.
    const std::vector<std::string> bad[] = {
        {"--bogus"},   {"--display=tv"}, {"--dos-memory=lots"}, {"--dos-memory=-5"},
        {"--scale=0"}, {"--vram="},      {"--help=yes"},        {"--vram"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args[0]);
        TempDir dir;
        Outcome o = run_program(SHADINK_BIN, with(host_args(dir), args), dir);
        EXPECT_EQ(o.status, 64);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(lines_of(o.err).size(), 1u);
        EXPECT_EQ(o.err.rfind("shadink: --", 0), 0u) << o.err;
        EXPECT_TRUE(files_under(dir).empty());
    }
}

// A start the program refuses makes no recording and leaves an old one as it
// was; a recording that could never be written is refused before the start.
TEST(Program, RefusedStartLeavesTheRecordingAlone) {
    TempDir dir;
    Outcome fresh = run_program(
        SHADINK_BIN, with(host_args(dir), {"--record=" + (dir / "new.pen"), "/XYZ"}), dir);
    EXPECT_EQ(fresh.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "new.pen"));
    // The temporary stream closes at the end of the statement, so the old recording is complete
    // before the run.
    std::ofstream(dir / "old.pen") << "model sd\naway\n";
    // 101 is just past the pressure cut's range of 0..100.
    Outcome old = run_program(SHADINK_BIN,
                              with(host_args(dir), {"--record=" + (dir / "old.pen"), "101"}), dir);
    EXPECT_EQ(old.status, 1);
    EXPECT_EQ(read_whole_file(dir / "old.pen"), "model sd\naway\n");
    // The test's own file goes first, so whatever is still found was made by the program.
    std::filesystem::remove(dir / "old.pen");
    EXPECT_TRUE(files_under(dir).empty());

    // The directory "no" does not exist and is not created for a recording, unlike v for the
    // graphics memory.
    Outcome nowhere =
        run_program(SHADINK_BIN, with(host_args(dir), {"--record=" + (dir / "no/rec.pen")}), dir);
    EXPECT_EQ(nowhere.status, 69);
    EXPECT_EQ(nowhere.out, "");
    EXPECT_EQ(nowhere.err, "shadink: " + (dir / "no/rec.pen") + ": No such file or directory\n");
    EXPECT_TRUE(files_under(dir).empty());

    // A run the program accepts records, even one that finds no tablet.
    Outcome run =
        run_program(SHADINK_BIN, with(host_args(dir), {"--record=" + (dir / "r.pen")}), dir);
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(read_whole_file(dir / "r.pen").rfind("# recorded by shadink\n", 0), 0u);
}

// Long option names may be cut short, as getopt_long allows, while they name
// one option only.
TEST(Program, HostOptionNamesMayBeAbbreviated) {
    TempDir dir;
    Outcome o = run_program(SHADINK_BIN,
                            {"--disp=none", "--tab", "virtual:silent", "--vr=" + (dir / "v/g.vram"),
                             "--settings=" + (dir / "s")},
                            dir);
    // Status 5 and an empty stderr show that the short names were understood, including "--tab"
    // with its value as a separate word: the run got as far as looking for the tablet.
    EXPECT_EQ(o.status, 5);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.rfind(banner_utf8, 0), 0u);
    // Each fits two options: --s settings-dir and scale, --d display and dos-memory, --v vram and
    // version.
    for (const char* ambiguous : {"--s=1", "--d=none", "--v"}) {
        SCOPED_TRACE(ambiguous);
        TempDir other;
        Outcome a = run_program(SHADINK_BIN, with(host_args(other), {ambiguous}), other);
        EXPECT_EQ(a.status, 64);
        EXPECT_EQ(a.out, "");
        EXPECT_EQ(lines_of(a.err).size(), 1u);
        EXPECT_NE(a.err.find("ambiguous"), std::string::npos) << a.err;
        EXPECT_TRUE(files_under(other).empty());
    }
}

TEST(Program, SettingsDirThatIsAFileIsRefusedWithSixtyNine) {
    TempDir dir;
    { std::ofstream f(dir / "s"); }
    Outcome o = run_program(SHADINK_BIN, host_args(dir), dir);
    EXPECT_EQ(o.status, 69);
    EXPECT_EQ(o.err, "shadink: " + (dir / "s") + ": not a directory\n");
    // The settings path is checked before the graphics memory's directory is made, so a refusal
    // here leaves no v behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "v"));
}

TEST(Program, HelpAndVersion) {
    TempDir dir;
    Outcome help = run_program(SHADINK_BIN, {"--help"}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--dos-memory=BYTES"), std::string::npos);
    Outcome version = run_program(SHADINK_BIN, {"--version"}, dir);
    EXPECT_EQ(version.status, 0);
    // The name is in lower case here, so banner_utf8 cannot serve as the prefix.
    EXPECT_EQ(version.out.rfind("shadink rel.2\xCE\xB1"
                                "1",
                                0),
              0u);
    // HOME lies inside this directory, so files made in the default places would show up too.
    EXPECT_TRUE(files_under(dir).empty());
}

TEST(Program, DefaultPlacesFollowHome) {
    TempDir dir;
    // No paths are given, so both come from HOME, which is dir/.home. Nothing here creates that
    // directory; the program makes the whole chain before it ends with 2.
    Outcome o = run_program(SHADINK_BIN, {"--display=none", "--dos-memory=0"}, dir);
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(std::filesystem::exists(dir / ".home/.local/share/shadink/graphics.vram"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / ".home/.config/shadink"));
}

TEST(Program, RunWithoutATabletEndsWithFive) {
    TempDir dir;
    Outcome o = run_program(SHADINK_BIN, host_args(dir), dir);
    EXPECT_EQ(o.status, 5);
    EXPECT_EQ(o.out.rfind(banner_utf8, 0), 0u);
    // The settings directory may exist by now; it is the file that a run ending this way must not
    // write.
    EXPECT_FALSE(std::filesystem::exists(dir / "s/SHADINK.PRM"));
}

} // namespace
