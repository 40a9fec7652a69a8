// shadink-vram: pictures in and out of the graphics memory file.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "linux/graphics_memory.h"
#include "linux/history_file.h"
#include "linux/host_paths.h"
#include "linux/png_io.h"
#include "screen/frame_buffer.h"
#include "shared/safe_text.h"
#include "timelapse/timelapse.h"

namespace {

// Parses one command line and then moves a page between the graphics memory file and a gray PNG,
// reports or clears the undo history, or films a timelapse. read_arguments fills a single Request,
// which the command functions then work from. A timelapse leaves main early, because it gathers
// its own start pages or history before make_timelapse runs. The other commands share one graphics
// memory file that main opens and closes around them. Import decodes its PNG before that file is
// opened, so a bad picture ends the run first. Failures go through fail, whose status travels back
// up as the exit status.
const char usage_text[] =
    "Usage: shadink-vram export [--page N] [--vram FILE] OUT.png\n"
    "       shadink-vram import [--page N] [--vram FILE] IN.png\n"
    "       shadink-vram history [--clear] [--vram FILE]\n"
    "       shadink-vram timelapse --from=REC.pen [--start=FILE] [--length=SECONDS]\n"
    "                    [--every=N] [--scale=N] [--aspect=1:1|4:3] OUT\n"
    "       shadink-vram timelapse [--vram FILE] [--length=SECONDS] [--scale=N]\n"
    "                    [--aspect=1:1|4:3] OUT\n"
    "Writes a page of Shadink's graphics memory as an 8-bit gray PNG (the levels\n"
    "themselves), or puts a PNG into a page: colour becomes gray, a picture larger\n"
    "than 640 x 400 is scaled down to fit, the rest of the page is white paper.\n"
    "  --page N     0 the shown picture (default), 1 the second picture\n"
    "  --vram FILE  the graphics memory file\n"
    "               (default $XDG_DATA_HOME/shadink/graphics.vram)\n"
    "history says how many undo steps the picture's history (FILE.history) holds\n"
    "and in what room; with --clear it forgets them all.\n"
    "timelapse replays a recording (shadink --record) without a display and films\n"
    "it, or without --from films the picture's kept history (FILE.history beside\n"
    "the graphics memory), a frame a step; 30 frames a second, the end held 3 s.\n"
    "OUT's ending gives the format: .mp4 (H.264), .webm (VP9), .gif or .png\n"
    "(animated PNG; both keep every level exactly).\n"
    "  --start=FILE      start from a graphics memory file, or a PNG put into\n"
    "                    page 0 (default: white paper on both pages)\n"
    "  --length=SECONDS  fit the session to this length (the end held 3 s)\n"
    "  --every=N         a frame every N pen reports (default: the recording's\n"
    "                    own pace where it kept its times, else every report)\n"
    "  --scale=N         each level N x N pixels (default 2: 1280 x 800)\n"
    "  --aspect=4:3      the monitor's tall pixels, as the film's pixel aspect\n"
    "                    (MP4 and WebM; GIF and PNG keep square pixels)\n";

enum class Command : uint8_t { export_page, import_page, timelapse, history };

// Filled by read_arguments and then handed to whichever command runs. The initial values are the
// defaults for options left out, so an empty string here means "not given".
struct Request {
    Command command = Command::export_page;
    int page = 0;
    // Stays empty for a timelapse from a recording; in the other accepted requests read_arguments
    // puts the default path here if none was given.
    std::string vram;
    // The one argument that is not an option: the PNG to write for export, the PNG to read for
    // import, the film to write for timelapse. History refuses it.
    std::string picture;
    bool clear = false; // history: forget the steps
    std::string start;  // timelapse: where the replay starts
    TimelapseRequest film;
};

// Hands the status straight back so that a caller can print and leave in one return statement.
// Callers pass 64 when the arguments are at fault and 69 when a file, or the missing default path,
// stops the work.
int fail(int status, const std::string& line) {
    // Names come from the user: shown short, with nothing a terminal acts on.
    std::fprintf(stderr, "shadink-vram: %s\n", safe_excerpt(line, 400).c_str());
    return status;
}

// A whole number lowest..highest, or false.
bool whole_number(const std::string& text, int64_t lowest, int64_t highest, int64_t& value) {
    // Nine digits at most keeps the sum far inside int64_t, so the loop needs no overflow check.
    // Signs, spaces and an empty text are refused, while leading zeros pass: "007" gives 7.
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        // Shifts the digits so far one decimal place and adds the next: "125" runs through 1, 12
        // and 125. The range is checked only after the last digit, so value may have been changed
        // even when the answer is false.
        value = value * 10 + (c - '0');
    }
    return value >= lowest && value <= highest;
}

