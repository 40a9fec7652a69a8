#include "linux/graphics_memory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "linux/host_paths.h"
#include "screen/frame_buffer.h"
#include "screen/overlays.h"
#include "shared/safe_text.h"

namespace {

std::string errno_text() {
    return std::strerror(errno);
}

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

// The overlay file: this header, then the core's overlay record as it lies in
// memory. The header names the graphics memory file it belongs to, so a record
// is only ever put back onto the picture it was taken from.
struct OverlayFileHeader {
    char magic[16];
    uint32_t record_bytes;
    uint32_t unused;
    uint64_t device, inode;
    uint8_t spare[24];
};
static_assert(sizeof(OverlayFileHeader) == 64);
constexpr char overlay_magic[16] = "Shadink under\n";
constexpr size_t overlay_file_bytes = sizeof(OverlayFileHeader) + sizeof(OverlayRecord);

OverlayFileHeader overlay_header_for(const struct stat& vram) {
    OverlayFileHeader h = {};
    std::memcpy(h.magic, overlay_magic, sizeof h.magic);
    h.record_bytes = sizeof(OverlayRecord);
    h.device = uint64_t(vram.st_dev);
    h.inode = uint64_t(vram.st_ino);
    return h;
}

OverlayRecord* record_in(uint8_t* overlay_bytes) {
    return reinterpret_cast<OverlayRecord*>(overlay_bytes + sizeof(OverlayFileHeader));
}

bool record_empty(const OverlayRecord& r) {
    return !r.blocks[0].order && !r.blocks[1].order && !r.marks.order;
}

// Space for the whole file taken up front: a full disk says so now, not with a
// SIGBUS once the mapping is written. Only a lack of room refuses; a
// filesystem that cannot say leaves the file as it is.
int reserve_space(int fd, off_t bytes) {
    int err = posix_fallocate(fd, 0, bytes);
    return err == ENOSPC || err == EDQUOT || err == EFBIG ? err : 0;
}

// Mappings that a SIGBUS may come from, with the line that names each file,
// made beforehand, since a signal handler may not build it.
struct FaultWatch {
    uintptr_t start, end;
    char line[600];
    size_t line_bytes;
};
FaultWatch fault_watches[2];
volatile std::sig_atomic_t fault_taken = 0;

void watch_faults(int slot, const uint8_t* bytes, size_t size, const std::string& path) {
    FaultWatch& w = fault_watches[slot];
    std::string line = "shadink: " + safe_excerpt(path, 400) +
                       ": cut short or out of disk space while in use; the run ends, "
                       "what was painted since is lost\n";
    w.line_bytes = std::min(line.size(), sizeof w.line);
    std::memcpy(w.line, line.data(), w.line_bytes);
    w.end = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    w.start = reinterpret_cast<uintptr_t>(bytes);
    w.end = w.start + size;
}

void stop_watching(int slot) {
    fault_watches[slot].start = fault_watches[slot].end = 0;
}

// What the core's record and pages are now, for it to make durable: the
// write-ahead of a whole-screen change must reach the disk before the pages
// change there, and the pages before the promise is let go.
uint8_t* synced_pages = nullptr;
uint8_t* synced_record = nullptr;

void sync_for_the_core(uint8_t what) {
    if ((what & sync_pages) && synced_pages) msync(synced_pages, graphics_memory_bytes, MS_SYNC);
    if ((what & sync_record) && synced_record) msync(synced_record, overlay_file_bytes, MS_SYNC);
}

void attach_record_of(uint8_t* pages, uint8_t* overlay_bytes) {
    synced_pages = overlay_bytes ? pages : nullptr;
    synced_record = overlay_bytes;
    attach_overlay_record(overlay_bytes ? record_in(overlay_bytes) : nullptr);
    attach_record_sync(overlay_bytes ? sync_for_the_core : nullptr);
}

// The whole new file is written under a temporary name and linked into place,
// so nobody ever sees a half-made file and a file made meanwhile is kept.
bool write_fresh_file(const std::string& path, std::string& reason) {
    std::string temp = parent_directory(path) + "/.graphics-vram-XXXXXX";
    remove_abandoned_files(parent_directory(path), ".graphics-vram-", 6);
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) {
        reason = errno_text();
        return false;
    }
    hold_while_written(fd);
    std::vector<uint8_t> content(graphics_memory_bytes, 0);
    for (uint32_t page = 0; page < 2; ++page) {
        std::memset(content.data() + page * page_bytes, 255, picture_bytes);
    }
    // Made as any new file of the user's is: under the umask.
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    if (ok) {
        if (int err = reserve_space(fd, off_t(graphics_memory_bytes))) {
            errno = err;
            ok = false;
        }
    }
    ok = ok && write_all(fd, content.data(), content.size()) && fsync(fd) == 0;
    if (!ok) reason = errno_text();
    close(fd);
    if (ok && link(name.data(), path.c_str()) != 0 && errno != EEXIST) {
        reason = errno_text();
        ok = false;
    }
    unlink(name.data());
    return ok;
}

} // namespace

