// The time-lapse against the program itself: its frames are the pictures the
// ordinary replay of the recording leaves after as many reports, its lossless
// films decode to those frames, and each way it can fail says so and leaves
// nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "../e2e/process.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"
#include "screen/history.h"
#include "timelapse/history_frames.h"
#include "timelapse/recording_replay.h"
#include "timelapse/video_out.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace {

constexpr size_t picture_size = 256000;

int tablet_x(int px) {
    return (5 * px + 2) * 3 + 320;
}
int tablet_y(int py) {
    return (5 * py + 2) * 3 + 840;
}
std::string pen(int px, int py, int s, int b) {
    return "pen " + std::to_string(tablet_x(px)) + " " + std::to_string(tablet_y(py)) + " " +
           std::to_string(s) + " " + std::to_string(b) + "\n";
}

// Three strokes: one under the panel (it hides and comes back), one with the
// pressure held by INS, the last ended by the pen leaving; waits between some
// reports.
std::string session() {
    std::string s = "model ud\n" + pen(100, 100, -60, 0);
    for (int i = 0; i < 8; ++i) s += pen(100 + 20 * i, 100 + 5 * i, 10 + 6 * i, 1) + "wait 20\n";
    s += pen(260, 140, -60, 0) + "wait 100\n";
    s += pen(250, 200, -60, 0);
    for (int i = 0; i < 8; ++i) s += pen(250 + 18 * i, 200, 40, 1);
    s += "key INS down\n" + pen(420, 210, 63, 1) + pen(440, 220, 20, 1) + "key INS up\n";
    s += pen(440, 220, -60, 0) + "wait 7\n";
    s += pen(50, 300, -60, 0) + pen(50, 300, 30, 1) + "wait 40\n" + pen(90, 330, 50, 1) + "away\n";
    return s;
}

int count_reports(const std::string& script) {
    int n = 0;
    size_t at = 0;
    while ((at = script.find('\n', at)) != std::string::npos) {
        size_t start = script.rfind('\n', at - 1);
        start = start == std::string::npos ? 0 : start + 1;
        if (script.compare(start, 4, "pen ") == 0 || script.compare(start, 4, "away") == 0) ++n;
        ++at;
    }
    return n;
}

// The script cut just before its report number k + 1 (from 1): the first k reports.
std::string first_reports(const std::string& script, int k) {
    std::string out;
    std::istringstream in(script);
    std::string line;
    int seen = 0;
    while (std::getline(in, line)) {
        bool report = line.rfind("pen ", 0) == 0 || line.rfind("away", 0) == 0;
        if (report && seen++ == k) break;
        out += line + "\n";
    }
    return out;
}

struct Frames : FrameSink {
    std::vector<std::string> pictures;
    int frame(const uint8_t* picture, std::string&) override {
        pictures.emplace_back(reinterpret_cast<const char*>(picture), picture_size);
        return 0;
    }
};

std::vector<uint8_t> white_pages() {
    std::vector<uint8_t> pages(524288, 0);
    std::memset(pages.data(), 255, picture_size);
    std::memset(pages.data() + 262144, 255, picture_size);
    return pages;
}

Frames replay_frames(const std::string& path, const FrameClock& clock, bool by_reports) {
    reset_all_state();
    RecordingFacts facts;
    std::string error;
    EXPECT_EQ(read_recording_facts(path, facts, error), 0) << error;
    if (by_reports) facts.timed = false, facts.end = facts.reports;
    Frames frames;
    EXPECT_EQ(replay_recording(path, facts, white_pages(), clock, frames, error), 0) << error;
    return frames;
}

// Page 0 of the program's ordinary replay of a script, as it leaves it.
std::string replayed_picture(const TempDir& dir, const std::string& script,
                             const std::string& name) {
    std::ofstream(dir / (name + ".pen")) << script;
    Outcome o =
        run_program(SHADINK_BIN,
                    {"--display=none", "--vram=" + (dir / (name + ".vram")),
                     "--settings-dir=" + (dir / name), "--pen-script=" + (dir / (name + ".pen"))},
                    dir);
    EXPECT_EQ(o.status, 100) << o.err;
    return read_whole_file(dir / (name + ".vram")).substr(0, picture_size);
}

