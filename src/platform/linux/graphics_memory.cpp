/*
 * Keeps the frame buffer's two pages in a disk file mapped as shared memory, so drawing into the
 * pages changes the file itself. Opening checks the file, locks it and maps it, and fills the
 * handle only once all of that has succeeded. Creating tries that open first, builds a blank file
 * only when none exists, then opens again, so both ways end in the same checks and lock. Attaching
 * lends out pointers into the mapping, so the pages must be attached elsewhere before the file is
 * closed.
 */
#include "platform/linux/graphics_memory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/host_paths.h"
#include "screen/frame_buffer.h"

namespace {

std::string errno_text() {
    return std::strerror(errno);
}

// A write may take fewer bytes than asked: if 4096 of 524288 go out, the loop carries on with the
// remaining 520192. A call interrupted by a signal is tried again.
bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The whole new file is written under a temporary name and linked into place,
// so nobody ever sees a half-made file and a file made meanwhile is kept.
bool write_fresh_file(const std::string& path, std::string& reason) {
    // The temporary file shares the target's directory because a hard link cannot cross file
    // systems.
    std::string temp = parent_directory(path) + "/.graphics-vram-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) {
        reason = errno_text();
        return false;
    }
    std::vector<uint8_t> content(graphics_memory_bytes, 0);
    for (uint32_t page = 0; page < 2; ++page) {
        std::memset(content.data() + page * page_bytes, 255, picture_bytes);
    }
    bool ok =
        fchmod(fd, 0644) == 0 && write_all(fd, content.data(), content.size()) && fsync(fd) == 0;
    // The reason is taken before close, which may overwrite errno.
    if (!ok) reason = errno_text();
    close(fd);
    // EEXIST counts as success: another run made the file first, and the caller's second open
    // takes that one.
    if (ok && link(name.data(), path.c_str()) != 0 && errno != EEXIST) {
        reason = errno_text();
        ok = false;
    }
    unlink(name.data());
    return ok;
}

} // namespace

GraphicsMemoryOpen graphics_memory_open(const std::string& path, GraphicsMemoryFile& file,
                                        std::string& reason) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return GraphicsMemoryOpen::missing;
        reason = errno_text();
        return GraphicsMemoryOpen::refused;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        reason = errno_text();
        close(fd);
        return GraphicsMemoryOpen::refused;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        close(fd);
        return GraphicsMemoryOpen::refused;
    }
    // Checked before mapping, since touching mapped pages beyond the end of a short file raises
    // SIGBUS.
    if (st.st_size != off_t(graphics_memory_bytes)) {
        reason = "is " + std::to_string(st.st_size) + " bytes, not " +
                 std::to_string(graphics_memory_bytes) +
                 ": not a graphics memory file (left as it is)";
        close(fd);
        return GraphicsMemoryOpen::refused;
    }
    // The lock lasts as long as the descriptor, which is why it stays open beside the mapping.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        reason = errno == EWOULDBLOCK ? "in use by another run" : errno_text();
        close(fd);
        return GraphicsMemoryOpen::refused;
    }
    void* bytes = mmap(nullptr, graphics_memory_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (bytes == MAP_FAILED) {
        reason = errno_text();
        close(fd);
        return GraphicsMemoryOpen::refused;
    }
    file.fd = fd;
    file.bytes = static_cast<uint8_t*>(bytes);
    return GraphicsMemoryOpen::opened;
}

bool graphics_memory_create(const std::string& path, GraphicsMemoryFile& file,
                            std::string& reason) {
    GraphicsMemoryOpen first = graphics_memory_open(path, file, reason);
    if (first != GraphicsMemoryOpen::missing) return first == GraphicsMemoryOpen::opened;
    if (!make_directories(parent_directory(path), reason)) return false;
    if (!write_fresh_file(path, reason)) return false;
    GraphicsMemoryOpen second = graphics_memory_open(path, file, reason);
    if (second == GraphicsMemoryOpen::missing) reason = "vanished while it was made";
    return second == GraphicsMemoryOpen::opened;
}

void graphics_memory_close(GraphicsMemoryFile& file) {
    if (file.bytes) {
        msync(file.bytes, graphics_memory_bytes, MS_SYNC);
        munmap(file.bytes, graphics_memory_bytes);
    }
    if (file.fd >= 0) close(file.fd);
    // Resetting the handle makes a second close do nothing.
    file = GraphicsMemoryFile{};
}

void attach_graphics_memory_file(const GraphicsMemoryFile& file) {
    if (!file.bytes) {
        attach_pages(nullptr, nullptr);
        return;
    }
    attach_pages(file.bytes, file.bytes + page_bytes);
}