GraphicsMemoryOpen graphics_memory_open(const std::string& path, GraphicsMemoryFile& file,
                                        std::string& reason, bool to_read) {
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A file this user may only read (or on a read-only mount) is still
    // there to be read, into memory of the reader's own.
    const bool read_only =
        fd < 0 && to_read && (errno == EACCES || errno == EROFS || errno == EPERM);
    if (read_only) fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
    if (st.st_size != off_t(graphics_memory_bytes)) {
        reason = "is " + std::to_string(st.st_size) + " bytes, not " +
                 std::to_string(graphics_memory_bytes) +
                 ": not a graphics memory file (left as it is)";
        close(fd);
        return GraphicsMemoryOpen::refused;
    }
    if (flock(fd, (read_only ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        reason = errno == EWOULDBLOCK ? "in use by another run" : errno_text();
        close(fd);
        return GraphicsMemoryOpen::refused;
    }
    // A sparse file (made by another program) is backed on disk now, or
    // refused while nothing has been painted into it.
    if (int err = read_only ? 0 : reserve_space(fd, off_t(graphics_memory_bytes))) {
        reason = std::string(std::strerror(err)) + " to keep it on disk";
        close(fd);
        return GraphicsMemoryOpen::refused;
    }
    void* bytes = mmap(nullptr, graphics_memory_bytes, PROT_READ | PROT_WRITE,
                       read_only ? MAP_PRIVATE : MAP_SHARED, fd, 0);
    if (bytes == MAP_FAILED) {
        reason = errno_text();
        close(fd);
        return GraphicsMemoryOpen::refused;
    }
    file.read_only = read_only;
    file.fd = fd;
    file.bytes = static_cast<uint8_t*>(bytes);
    watch_faults(0, file.bytes, graphics_memory_bytes, path);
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

bool graphics_memory_keep_if_replaced(const GraphicsMemoryFile& file, const std::string& path) {
    struct stat held, named;
    if (!file.bytes || file.read_only || fstat(file.fd, &held) != 0) return true;
    if (stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
        return true;
    const std::string kept = path + ".run-" + std::to_string(getpid());
    int fd = open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    bool ok = fd >= 0 && write_all(fd, file.bytes, graphics_memory_bytes) && fsync(fd) == 0;
    std::string reason = ok ? "" : errno_text();
    if (fd >= 0) close(fd);
    if (!ok) unlink(kept.c_str());
    std::fprintf(stderr, "shadink: %s was replaced while this run held it; %s\n",
                 safe_excerpt(path, 400).c_str(),
                 ok ? ("this run's picture is kept in " + safe_excerpt(kept, 400)).c_str()
                    : ("this run's picture could not be kept: " + reason).c_str());
    return ok;
}

void graphics_memory_close(GraphicsMemoryFile& file) {
    if (file.overlay_bytes) {
        OverlayRecord* record = record_in(file.overlay_bytes);
        if (&overlay_record() == record) attach_record_of(nullptr, nullptr);
        // A run that ended in order took every overlay off: nothing is left to
        // put back, and the file goes. One cut off leaves it for the next.
        bool empty = record_empty(*record);
        stop_watching(1);
        munmap(file.overlay_bytes, overlay_file_bytes);
        if (empty) unlink(file.overlay_path.c_str());
    }
    if (file.overlay_fd >= 0) close(file.overlay_fd);
    if (file.bytes) {
        stop_watching(0);
        msync(file.bytes, graphics_memory_bytes, MS_SYNC);
        munmap(file.bytes, graphics_memory_bytes);
    }
    if (file.fd >= 0) close(file.fd);
    file = GraphicsMemoryFile{};
}

void attach_graphics_memory_file(const GraphicsMemoryFile& file) {
    if (!file.bytes) {
        attach_pages(nullptr, nullptr);
        return;
    }
    attach_pages(file.bytes, file.bytes + page_bytes);
}

std::string overlay_file_path(const std::string& path) {
    // Named after the file itself, not the way to it, so that every path to
    // one graphics memory file (a link, a relative name) finds the same record.
    char* real = realpath(path.c_str(), nullptr);
    std::string named = real ? real : path;
    std::free(real);
    return named + ".under";
}

namespace {

// An overlay file that a run of this very graphics memory file left, mapped;
// null when there is none (or it belongs to another file). A file opened only
// to be read has its record read into memory of its own, the file left as it is.
uint8_t* map_left_overlays(int fd, const GraphicsMemoryFile& file) {
    struct stat st, vram;
    if (fstat(fd, &st) != 0 || fstat(file.fd, &vram) != 0) return nullptr;
    if (!S_ISREG(st.st_mode) || st.st_size != off_t(overlay_file_bytes)) return nullptr;
    OverlayFileHeader found = {}, expected = overlay_header_for(vram);
    if (pread(fd, &found, sizeof found, 0) != ssize_t(sizeof found)) return nullptr;
    if (std::memcmp(&found, &expected, sizeof found) != 0) return nullptr;
    void* bytes = mmap(nullptr, overlay_file_bytes, PROT_READ | PROT_WRITE,
                       file.read_only ? MAP_PRIVATE : MAP_SHARED, fd, 0);
    return bytes == MAP_FAILED ? nullptr : static_cast<uint8_t*>(bytes);
}

} // namespace

bool graphics_memory_keep_overlays(GraphicsMemoryFile& file, const std::string& path,
                                   std::string& reason) {
    // Once kept, the record is the running program's own: never put back here.
    if (file.overlay_bytes) return true;
    std::string overlay_path = overlay_file_path(path);
    int fd =
        open(overlay_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
        reason = errno_text();
        return false;
    }
    struct stat st, vram;
    if (fstat(fd, &st) != 0 || fstat(file.fd, &vram) != 0) {
        reason = errno_text();
        close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        close(fd);
        return false;
    }
    uint8_t* bytes = map_left_overlays(fd, file);
    bool left_by_a_run = bytes != nullptr;
    if (!bytes) {
        // None yet, or one that is not this file's: a fresh, empty record.
        OverlayFileHeader header = overlay_header_for(vram);
        int err = ftruncate(fd, 0) == 0 ? reserve_space(fd, off_t(overlay_file_bytes)) : errno;
        if (!err && ftruncate(fd, off_t(overlay_file_bytes)) != 0) err = errno;
        if (!err && pwrite(fd, &header, sizeof header, 0) != ssize_t(sizeof header)) err = errno;
        if (!err) {
            void* mapped =
                mmap(nullptr, overlay_file_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (mapped == MAP_FAILED)
                err = errno;
            else
                bytes = static_cast<uint8_t*>(mapped);
        }
        if (err) {
            reason = std::strerror(err);
            close(fd);
            unlink(overlay_path.c_str());
            return false;
        }
    }
    file.overlay_fd = fd;
    file.overlay_bytes = bytes;
    file.overlay_path = overlay_path;
    watch_faults(1, bytes, overlay_file_bytes, overlay_path);
    attach_record_of(file.bytes, bytes);
    if (left_by_a_run && picture_overlaid()) put_back_overlaid_picture();
    return true;
}

void graphics_memory_put_back_left_overlays(GraphicsMemoryFile& file, const std::string& path) {
    std::string overlay_path = overlay_file_path(path);
    int fd = open(overlay_path.c_str(),
                  (file.read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    uint8_t* bytes = map_left_overlays(fd, file);
    if (bytes) {
        attach_pages(file.bytes, file.bytes + page_bytes);
        // Memory of the reader's own needs no sync, and its record stays for
        // the next run that may write the file.
        if (file.read_only)
            attach_overlay_record(record_in(bytes));
        else
            attach_record_of(file.bytes, bytes);
        put_back_overlaid_picture();
        attach_record_of(nullptr, nullptr);
        attach_pages(nullptr, nullptr);
        munmap(bytes, overlay_file_bytes);
        if (!file.read_only) unlink(overlay_path.c_str());
    }
    close(fd);
}

bool graphics_memory_put_page(GraphicsMemoryFile& file, const std::string& path, int page,
                              const uint8_t* levels, std::string& reason) {
    attach_graphics_memory_file(file);
    if (!graphics_memory_keep_overlays(file, path, reason)) {
        attach_pages(nullptr, nullptr);
        return false;
    }
    begin_whole_screen_change();
    select_access_page(uint8_t(page));
    for (int16_t y = 0; y < screen_h; ++y) {
        for (int16_t x = 0; x < screen_w; ++x) put_pixel(x, y, levels[y * screen_w + x]);
        whole_screen_change_progress();
    }
    select_access_page(0);
    end_whole_screen_change();
    attach_pages(nullptr, nullptr);
    return true;
}

bool graphics_memory_fault(const void* address) {
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    for (FaultWatch& w : fault_watches) {
        if (at < w.start || at >= w.end) continue;
        ssize_t ignored = write(2, w.line, w.line_bytes);
        (void)ignored;
        void* plain = mmap(reinterpret_cast<void*>(w.start), w.end - w.start,
                           PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (plain == MAP_FAILED) _exit(74);
        w.start = w.end = 0;
        fault_taken = 1;
        return true;
    }
    return false;
}

bool graphics_memory_faulted() {
    return fault_taken != 0;
}