TEST(Timelapse, EachFrameIsThePictureTheReplayLeavesAfterAsManyReports) {
    TempDir dir;
    const std::string script = session();
    std::ofstream(dir / "rec.pen") << script;
    const int reports = count_reports(script);
    Frames frames = replay_frames(dir / "rec.pen", frame_clock_paced(1, 1, reports, 2), true);
    ASSERT_EQ(frames.pictures.size(), size_t(reports + 1 + 2));
    EXPECT_TRUE(frames.pictures[0] == std::string(picture_size, '\xFF')) << "not white paper";
    EXPECT_TRUE(frames.pictures[4] != frames.pictures[2]) << "the first stroke painted nothing";
    // Before, in and after each stroke, under the panel, with INS held, and the end.
    for (int k : {0, 1, 3, 6, 10, 12, 16, 20, 21, 24, reports}) {
        SCOPED_TRACE("after " + std::to_string(k) + " reports");
        EXPECT_TRUE(frames.pictures[size_t(k)] ==
                    replayed_picture(dir, first_reports(script, k), "cut" + std::to_string(k)));
    }
    EXPECT_TRUE(frames.pictures[size_t(reports) + 1] == frames.pictures[size_t(reports)]);
    EXPECT_TRUE(frames.pictures[size_t(reports) + 2] == frames.pictures[size_t(reports)]);
}

// The 93-byte settings file of the built-in settings with another tool, size
// and edge, and the panel moved.
std::string settings_file(uint8_t tool, uint8_t size, uint8_t soft) {
    std::string f(93, '\0');
    const char banner[] = "Shadink rel.2\x83\xbf"
                          "1";
    f.replace(0, 16, banner, 16);
    f.replace(17, 6, "NR94\n\0", 6);
    const uint8_t fields[] = {tool, 3,    0,    0,    1,   1,  1,   1,   size, size,
                              size, soft, soft, soft, 255, 0,  255, 0,   255,  0,
                              4,    0,    0xFF, 0xFF, 0,   27, 1,   170, 0};
    f.replace(64, sizeof fields, reinterpret_cast<const char*>(fields), sizeof fields);
    return f;
}

