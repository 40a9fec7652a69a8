// The replay runs the program as `shadink --display=none --pen-script=REC`
// would, on a graphics memory file and a settings folder of its own made for
// it (and taken away after), so every frame is a picture that replay paints.
#include "recording_replay.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/startup.h"
#include "linux/host_options.h"
#include "linux/linux_host.h"
#include "linux/tablet_host.h"
#include "platform/bios.h"
#include "screen/frame_buffer.h"
#include "screen/overlays.h"
#include "shared/pen_script.h"

namespace {

bool write_file(const std::string& path, const uint8_t* bytes, size_t count) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes, 1, count, f) == count;
    return std::fclose(f) == 0 && ok;
}

// The replay's own folder: its graphics memory, overlay record and settings.
struct ReplayFolder {
    std::string dir;
    bool make(std::string& error) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/shadink-replay-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (!mkdtemp(name.data())) {
            error = pattern + ": " + std::strerror(errno);
            return false;
        }
        dir = name.data();
        return true;
    }
    std::string operator/(const char* name) const { return dir + "/" + name; }
    ~ReplayFolder() {
        if (dir.empty()) return;
        for (const char* name : {"g.vram", "g.vram.under", "SHADINK.PRM", "SHADINK.$$$"})
            ::unlink((*this / name).c_str());
        ::rmdir(dir.c_str());
    }
};

// The one replay this process runs at a time, as the watcher of its items sees it.
struct Replay {
    FrameClock clock;
    FrameSink* sink = nullptr;
    bool timed = false;
    int64_t reports = 0;
    int64_t waited = 0;
    int status = 0;
    std::string error;
    std::vector<uint8_t> picture = std::vector<uint8_t>(page_bytes);

    void take_frame() {
        if (status) return;
        copy_picture_under_overlays(picture.data());
        status = sink->frame(picture.data(), error);
        // The frames cannot be used: the run ends as if ESC were held.
        if (status) hold_esc_for_polls(1000);
        ++clock.next;
    }
    void before_report() {
        int64_t moment = timed ? waited : reports + 1;
        while (!status && clock.due_before(moment)) take_frame();
        ++reports;
    }
};

Replay* replay;

void watch_item(const PenItem& item) {
    if (!replay) return;
    if (item.kind == PenItemKind::bytes)
        replay->before_report();
    else if (item.kind == PenItemKind::wait)
        replay->waited += item.wait_ms;
}

// The core's console lines (its banner) are not the tool's: they go nowhere
// while the replay runs.
struct QuietStdout {
    int kept = -1;
    QuietStdout() {
        std::fflush(stdout);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) return;
        kept = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (kept < 0) return;
        dup2(kept, STDOUT_FILENO);
        ::close(kept);
    }
};

} // namespace

int read_recording_facts(const std::string& path, RecordingFacts& facts, std::string& error) {
    facts = RecordingFacts{};
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return 69;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a file (a recording is read twice)";
        return 69;
    }
    PenScriptReader reader;
    if (int status = reader.open(path, error)) return status;
    PenItem item;
    int64_t waited = 0, last_moment = 0;
    bool args_seen = false;
    for (;;) {
        PenRead r = reader.next(item);
        if (r == PenRead::end) break;
        if (r != PenRead::item) {
            error = reader.error();
            return reader.error_status() ? reader.error_status() : 64;
        }
        if (item.kind == PenItemKind::bytes) {
            ++facts.reports;
            last_moment = waited;
        } else if (item.kind == PenItemKind::wait) {
            waited += item.wait_ms;
            facts.timed = true;
        } else if (item.kind == PenItemKind::args && !args_seen) {
            args_seen = true;
            std::string arg;
            for (uint8_t b : item.bytes) {
                if (b != 0) {
                    arg.push_back(char(b));
                    continue;
                }
                facts.args.push_back(arg);
                arg.clear();
            }
        } else if (item.kind == PenItemKind::settings && !facts.has_settings) {
            facts.has_settings = true;
            facts.settings = item.bytes;
        }
    }
    facts.end = facts.timed ? last_moment : facts.reports;
    return 0;
}

int replay_recording(const std::string& path, const RecordingFacts& facts,
                     const std::vector<uint8_t>& pages, FrameClock clock, FrameSink& sink,
                     std::string& error) {
    ReplayFolder folder;
    if (!folder.make(error)) return 73;
    if (pages.size() != 2 * page_bytes ||
        !write_file(folder / "g.vram", pages.data(), pages.size()) ||
        (facts.has_settings &&
         !write_file(folder / "SHADINK.PRM", facts.settings.data(), facts.settings.size()))) {
        error = folder.dir + ": " + std::strerror(errno ? errno : EIO);
        return 73;
    }

    HostOptions options;
    options.window = false;
    options.pen_script = path;
    options.vram = folder / "g.vram";
    options.settings_dir = folder.dir;
    std::vector<std::vector<char>> arg_texts;
    for (const std::string& arg : facts.args) {
        arg_texts.emplace_back(arg.begin(), arg.end());
        arg_texts.back().push_back(0);
    }
    std::string own_path = folder / "SHADINK.EXE";
    std::vector<char> own_path_text(own_path.begin(), own_path.end());
    own_path_text.push_back(0);
    std::vector<char*> core_argv = {own_path_text.data()};
    for (auto& text : arg_texts) core_argv.push_back(text.data());
    core_argv.push_back(nullptr);

    Replay run;
    run.clock = clock;
    run.sink = &sink;
    run.timed = facts.timed;
    replay = &run;
    tablet_host_watch_script(watch_item);
    int status;
    {
        QuietStdout quiet;
        status = linux_host_start(options);
        if (status == 0) {
            status = shadink_main(int(core_argv.size() - 1), core_argv.data()) & 0xFF;
            status = linux_host_finish(status);
            // The end of the session: the picture it was left with, the
            // panel and the cursor put away by its own shutdown.
            while (!run.status && run.clock.next < run.clock.total()) run.take_frame();
            linux_host_stop();
        }
    }
    tablet_host_watch_script(nullptr);
    replay = nullptr;
    if (run.status) {
        error = run.error;
        return run.status;
    }
    if (status != 0 && status != 100) {
        error = path + ": the replay ended with status " + std::to_string(status);
        return status;
    }
    return 0;
}
