// Files in a page: the settings folder lives in the program's memory file
// system, and a finished file put in place is kept in the browser's storage,
// which may refuse it (the write then fails as a full disk would).
#include "platform/host_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "web/page_host.h"

int host_file_open_read(const char* path) {
    return open(path, O_RDONLY);
}

int host_file_create(const char* path) {
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

int32_t host_file_read(int fd, uint8_t* bytes, uint16_t size) {
    ssize_t n = read(fd, bytes, size);
    return n >= 0 ? int32_t(n) : -1;
}

bool host_file_write(int fd, const uint8_t* bytes, uint16_t size) {
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n <= 0) return false;
        bytes += n;
        size = uint16_t(size - n);
    }
    return true;
}

bool host_file_sync(int) {
    return true;
}

bool host_file_close(int fd) {
    return close(fd) == 0;
}

bool host_file_replace(const char* from, const char* to) {
    if (rename(from, to) != 0) return false;
    return web_keep_file(to);
}

void host_file_remove(const char* path) {
    unlink(path);
}
