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
ReplayFrames* replay;

void watch_item(const PenItem& item) {
    if (replay) replay->item(item);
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
    // Undo lines replay as in the session; the history needs no file.
    options.history_in_memory = true;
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

    ReplayFrames run(clock, facts.timed, sink);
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
            run.finish();
            linux_host_stop();
        }
    }
    tablet_host_watch_script(nullptr);
    replay = nullptr;
    if (run.status()) {
        error = run.error();
        return run.status();
    }
    if (status != 0 && status != 100) {
        error = path + ": the replay ended with status " + std::to_string(status);
        return status;
    }
    return 0;
}
