// The test platform: what the core asks of a host, answered with the C++
// library alone, so core tests run without any real host. Files are plain
// files; console lines go out as their Shift-JIS bytes.
#include <cstdio>
#include <cstring>

#include "test_platform/test_host.h"

#include "host_state.h"
#include "platform/console.h"
#include "platform/host_file.h"

namespace {

constexpr int max_files = 16;
// A slot's index is the descriptor the core gets; a null slot is free, so closing must clear it.
std::FILE* files[max_files];
// Bytes still allowed out through host_file_write; a negative value means no limit.
int32_t writes_left = -1;

// Takes over the stream: it goes into the lowest free slot, or is closed again when all 16 are
// taken, so a refused open leaks nothing.
int keep(std::FILE* file) {
    if (!file) return -1;
    for (int fd = 0; fd < max_files; ++fd)
        if (!files[fd]) {
            files[fd] = file;
            return fd;
        }
    std::fclose(file);
    return -1;
}

std::FILE* file_of(int fd) {
    return fd >= 0 && fd < max_files ? files[fd] : nullptr;
}

} // namespace

int host_file_open_read(const char* path) {
    return keep(std::fopen(path, "rb"));
}

int host_file_create(const char* path) {
    return keep(std::fopen(path, "wb"));
}

int32_t host_file_read(int fd, uint8_t* bytes, uint16_t size) {
    std::FILE* file = file_of(fd);
    if (!file) return -1;
    size_t n = std::fread(bytes, 1, size, file);
    // A short read is a success and 0 means end of file; -1 needs an error with no bytes read.
    return n == 0 && std::ferror(file) ? -1 : int32_t(n);
}

bool host_file_write(int fd, const uint8_t* bytes, uint16_t size) {
    std::FILE* file = file_of(fd);
    if (!file) return false;
    if (writes_left >= 0) {
        // Tested before the count is lowered: with 10 left, a write of 12 fails and a following
        // one of 10 still goes out.
        if (writes_left < size) return false;
        writes_left -= size;
    }
    return std::fwrite(bytes, 1, size, file) == size;
}

void fail_file_writes_after(int32_t bytes) {
    writes_left = bytes;
}

bool host_file_sync(int fd) {
    std::FILE* file = file_of(fd);
    return file && std::fflush(file) == 0;
}

bool host_file_close(int fd) {
    std::FILE* file = file_of(fd);
    if (!file) return false;
    // Freed before fclose, because the stream is gone even when fclose reports a failure.
    files[fd] = nullptr;
    return std::fclose(file) == 0;
}

bool host_file_replace(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}

void host_file_remove(const char* path) {
    std::remove(path);
}

void console_host_write_line(const char* sjis) {
    std::fwrite(sjis, 1, std::strlen(sjis), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void reset_host_state() {
    writes_left = -1;
    for (std::FILE*& file : files)
        if (file) {
            std::fclose(file);
            file = nullptr;
        }
}
