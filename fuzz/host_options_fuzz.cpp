// Any command line through the host's options: either they are read, with
// every value in its range and the rest passed on to the system in order, or
// one short line says why, safe to show on a terminal.
//
// Input: the arguments after the program's name, each ended by a NUL byte.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "linux/host_options.h"

namespace {

bool printable(const std::string& line) {
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words = {"shadink"};
    std::string word;
    for (size_t i = 0; i < size && words.size() < 64; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += char(data[i]);
        }
    }
    if (!word.empty() && words.size() < 64) words.push_back(word);
    std::vector<std::vector<char>> texts;
    for (const std::string& w : words)
        texts.emplace_back(w.begin(), w.end()), texts.back().push_back(0);
    std::vector<char*> argv;
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);

    HostOptions options;
    std::string error;
    const int status = parse_host_options(int(argv.size() - 1), argv.data(), options, error);
    FUZZ_CHECK(status == 0 || status == 64);
    if (status == 64) {
        FUZZ_CHECK(error.rfind("shadink: ", 0) == 0);
        FUZZ_CHECK(printable(error));
        FUZZ_CHECK(error.size() < 400);
        return 0;
    }
    FUZZ_CHECK(error.empty());
    FUZZ_CHECK(options.scale >= 0 && options.scale <= 16);
    // What the system gets is the arguments themselves, in their order.
    size_t at = 1;
    for (char* arg : options.core_args) {
        while (at < argv.size() - 1 && argv[at] != arg) ++at;
        FUZZ_CHECK(at < argv.size() - 1);
        ++at;
    }
    for (const std::string* value : {&options.tablet, &options.pen_script, &options.record,
                                     &options.vram, &options.settings_dir})
        FUZZ_CHECK(value->find('\0') == std::string::npos);
    return 0;
}