// A run recorded with arguments and a settings file of its own: the recording
// says what it began with, and the time-lapse of it ends on the run's own
// picture with nothing else at hand; without those lines it is a replay on
// the built-in settings.
TEST(Timelapse, ARecordingCarriesTheArgumentsSettingsAndTimesOfItsRun) {
    TempDir dir;
    std::filesystem::create_directories(dir / "s");
    const std::string prm = settings_file(1, 7, 1);
    std::ofstream(dir / "s/SHADINK.PRM", std::ios::binary) << prm;
    std::string script = "model ud\n" + pen(100, 100, -60, 0);
    for (int i = 0; i < 12; ++i) script += "wait 9\n" + pen(100 + 15 * i, 120 + 4 * i, 5 * i, 1);
    script += pen(280, 170, -60, 0) + "wait 250\n" + pen(300, 300, -60, 0) + pen(300, 300, 50, 1) +
              "wait 30\n" + pen(400, 320, 60, 1) + pen(400, 320, -60, 0) + "away\n";
    std::ofstream(dir / "in.pen") << script;
    Outcome o = run_program(SHADINK_BIN,
                            {"--display=none", "--vram=" + (dir / "g.vram"),
                             "--settings-dir=" + (dir / "s"), "--pen-script=" + (dir / "in.pen"),
                             "--record=" + (dir / "rec.pen"), "30", "0", "/SEPA"},
                            dir);
    ASSERT_EQ(o.status, 100) << o.err;
    const std::string painted = read_whole_file(dir / "g.vram").substr(0, picture_size);
    const std::string recorded = read_whole_file(dir / "rec.pen");
    std::string settings_line = "settings";
    for (char c : prm) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", uint8_t(c));
        settings_line += hex;
    }
    EXPECT_EQ(
        recorded.find("# recorded by shadink\nmodel ud\nargs 30 0 /SEPA\n" + settings_line + "\n"),
        0u)
        << recorded;
    int64_t waited = 0;
    std::istringstream lines(recorded);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("wait ", 0) == 0) waited += std::stoll(line.substr(5));
    EXPECT_EQ(waited, 12 * 9 + 250 + 30) << "the recording keeps the script's own time";

    RecordingFacts facts;
    std::string error;
    ASSERT_EQ(read_recording_facts(dir / "rec.pen", facts, error), 0) << error;
    EXPECT_EQ(facts.args, (std::vector<std::string>{"30", "0", "/SEPA"}));
    EXPECT_EQ(std::string(facts.settings.begin(), facts.settings.end()), prm);
    EXPECT_TRUE(facts.timed);
    Frames frames = replay_frames(dir / "rec.pen", frame_clock_paced(1, 1, facts.reports, 0), true);
    ASSERT_FALSE(frames.pictures.empty());
    EXPECT_TRUE(frames.pictures.back() == painted) << "the time-lapse ends elsewhere than the run";

    // The same reports without what the run began with: the built-in settings.
    std::string bare;
    std::istringstream again(recorded);
    for (std::string line; std::getline(again, line);)
        if (line.rfind("args", 0) != 0 && line.rfind("settings", 0) != 0) bare += line + "\n";
    std::ofstream(dir / "bare.pen") << bare;
    Frames plain = replay_frames(dir / "bare.pen", frame_clock_paced(1, 1, facts.reports, 0), true);
    ASSERT_FALSE(plain.pictures.empty());
    EXPECT_TRUE(plain.pictures.back() != painted);
    EXPECT_TRUE(plain.pictures.back() == replayed_picture(dir, bare, "bare"));
}