// A timelapse option and its value: 0, or the status with the line out.
int timelapse_option(const std::string& name, const std::string& value, Request& r) {
    int64_t n = 0;
    TimelapseRequest& f = r.film;
    if (name == "--from") {
        f.from = value;
    } else if (name == "--start") {
        r.start = value;
    } else if (name == "--length") {
        if (!whole_number(value, 1, 86400, n))
            return fail(64, "--length=" + value + ": 1..86400 seconds");
        f.length = n;
    } else if (name == "--every") {
        if (!whole_number(value, 1, 100000000, n))
            return fail(64, "--every=" + value + ": 1 or more reports");
        f.every = n;
    } else if (name == "--scale") {
        if (!whole_number(value, 1, 8, n)) return fail(64, "--scale=" + value + ": 1..8");
        f.scale = int(n);
    } else if (value == "4:3" || value == "1:1") {
        f.tall_pixels = value == "4:3";
    } else {
        return fail(64, "--aspect=" + value + ": 1:1 or 4:3");
    }
    return 0;
}

// Decides which names read_arguments passes on to timelapse_option, so the two lists have to stay
// in step.
bool is_timelapse_option(const std::string& name) {
    for (const char* known : {"--from", "--start", "--length", "--every", "--scale", "--aspect"})
        if (name == known) return true;
    return false;
}
// 0, or the status to end with (the message is out).
int read_arguments(int argc, char** argv, Request& r) {
    // Help is recognised only as the first argument. The negative return sets it apart from 0,
    // which means carry on, and main turns it into a successful exit.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(usage_text, stdout);
        return -1;
    }
    if (argc < 2)
        return fail(64, "export, import, history or timelapse? (see shadink-vram --help)");
    std::string command = argv[1];
    if (command == "export") {
        r.command = Command::export_page;
    } else if (command == "import") {
        r.command = Command::import_page;
    } else if (command == "timelapse") {
        r.command = Command::timelapse;
    } else if (command == "history") {
        r.command = Command::history;
    } else {
        return fail(64, command + ": unknown command (see shadink-vram --help)");
    }
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        std::string name = arg, value;
        bool has_value = false;
        size_t eq = arg.find('=');
        // Splits at the first equals sign, so "--vram=a=b" gives the name --vram and the value
        // "a=b". An argument without the leading dashes is not split, which lets a picture's name
        // contain an equals sign.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        // The command has to be known before the options are read, since it decides which of them
        // exist: --scale is an unknown option for export, and --page is one for timelapse.
        const bool film_option = r.command == Command::timelapse && is_timelapse_option(name);
        if (film_option || (r.command != Command::timelapse && name == "--page") ||
            name == "--vram") {
            if (!has_value) {
                if (i + 1 >= argc) return fail(64, name + ": needs a value");
                // The value is the next argument, whatever it looks like, and moving i on keeps
                // the loop from reading it again as an option or a picture. An option given twice
                // keeps its last value.
                value = argv[++i];
            }
            if (film_option) {
                if (value.empty()) return fail(64, name + ": needs a value");
                if (int status = timelapse_option(name, value, r)) return status;
            } else if (name == "--vram") {
                if (value.empty()) return fail(64, "--vram: needs a value");
                r.vram = value;
            } else if (value == "0" || value == "1") {
                r.page = value[0] - '0';
            } else {
                return fail(64, "--page=" + value + ": must be 0 or 1");
            }
        } else if (r.command == Command::history && arg == "--clear") {
            r.clear = true;
        } else if (arg.rfind("--", 0) == 0) {
            return fail(64, name + ": unknown option (see shadink-vram --help)");
        } else if (r.picture.empty()) {
            r.picture = arg;
        } else {
            return fail(64, arg + ": only one picture at a time");
        }
    }
    if (r.command == Command::timelapse) {
        if (r.picture.empty()) return fail(64, "which film? (see shadink-vram --help)");
        // Copied here because read_start later reuses r.picture for a PNG to start from; the
        // film's output name must not change with it.
        r.film.out = r.picture;
        // A recording brings its own input, so the default graphics memory path is not worked out
        // and a missing HOME does not matter.
        if (!r.film.from.empty()) return 0;
        // An accepted --every is at least 1, so a value above zero shows that the option was
        // given. Both options only make sense when there is a recording to replay.
        if (!r.start.empty() || r.film.every > 0)
            return fail(64, "--start and --every are for a recording: give --from=REC.pen");
    }
    if (r.command == Command::history && !r.picture.empty())
        return fail(64, r.picture + ": history takes no picture");
    // Export and import both need a PNG name. Timelapse has already had its check above, and
    // history works without one.
    if (r.picture.empty() && r.command != Command::timelapse && r.command != Command::history)
        return fail(64, "which PNG file? (see shadink-vram --help)");
    if (r.vram.empty()) {
        std::string base = xdg_data_home();
        if (base.empty()) return fail(69, "--vram: no default without HOME; give --vram FILE");
        r.vram = base + "/shadink/graphics.vram";
    }
    return 0;
}

