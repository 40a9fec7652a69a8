// Plain POSIX files under the kit's buffered files.
#include "platform/host_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "linux/host_paths.h"

namespace {

// Opened without waiting (a FIFO with no other end is refused at once), then
// used as an ordinary blocking file when it is of a kind the caller takes.
int taken_if(int fd, bool devices_too) {
    struct stat st;
    if (fd < 0) return -1;
    const bool fits =
        fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || (devices_too && S_ISCHR(st.st_mode)));
    if (!fits) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

int host_file_open_read(const char* path) {
    // What is read must be a file: a FIFO or a device never holds a start up.
    return taken_if(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), false);
}

// A new file, made here and nowhere else: never through a link placed at its
// name, never into a file another run is writing. A file left there by a save
// that was cut off, or a link, is removed first; a device (a test's /dev/full)
// is written as it is.
int host_file_create(const char* path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd =
            open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                 0644);
        if (fd >= 0) {
            hold_while_written(fd);
            return taken_if(fd, false);
        }
        if (errno != EEXIST) return -1;
        struct stat st;
        if (lstat(path, &st) != 0) continue;
        if (S_ISCHR(st.st_mode))
            return taken_if(open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC),
                            true);
        if (S_ISLNK(st.st_mode)) {
            if (unlink(path) != 0) return -1;
        } else if (!remove_abandoned_file(path)) {
            return -1;
        }
    }
    return -1;
}

int32_t host_file_read(int fd, uint8_t* bytes, uint16_t size) {
    for (;;) {
        ssize_t n = read(fd, bytes, size);
        if (n >= 0) return int32_t(n);
        if (errno != EINTR) return -1;
    }
}

bool host_file_write(int fd, const uint8_t* bytes, uint16_t size) {
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size = uint16_t(size - n);
    }
    return true;
}

bool host_file_sync(int fd) {
    // Devices and pipes cannot be synced; only a real failure counts.
    return fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

bool host_file_close(int fd) {
    return close(fd) == 0;
}

bool host_file_replace(const char* from, const char* to) {
    if (rename(from, to) != 0) return false;
    // The new name itself reaches the disk with the directory.
    std::string dir(to);
    size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return true;
}

void host_file_remove(const char* path) {
    unlink(path);
}