// Where the recording kept its times, frame j is the picture after every
// report up to j / 30 s; fitted to a length, the first frame is the start
// and the last ones the end.
TEST(Timelapse, FramesFollowTheRecordedTimesOrTheLengthAsked) {
    TempDir dir;
    std::string script = "model ud\n" + pen(100, 100, -60, 0) + pen(100, 100, 30, 1) + "wait 50\n" +
                         pen(200, 100, 40, 1) + "wait 10\n" + pen(300, 100, 50, 1) + "wait 100\n" +
                         pen(300, 150, 60, 1) + pen(300, 150, -60, 0);
    std::ofstream(dir / "rec.pen") << script;
    Frames by_report = replay_frames(dir / "rec.pen", frame_clock_paced(1, 1, 6, 0), true);
    ASSERT_EQ(by_report.pictures.size(), 7u);
    for (int k = 2; k <= 5; ++k)
        EXPECT_TRUE(by_report.pictures[k] != by_report.pictures[k - 1]) << "report " << k;

    struct Case {
        const char* name;
        FrameClock clock;
        std::vector<int> reports; // the reports each frame shows
    } cases[] = {
        // Reports at 0, 0, 50, 60, 160, 160 ms; frames every 33.3 ms.
        {"paced", frame_clock_paced(1000, 30, 160, 1), {2, 2, 4, 4, 4, 6, 6}},
        // Six frames over 160 ms, one of them the end held: 0, 40, ..., 160 ms.
        {"fitted", frame_clock_fitted(160, 6, 1), {2, 2, 4, 4, 6, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frames timed = replay_frames(dir / "rec.pen", c.clock, false);
        ASSERT_EQ(timed.pictures.size(), c.reports.size());
        for (size_t j = 0; j < c.reports.size(); ++j) {
            int k = c.reports[j];
            EXPECT_TRUE(timed.pictures[j] == by_report.pictures[size_t(k)])
                << "frame " << j << " should show " << k << " reports";
        }
    }
}

// Every frame of a film, decoded, as 640 x 400 levels (each pixel of a
// scale x scale block checked to be the same gray).
std::vector<std::string> decode_film(const std::string& path, int scale, std::string& trouble) {
    std::vector<std::string> out;
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) {
        trouble = "cannot open";
        return out;
    }
    avformat_find_stream_info(in, nullptr);
    AVStream* st = in->streams[0];
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(c, st->codecpar);
    avcodec_open2(c, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    auto take = [&] {
        while (avcodec_receive_frame(c, f) == 0) {
            std::string levels(picture_size, '\0');
            for (int y = 0; y < 400 * scale; ++y)
                for (int x = 0; x < 640 * scale; ++x) {
                    const uint8_t* p = f->data[0] + y * f->linesize[0];
                    uint8_t level;
                    if (f->format == AV_PIX_FMT_GRAY8) {
                        level = p[x];
                    } else if (f->format == AV_PIX_FMT_PAL8) {
                        uint32_t rgb = reinterpret_cast<const uint32_t*>(f->data[1])[p[x]];
                        level = uint8_t(rgb);
                        if (((rgb >> 8) & 0xFF) != level || ((rgb >> 16) & 0xFF) != level)
                            trouble = "a colour that is no gray";
                    } else if (f->format == AV_PIX_FMT_BGRA || f->format == AV_PIX_FMT_RGBA) {
                        level = p[4 * x];
                        if (p[4 * x + 1] != level || p[4 * x + 2] != level) trouble = "not gray";
                    } else {
                        trouble = std::string("pixel format ") +
                                  av_get_pix_fmt_name(AVPixelFormat(f->format));
                        return;
                    }
                    char& at = levels[size_t(y / scale) * 640 + size_t(x / scale)];
                    if (y % scale == 0 && x % scale == 0)
                        at = char(level);
                    else if (uint8_t(at) != level)
                        trouble = "a scaled pixel that is not one level";
                }
            out.push_back(levels);
        }
    };
    while (av_read_frame(in, packet) >= 0) {
        avcodec_send_packet(c, packet);
        av_packet_unref(packet);
        take();
    }
    avcodec_send_packet(c, nullptr);
    take();
    av_frame_free(&f);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    avformat_close_input(&in);
    return out;
}

// GIF and animated PNG keep every level: decoded, the film is its frames.
TEST(Timelapse, LosslessFilmsDecodeToTheirFrames) {
    TempDir dir;
    const std::string script = session();
    std::ofstream(dir / "rec.pen") << script;
    const int reports = count_reports(script);
    Frames frames = replay_frames(dir / "rec.pen", frame_clock_paced(1, 1, reports, 0), true);
    for (const char* name : {"film.gif", "film.png"}) {
        SCOPED_TRACE(name);
        reset_all_state();
        Outcome o = run_program(
            SHADINK_VRAM_BIN,
            {"timelapse", "--from=" + (dir / "rec.pen"), "--every=1", "--length=2", dir / name},
            dir);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        std::string trouble;
        std::vector<std::string> decoded = decode_film(dir / name, 2, trouble);
        EXPECT_EQ(trouble, "");
        // 60 frames, the last 15 the end; a GIF drops a frame that repeats
        // the one before into that one's time, so only changes are compared.
        ASSERT_GE(decoded.size(), 2u);
        EXPECT_TRUE(decoded.front() == frames.pictures.front());
        EXPECT_TRUE(decoded.back() == frames.pictures.back());
        for (const std::string& picture : decoded)
            EXPECT_TRUE(std::find(frames.pictures.begin(), frames.pictures.end(), picture) !=
                        frames.pictures.end())
                << "a decoded frame that the replay never showed";
    }
}

// The names in a folder, but the given ones.
std::vector<std::string> other_files(const TempDir& dir, std::vector<std::string> given) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        std::string name = entry.path().filename().string();
        if (std::find(given.begin(), given.end(), name) == given.end()) found.push_back(name);
    }
    return found;
}