int export_page(const Request& r, GraphicsMemoryFile& vram) {
    std::string error;
    // The pages lie one after the other, page_bytes apart, so page 1 starts page_bytes into the
    // file's bytes. Only the visible screen_w by screen_h levels at its start are written out.
    const uint8_t* page = vram.bytes + uint32_t(r.page) * page_bytes;
    if (!write_gray_png(r.picture, page, screen_w, screen_h, error)) {
        return fail(69, r.picture + ": " + error);
    }
    return 0;
}

// The picture is read, whole and checked, before the graphics memory is touched.
int read_picture(const Request& r, std::vector<uint8_t>& pixels, int& w, int& h) {
    std::string error;
    // The screen size goes in as the limit, and w and h come back as the size of the picture
    // actually delivered in pixels.
    if (!import_gray_png(r.picture, screen_w, screen_h, pixels, w, h, error))
        return fail(69, r.picture + ": " + error);
    return 0;
}

// The picture at the top left of a page on white paper; the hidden tail is kept.
void place_picture(uint8_t* page, const std::vector<uint8_t>& pixels, int w, int h) {
    // Clears picture_bytes and no more, which is why the rest of a page survives and why
    // import_page can pass a buffer of just that size. The caller must keep w within screen_w and
    // h within screen_h, or the rows would run over the edge.
    std::memset(page, 255, picture_bytes);
    for (int y = 0; y < h; ++y) {
        // Rows are packed w apart in pixels but screen_w apart in the page, so they are copied one
        // by one. With a 320 wide picture on a 640 wide screen, row 1 is read from offset 320 and
        // written at 640.
        std::memcpy(page + size_t(y) * screen_w, pixels.data() + size_t(y) * size_t(w), size_t(w));
    }
}

// The picture into the graphics memory file's page, written ahead.
int import_page(const Request& r, GraphicsMemoryFile& vram, const std::vector<uint8_t>& pixels,
                int w, int h) {
    // The finished page is built in a buffer of its own first, so the file is handed a complete
    // picture with its white border in one call.
    std::vector<uint8_t> levels(picture_bytes);
    place_picture(levels.data(), pixels, w, h);
    std::string reason;
    if (!graphics_memory_put_page(vram, r.vram, r.page, levels.data(), reason))
        return fail(69, overlay_file_path(r.vram) + ": " + reason);
    return 0;
}

// Both pages of a graphics memory file as they are: the picture under what a
// cut-off run left over it.
int read_graphics_memory(const std::string& path, std::vector<uint8_t>& pages) {
    GraphicsMemoryFile vram;
    std::string reason;
    switch (graphics_memory_open(path, vram, reason)) {
    case GraphicsMemoryOpen::opened:
        break;
    case GraphicsMemoryOpen::missing:
        return fail(69, path + ": no such file");
    case GraphicsMemoryOpen::refused:
        return fail(69, path + ": " + reason);
    }
    graphics_memory_put_back_left_overlays(vram, path);
    // Copied out before the close, because the pages must outlive the opened file: the replay
    // works on them afterwards.
    pages.assign(vram.bytes, vram.bytes + graphics_memory_bytes);
    graphics_memory_close(vram);
    return 0;
}

// Both pages the replay starts from: a graphics memory file as it is (the
// picture under what a cut-off run left over it), a PNG put into page 0 as
// import puts it, or white paper.
int read_start(Request& r, std::vector<uint8_t>& pages) {
    // Zeroes everything, then whitens just the visible part of each page, so the bytes behind each
    // picture start as 0 and not as white. This is the whole answer when no --start was given.
    pages.assign(graphics_memory_bytes, 0);
    std::memset(pages.data(), 255, picture_bytes);
    std::memset(pages.data() + page_bytes, 255, picture_bytes);
    if (r.start.empty()) return 0;
    static const uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t head[8] = {};
    FILE* f = std::fopen(r.start.c_str(), "rb");
    if (!f) return fail(69, r.start + ": " + std::strerror(errno));
    size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // The content decides, not the file's ending: a match on all eight signature bytes means PNG.
    // Anything else, including a file shorter than eight bytes, is left to read_graphics_memory to
    // accept or refuse.
    if (got == sizeof head && std::memcmp(head, png_signature, sizeof head) == 0) {
        std::vector<uint8_t> pixels;
        int w = 0, h = 0;
        // read_picture takes its file name from the request, so the start picture is put there for
        // it. A PNG changes page 0 only, and page 1 stays white.
        r.picture = r.start;
        r.page = 0;
        if (int refused = read_picture(r, pixels, w, h)) return refused;
        place_picture(pages.data(), pixels, w, h);
        return 0;
    }
    return read_graphics_memory(r.start, pages);
}

