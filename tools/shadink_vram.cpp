// shadink-vram: pictures in and out of the graphics memory file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "linux/graphics_memory.h"
#include "linux/host_paths.h"
#include "linux/png_io.h"
#include "screen/frame_buffer.h"
#include "shared/safe_text.h"

namespace {

const char usage_text[] =
    "Usage: shadink-vram export [--page N] [--vram FILE] OUT.png\n"
    "       shadink-vram import [--page N] [--vram FILE] IN.png\n"
    "Writes a page of Shadink's graphics memory as an 8-bit gray PNG (the levels\n"
    "themselves), or puts a PNG into a page: colour becomes gray, a picture larger\n"
    "than 640 x 400 is scaled down to fit, the rest of the page is white paper.\n"
    "  --page N     0 the shown picture (default), 1 the second picture\n"
    "  --vram FILE  the graphics memory file\n"
    "               (default $XDG_DATA_HOME/shadink/graphics.vram)\n";

struct Request {
    bool import = false;
    int page = 0;
    std::string vram;
    std::string picture;
};

int fail(int status, const std::string& line) {
    // Names come from the user: shown short, with nothing a terminal acts on.
    std::fprintf(stderr, "shadink-vram: %s\n", safe_excerpt(line, 400).c_str());
    return status;
}

// 0, or the status to end with (the message is out).
int read_arguments(int argc, char** argv, Request& r) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(usage_text, stdout);
        return -1;
    }
    if (argc < 2) return fail(64, "export or import? (see shadink-vram --help)");
    std::string command = argv[1];
    if (command != "export" && command != "import") {
        return fail(64, command + ": unknown command (see shadink-vram --help)");
    }
    r.import = command == "import";
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        std::string name = arg, value;
        bool has_value = false;
        size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        if (name == "--page" || name == "--vram") {
            if (!has_value) {
                if (i + 1 >= argc) return fail(64, name + ": needs a value");
                value = argv[++i];
            }
            if (name == "--vram") {
                if (value.empty()) return fail(64, "--vram: needs a value");
                r.vram = value;
            } else if (value == "0" || value == "1") {
                r.page = value[0] - '0';
            } else {
                return fail(64, "--page=" + value + ": must be 0 or 1");
            }
        } else if (arg.rfind("--", 0) == 0) {
            return fail(64, name + ": unknown option (see shadink-vram --help)");
        } else if (r.picture.empty()) {
            r.picture = arg;
        } else {
            return fail(64, arg + ": only one picture at a time");
        }
    }
    if (r.picture.empty()) return fail(64, "which PNG file? (see shadink-vram --help)");
    if (r.vram.empty()) {
        std::string base = xdg_data_home();
        if (base.empty()) return fail(69, "--vram: no default without HOME; give --vram FILE");
        r.vram = base + "/shadink/graphics.vram";
    }
    return 0;
}

int export_page(const Request& r, GraphicsMemoryFile& vram) {
    std::string error;
    const uint8_t* page = vram.bytes + uint32_t(r.page) * page_bytes;
    if (!write_gray_png(r.picture, page, screen_w, screen_h, error)) {
        return fail(69, r.picture + ": " + error);
    }
    return 0;
}

// The picture is read, whole and checked, before the graphics memory is touched.
int read_picture(const Request& r, std::vector<uint8_t>& pixels, int& w, int& h) {
    std::string error;
    if (!import_gray_png(r.picture, screen_w, screen_h, pixels, w, h, error))
        return fail(69, r.picture + ": " + error);
    return 0;
}

void import_page(const Request& r, GraphicsMemoryFile& vram, const std::vector<uint8_t>& pixels,
                 int w, int h) {
    uint8_t* page = vram.bytes + uint32_t(r.page) * page_bytes;
    std::memset(page, 255, picture_bytes);
    for (int y = 0; y < h; ++y) {
        std::memcpy(page + size_t(y) * screen_w, pixels.data() + size_t(y) * size_t(w), size_t(w));
    }
}

} // namespace

int main(int argc, char** argv) {
    Request r;
    int status = read_arguments(argc, argv, r);
    if (status < 0) return 0;
    if (status) return status;

    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    if (r.import) {
        if (int refused = read_picture(r, pixels, w, h)) return refused;
    }
    GraphicsMemoryFile vram;
    std::string reason;
    if (r.import) {
        if (!graphics_memory_create(r.vram, vram, reason)) return fail(69, r.vram + ": " + reason);
    } else {
        switch (graphics_memory_open(r.vram, vram, reason)) {
        case GraphicsMemoryOpen::opened:
            break;
        case GraphicsMemoryOpen::missing:
            return fail(69, r.vram + ": no such file");
        case GraphicsMemoryOpen::refused:
            return fail(69, r.vram + ": " + reason);
        }
    }
    // A run that was cut off left the panel and the cursor over the picture:
    // the picture under them is what goes out, or gets replaced.
    graphics_memory_put_back_left_overlays(vram, r.vram);
    status = 0;
    if (r.import)
        import_page(r, vram, pixels, w, h);
    else
        status = export_page(r, vram);
    graphics_memory_close(vram);
    return status;
}