TEST(Timelapse, RefusalsSayWhyWithAStatusAndLeaveNothingBehind) {
    TempDir dir;
    std::ofstream(dir / "rec.pen") << session();
    std::ofstream(dir / "bad.pen") << "model ud\npen 1 2\n";
    std::ofstream(dir / "old.mp4") << "an older film";
    std::ofstream(dir / "old.gif") << "an older film";
    std::ofstream(dir / "notes.txt") << "not a picture";
    std::string noise(524288, '\0');
    uint32_t seed = 12345;
    for (char& level : noise) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        level = char(seed >> 24);
    }
    std::ofstream(dir / "noise.vram", std::ios::binary) << noise;
    const std::vector<std::string> given = {"rec.pen", "bad.pen",   "old.mp4",
                                            "old.gif", "notes.txt", "noise.vram",
                                            ".out",    ".err",      ".home"};
    const std::string vram = SHADINK_VRAM_BIN;
    struct Case {
        std::string command;
        int status;
        std::string says;
    } cases[] = {
        {vram + " timelapse --from=" + (dir / "none.pen") + " " + (dir / "old.mp4"), 69,
         "none.pen: No such file or directory"},
        {vram + " timelapse --from=" + (dir / "bad.pen") + " " + (dir / "old.mp4"), 64,
         "bad.pen:2:"},
        {vram + " timelapse --from=" + dir.path.string() + " " + (dir / "old.mp4"), 69,
         "not a file"},
        {vram + " timelapse --from=" + (dir / "rec.pen") + " " + (dir / "no/film.mp4"), 73,
         "no/film.mp4: No such file or directory"},
        {vram + " timelapse --from=" + (dir / "rec.pen") + " " + (dir / "film.avi"), 64,
         "film.avi: which film?"},
        {vram + " timelapse --vram=" + (dir / "none.vram") + " " + (dir / "old.mp4"), 69,
         "none.vram: no such file"},
        {vram + " timelapse --vram=" + (dir / "noise.vram") + " " + (dir / "old.mp4"), 69,
         "noise.vram.history: No such file or directory (no history kept)"},
        {vram + " timelapse --every=2 " + (dir / "old.mp4"), 64, "are for a recording"},
        {vram + " timelapse --from=" + (dir / "rec.pen") + " --start=" + (dir / "notes.txt") + " " +
             (dir / "old.mp4"),
         69, "notes.txt: "},
        {vram + " timelapse --from=" + (dir / "rec.pen") + " --scale=9 " + (dir / "old.mp4"), 64,
         "--scale=9: 1..8"},
        // A disk that fills up as the film is written: the older film stays.
        {"ulimit -f 600; exec " + vram + " timelapse --from=" + (dir / "rec.pen") +
             " --start=" + (dir / "noise.vram") + " " + (dir / "old.gif"),
         74, "old.gif: File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Outcome o = run_program("/bin/bash", {"-c", c.command}, dir);
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(o.err.rfind("shadink-vram: ", 0), 0u) << o.err;
        EXPECT_EQ(read_whole_file(dir / "old.mp4"), "an older film");
        EXPECT_EQ(read_whole_file(dir / "old.gif"), "an older film");
        EXPECT_EQ(other_files(dir, given), std::vector<std::string>{});
    }
}