// Without a recording, the history kept beside the graphics memory and the
// picture as it is.
int read_history(Request& r) {
    HistoryFilm& film = r.film.history;
    // The history is read together with the current picture, so the graphics memory file has to
    // open before the history is even looked at.
    if (int status = read_graphics_memory(r.vram, film.pages)) return status;
    r.film.history_path = history_file_path(r.vram);
    std::string reason;
    if (!history_file_read(r.film.history_path, film.store, reason))
        return fail(69, r.film.history_path + ": " + reason +
                            (errno == ENOENT ? " (no history kept)" : ""));
    return 0;
}

int timelapse(Request& r) {
    // A file size limit makes a write fail, so the film half made is taken away.
    std::signal(SIGXFSZ, SIG_IGN);
    if (int status = r.film.from.empty() ? read_history(r) : read_start(r, r.film.pages))
        return status;
    // Progress is asked for only when the error output is a terminal, which keeps it out of logs
    // and pipes.
    r.film.progress = isatty(STDERR_FILENO);
    return make_timelapse(r.film);
}

// How many steps the history holds, or none left after --clear.
int history(const Request& r) {
    const std::string path = history_file_path(r.vram);
    if (r.clear) {
        // The journal first: a history without one is whole by itself.
        const std::string journal = history_journal_path(path);
        // A file that is already gone counts as cleared, so --clear can be repeated. Any other
        // failure stops here with the history file still in place.
        if (unlink(journal.c_str()) != 0 && errno != ENOENT)
            return fail(69, journal + ": " + std::strerror(errno));
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            return fail(69, path + ": " + std::strerror(errno));
        // What a move into another room that was cut off left.
        remove_abandoned_file(path + ".moving");
        std::printf("%s: no steps\n", safe_excerpt(path, 400).c_str());
        return 0;
    }
    if (access(path.c_str(), F_OK) != 0) {
        std::printf("%s: no steps\n", safe_excerpt(path, 400).c_str());
        return 0;
    }
    uint32_t steps = 0, applied = 0;
    uint64_t room = 0;
    std::string reason;
    if (!history_file_count(r.vram, steps, applied, room, reason))
        return fail(69, path + ": " + reason);
    // The program makes rooms of whole megabytes.
    const bool whole_mb = room % (1u << 20) == 0;
    // applied counts the steps now in the picture, which can be undone; the remainder are the ones
    // to redo. With 10 steps and 7 applied it prints 7 to undo and 3 to redo.
    std::printf("%s: %u steps, %u to undo, %u to redo, in a room of %llu %s\n",
                safe_excerpt(path, 400).c_str(), steps, applied, steps - applied,
                (unsigned long long)(whole_mb ? room >> 20 : room >> 10), whole_mb ? "MB" : "KB");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Request r;
    int status = read_arguments(argc, argv, r);
    if (status < 0) return 0;
    if (status) return status;

    // Leaves before the graphics memory is opened below, since read_start and read_history open
    // and close what they need themselves.
    if (r.command == Command::timelapse) return timelapse(r);

    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    const bool import = r.command == Command::import_page;
    if (import) {
        if (int refused = read_picture(r, pixels, w, h)) return refused;
    }
    GraphicsMemoryFile vram;
    std::string reason;
    // Import goes through graphics_memory_create, while export and history treat a missing file as
    // an error, as there would be nothing to read.
    if (import) {
        if (!graphics_memory_create(r.vram, vram, reason)) return fail(69, r.vram + ": " + reason);
    } else {
        switch (graphics_memory_open(r.vram, vram, reason, true)) {
        case GraphicsMemoryOpen::opened:
            break;
        case GraphicsMemoryOpen::missing:
            return fail(69, r.vram + ": no such file");
        case GraphicsMemoryOpen::refused:
            return fail(69, r.vram + ": " + reason);
        }
    }
    // A run that was cut off left the panel and the cursor over the picture
    // (or a whole-screen change half done): the picture as it was is what goes
    // out, or gets replaced.
    if (import) {
        status = import_page(r, vram, pixels, w, h);
    } else if (r.command == Command::history) {
        status = history(r);
    } else {
        graphics_memory_put_back_left_overlays(vram, r.vram);
        status = export_page(r, vram);
    }
    // Reached whether the command succeeded or not, so the file is closed before the command's
    // status becomes the exit status.
    graphics_memory_close(vram);
    return status;
}
