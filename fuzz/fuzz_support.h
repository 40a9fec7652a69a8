// What every fuzz target shares: a check that stops the run where a fuzzer or
// the replay of the corpus sees it, and the program's state put back between
// inputs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "reset_all.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Unlike assert, kept in every build: a broken promise is the finding.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__,             \
                         #condition);                                                              \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// Reads the input a byte at a time; past its end every byte is 0.
struct FuzzBytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint8_t next() { return at < size ? data[at++] : 0; }
    uint16_t word() {
        uint16_t low = next();
        return uint16_t(low | (next() << 8));
    }
    size_t left() const { return at < size ? size - at : 0; }
};

// A folder of this process's own under the temporary folder, taken away when
// the process ends (the name outlives every other static for that).
inline const char* fuzz_temp_dir() {
    static char name[4096];
    if (!name[0]) {
        const std::string pattern =
            (std::filesystem::temp_directory_path() / "shadink-fuzz-XXXXXX").string();
        FUZZ_CHECK(pattern.size() < sizeof name);
        std::strcpy(name, pattern.c_str());
        FUZZ_CHECK(mkdtemp(name) != nullptr);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(name, ignored);
        });
    }
    return name;
}