// The replay starts from the picture given: a graphics memory file as it is,
// or a PNG put into page 0 as import puts it (the rest white paper).
TEST(Timelapse, TheFilmStartsFromTheGraphicsMemoryOrPictureGiven) {
    TempDir dir;
    std::ofstream(dir / "rec.pen") << session();
    std::string pages(524288, '\0');
    uint32_t seed = 99;
    for (size_t i = 0; i < 262144; ++i) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        pages[i] = char(seed >> 24);
    }
    std::ofstream(dir / "start.vram", std::ios::binary) << pages;
    Outcome o = run_program(SHADINK_VRAM_BIN,
                            {"export", "--vram=" + (dir / "start.vram"), dir / "start.png"}, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* start : {"start.vram", "start.png"}) {
        SCOPED_TRACE(start);
        o = run_program(SHADINK_VRAM_BIN,
                        {"timelapse", "--from=" + (dir / "rec.pen"), "--start=" + (dir / start),
                         "--every=1", "--scale=1", dir / "film.png"},
                        dir);
        ASSERT_EQ(o.status, 0) << o.err;
        std::string trouble;
        std::vector<std::string> decoded = decode_film(dir / "film.png", 1, trouble);
        EXPECT_EQ(trouble, "");
        ASSERT_GT(decoded.size(), 2u);
        EXPECT_TRUE(decoded[0] == pages.substr(0, picture_size)) << "not the start picture";
        EXPECT_TRUE(decoded.back() != decoded[0]) << "the strokes painted nothing";
    }
}

// A stop signal while the film is made gives it up: status 130, one line,
// nothing of it left and an older film as it was.
TEST(Timelapse, AStopSignalLeavesNoFilm) {
    TempDir dir;
    std::string script = "model ud\n";
    for (int k = 0; k < 400; ++k) {
        script += pen(20 + k, 30, -60, 0);
        for (int i = 0; i < 40; ++i) script += pen(20 + k, 30 + 8 * i, 20 + i, 1) + "wait 10\n";
        script += pen(20 + k, 350, -60, 0);
    }
    std::ofstream(dir / "rec.pen") << script;
    std::ofstream(dir / "old.webm") << "an older film";
    for (int stop_signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(stop_signal);
        Background run(SHADINK_VRAM_BIN,
                       {"timelapse", "--from=" + (dir / "rec.pen"), "--scale=4", dir / "old.webm"},
                       dir, clean_environment(dir));
        // Once the film is under way beside its name.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (other_files(dir, {"rec.pen", "old.webm", ".out", ".err"}).empty() &&
               std::chrono::steady_clock::now() < deadline)
            poll(nullptr, 0, 10);
        poll(nullptr, 0, 200);
        kill(run.pid, stop_signal);
        EXPECT_EQ(run.wait_for_end(60), 130);
        EXPECT_EQ(read_whole_file(dir / ".err"),
                  "shadink-vram: stopped by a signal; no film is left\n");
        EXPECT_EQ(read_whole_file(dir / "old.webm"), "an older film");
        EXPECT_EQ(other_files(dir, {"rec.pen", "old.webm", ".out", ".err"}),
                  std::vector<std::string>{});
    }
}

// The monitor's tall pixels are the films' pixel aspect; GIF and PNG say they
// cannot carry one. (WebM keeps a display width in whole pixels: 1067 for 1280.)
TEST(Timelapse, TallPixelsAreTheFilmsAspect) {
    TempDir dir;
    std::ofstream(dir / "rec.pen") << session();
    struct Case {
        const char* name;
        AVRational aspect;
        const char* says;
    } cases[] = {
        {"film.mp4", {5, 6}, ""},
        {"film.webm", {5, 6}, ""},
        {"film.gif",
         {0, 1},
         "shadink-vram: GIF cannot carry a pixel aspect: the pixels stay square\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run_program(SHADINK_VRAM_BIN,
                                {"timelapse", "--from=" + (dir / "rec.pen"), "--aspect=4:3",
                                 "--length=1", dir / c.name},
                                dir);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, c.says);
        EXPECT_EQ(o.out, "");
        AVFormatContext* in = nullptr;
        ASSERT_EQ(avformat_open_input(&in, (dir / c.name).c_str(), nullptr, nullptr), 0);
        avformat_find_stream_info(in, nullptr);
        AVCodecParameters* p = in->streams[0]->codecpar;
        EXPECT_EQ(p->width, 1280);
        EXPECT_EQ(p->height, 800);
        AVRational sar = av_guess_sample_aspect_ratio(in, in->streams[0], nullptr);
        if (c.aspect.num == 0) {
            EXPECT_TRUE(sar.num == 0 || sar.num == sar.den) << sar.num << ":" << sar.den;
        } else {
            EXPECT_NEAR(av_q2d(sar), av_q2d(c.aspect), 0.001) << sar.num << ":" << sar.den;
        }
        avformat_close_input(&in);
    }
}

