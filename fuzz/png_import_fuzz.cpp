// Any file as a picture to import: it is refused with one line in words, or
// read into at most 640 x 400 levels; a picture that fits reads the same
// whether fitted or read whole. libFuzzer's memory limit stands for the
// promise that no file makes the import take much memory.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "linux/png_io.h"

namespace {

void check_refusal(const std::string& error) {
    FUZZ_CHECK(!error.empty() && error.size() < 200);
    for (char c : error) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = (std::filesystem::path(fuzz_temp_dir()) / "in.png").string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    std::vector<uint8_t> fitted, whole;
    int fw = 0, fh = 0, ww = 0, wh = 0;
    std::string error;
    const bool imported = import_gray_png(path, 640, 400, fitted, fw, fh, error);
    if (!imported) {
        check_refusal(error);
    } else {
        FUZZ_CHECK(error.empty());
        FUZZ_CHECK(fw >= 1 && fw <= 640 && fh >= 1 && fh <= 400);
        FUZZ_CHECK(fitted.size() == size_t(fw) * size_t(fh));
    }
    const bool read = read_gray_png(path, whole, ww, wh, error);
    if (!read) {
        check_refusal(error);
        return 0;
    }
    FUZZ_CHECK(imported);
    FUZZ_CHECK(ww == fw && wh == fh && whole == fitted);
    return 0;
}