// A kept history made by the core's own history: steps of squares painted on
// either page, the last of them undone; the picture each step left.
struct MadeHistory {
    HistoryFilm film;
    std::vector<std::string> pictures; // page 0 at the start and after each step
};

MadeHistory make_history(int steps) {
    reset_all_state();
    MadeHistory made;
    made.film.store.assign(history_store_bytes(1 << 20), 0);
    attach_history_store(made.film.store.data(), made.film.store.size());
    history_begin();
    auto page0 = [] {
        return std::string(reinterpret_cast<const char*>(frame_buffer.pages[0]), picture_size);
    };
    made.pictures.push_back(page0());
    for (int k = 0; k < steps; ++k) {
        select_access_page(uint8_t(k % 3 == 2)); // some steps change the hidden page only
        for (int16_t y = 0; y < 30 + 10 * k; ++y)
            for (int16_t x = 0; x < 40; ++x)
                put_pixel(int16_t(20 + 25 * k + x), int16_t(10 + 7 * k + y), uint8_t(16 * k));
        select_access_page(0);
        EXPECT_TRUE(history_take_step());
        made.pictures.push_back(page0());
    }
    EXPECT_TRUE(history_undo()); // the last step is not in the picture
    made.pictures.pop_back();
    made.film.pages.assign(frame_buffer.pages[0], frame_buffer.pages[0] + page_bytes);
    made.film.pages.insert(made.film.pages.end(), frame_buffer.pages[1],
                           frame_buffer.pages[1] + page_bytes);
    attach_history_store(nullptr, 0);
    return made;
}

// A frame for each step in the picture, from before the oldest to the picture
// as it is, held; a picture changed since the last rest is one more; a
// length asked fits the steps into it.
TEST(Timelapse, HistoryFramesAreThePictureAfterEachStep) {
    MadeHistory made = make_history(6);
    ASSERT_EQ(history_moments(made.film), 5);
    std::string error;
    Frames frames;
    ASSERT_EQ(film_history(made.film, frame_clock_paced(1, 1, 5, 3), frames, error), 0) << error;
    ASSERT_EQ(frames.pictures.size(), 6u + 3u);
    for (size_t k = 0; k < frames.pictures.size(); ++k)
        EXPECT_TRUE(frames.pictures[k] == made.pictures[std::min<size_t>(k, 5)]) << "frame " << k;

    Frames fitted;
    ASSERT_EQ(film_history(made.film, frame_clock_fitted(5, 4, 1), fitted, error), 0) << error;
    ASSERT_EQ(fitted.pictures.size(), 4u);
    // Three frames over five steps: 0, 2.5 and 5 steps.
    EXPECT_TRUE(fitted.pictures[0] == made.pictures[0]);
    EXPECT_TRUE(fitted.pictures[1] == made.pictures[2]);
    EXPECT_TRUE(fitted.pictures[2] == made.pictures[5]);
    EXPECT_TRUE(fitted.pictures[3] == made.pictures[5]);

    // The picture moved on after the history's last rest (an import).
    std::memset(made.film.pages.data() + 1000, 7, 100);
    ASSERT_EQ(history_moments(made.film), 6);
    Frames moved;
    ASSERT_EQ(film_history(made.film, frame_clock_paced(1, 1, 6, 0), moved, error), 0) << error;
    ASSERT_EQ(moved.pictures.size(), 7u);
    EXPECT_TRUE(moved.pictures[5] == made.pictures[5]);
    EXPECT_TRUE(moved.pictures[6] ==
                std::string(reinterpret_cast<const char*>(made.film.pages.data()), picture_size));

    // A store that is not whole is refused.
    made.film.store[8] ^= 1;
    made.film.store[8 + 64] ^= 1;
    EXPECT_EQ(history_moments(made.film), -1);
    EXPECT_EQ(film_history(made.film, frame_clock_paced(1, 1, 6, 0), moved, error), 69);
}

// shadink-vram timelapse with no recording films the history kept beside
// the graphics memory file.
TEST(Timelapse, HistoryBesideTheGraphicsMemoryIsFilmed) {
    TempDir dir;
    MadeHistory made = make_history(4);
    std::ofstream(dir / "g.vram", std::ios::binary)
        .write(reinterpret_cast<const char*>(made.film.pages.data()),
               std::streamsize(made.film.pages.size()));
    std::ofstream(dir / "g.vram.history", std::ios::binary)
        .write(reinterpret_cast<const char*>(made.film.store.data()),
               std::streamsize(made.film.store.size()));
    Outcome o = run_program(
        SHADINK_VRAM_BIN,
        {"timelapse", "--vram=" + (dir / "g.vram"), "--scale=1", dir / "film.png"}, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    std::string trouble;
    std::vector<std::string> decoded = decode_film(dir / "film.png", 1, trouble);
    EXPECT_EQ(trouble, "");
    ASSERT_EQ(decoded.size(), 4u + 90u) << "a frame a step in the picture, and three seconds held";
    for (size_t k = 0; k < 4; ++k) EXPECT_TRUE(decoded[k] == made.pictures[k]) << "frame " << k;
    EXPECT_TRUE(decoded.back() == made.pictures[3]);
}

// The program's own history file: a session of strokes with the last one
// undone films as the pictures after each stroke still in it, then the
// picture the file holds.
TEST(Timelapse, TheProgramsKeptHistoryFilmsItsStrokesUpToTheUndo) {
    TempDir dir;
    auto strokes = [](int count) {
        std::string s = "model ud\n";
        for (int k = 0; k < count; ++k) {
            const int y = 60 + 70 * k;
            for (int h = 0; h < 4; ++h) s += pen(50, y, -60, 0);
            for (int i = 0; i < 30; ++i) s += pen(50 + 15 * i, y + (i % 7) * 3, 40, 1);
            for (int h = 0; h < 4; ++h) s += pen(500, y, -60, 0);
        }
        return s;
    };
    std::string session = strokes(4) + "undo\n";
    for (int h = 0; h < 4; ++h) session += pen(600, 390, -60, 0);
    session += "away\n";
    std::ofstream(dir / "s.pen") << session;
    Outcome o = run_program(SHADINK_BIN,
                            {"--display=none", "--vram=" + (dir / "g.vram"),
                             "--settings-dir=" + (dir / "s"), "--pen-script=" + (dir / "s.pen")},
                            dir);
    ASSERT_EQ(o.status, 100) << o.err;
    o = run_program(SHADINK_VRAM_BIN,
                    {"timelapse", "--vram=" + (dir / "g.vram"), "--scale=1", dir / "film.png"},
                    dir);
    ASSERT_EQ(o.status, 0) << o.err;
    std::string trouble;
    std::vector<std::string> decoded = decode_film(dir / "film.png", 1, trouble);
    EXPECT_EQ(trouble, "");
    ASSERT_EQ(decoded.size(), 4u + 90u) << "the start, three strokes, the end held";
    for (int k = 0; k <= 3; ++k) {
        std::string cut = strokes(k) + "away\n";
        EXPECT_TRUE(decoded[size_t(k)] == replayed_picture(dir, cut, "cut" + std::to_string(k)))
            << "frame " << k << " is not the picture after " << k << " strokes";
    }
    EXPECT_TRUE(decoded.back() == read_whole_file(dir / "g.vram").substr(0, picture_size));
}

} // namespace
