#include "linux/history_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "linux/graphics_memory.h"
#include "screen/history.h"
#include "shared/safe_text.h"

namespace {

// The host's words in the store.
struct Owner {
    char magic[16];
    uint64_t device, inode;
};
static_assert(sizeof(Owner) <= history_owner_bytes);
constexpr char owner_magic[16] = "Shadink history";

Owner owner_of(const struct stat& vram) {
    Owner o = {};
    std::memcpy(o.magic, owner_magic, sizeof o.magic);
    o.device = uint64_t(vram.st_dev);
    o.inode = uint64_t(vram.st_ino);
    return o;
}

struct Open {
    int fd = -1;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    const uint8_t* vram = nullptr; // the picture, made durable with it
    size_t vram_size = 0;
};
Open open_file;
std::vector<uint8_t> in_memory;

// The writer: after a change, the history and the picture go to the disk in
// its own thread, at most a few times a second, so the pen never waits.
std::thread writer;
std::mutex writer_lock;
std::condition_variable writer_wake;
bool writer_dirty = false, writer_stop = false;

void write_out() {
    std::unique_lock<std::mutex> hold(writer_lock);
    for (;;) {
        writer_wake.wait(hold, [] { return writer_dirty || writer_stop; });
        if (writer_stop && !writer_dirty) return;
        writer_dirty = false;
        hold.unlock();
        if (open_file.vram)
            msync(const_cast<uint8_t*>(open_file.vram), open_file.vram_size, MS_SYNC);
        msync(open_file.bytes, open_file.size, MS_SYNC);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        hold.lock();
    }
}

std::string errno_text() {
    return std::strerror(errno);
}

// Maps fd whole; null on failure.
uint8_t* map_whole(int fd, size_t size) {
    void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return bytes == MAP_FAILED ? nullptr : static_cast<uint8_t*>(bytes);
}

// A new history file at path, room_mb of room, space taken up front.
int make_file(const std::string& path, uint32_t room_mb, const Owner& owner, std::string& reason) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        reason = errno_text();
        return -1;
    }
    const off_t size = off_t(history_store_bytes(uint64_t(room_mb) << 20));
    int err = posix_fallocate(fd, 0, size);
    if (err == EINVAL || err == EOPNOTSUPP) err = ftruncate(fd, size) == 0 ? 0 : errno;
    if (!err && pwrite(fd, &owner, sizeof owner, 128) != ssize_t(sizeof owner)) err = errno;
    if (err) {
        reason = std::strerror(err);
        close(fd);
        unlink(path.c_str());
        return -1;
    }
    return fd;
}

} // namespace

std::string history_file_path(const std::string& vram_path) {
    return vram_path + ".history";
}

bool history_file_open(const std::string& vram_path, const GraphicsMemoryFile& vram,
                       uint32_t room_mb, std::string& note) {
    history_file_close();
    if (room_mb == 0) return true;
    const std::string path = history_file_path(vram_path);
    struct stat vram_stat;
    if (fstat(vram.fd, &vram_stat) != 0) {
        note = safe_excerpt(path) + ": " + errno_text() + "; no undo this run";
        return false;
    }
    const Owner owner = owner_of(vram_stat);
    std::string reason;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    const char* set_aside_because = nullptr;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (fd >= 0) {
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            note = safe_excerpt(path) + ": not a regular file; no undo this run";
            close(fd);
            return false;
        }
        size = size_t(st.st_size);
        Owner found = {};
        uint8_t head[128] = {};
        const bool unused = size >= history_fixed_bytes &&
                            pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) &&
                            std::all_of(head, head + sizeof head, [](uint8_t b) { return b == 0; });
        if (size < history_fixed_bytes ||
            pread(fd, &found, sizeof found, 128) != ssize_t(sizeof found) ||
            std::memcmp(found.magic, owner.magic, sizeof owner.magic) != 0) {
            set_aside_because = "is damaged";
        } else if (found.device != owner.device || found.inode != owner.inode) {
            set_aside_because = "belongs to another graphics memory file";
        } else if (!(bytes = map_whole(fd, size))) {
            note = safe_excerpt(path) + ": " + errno_text() + "; no undo this run";
            close(fd);
            return false;
        } else if (!unused) {
            // One made but never used (cut off at once) is simply taken.
            uint32_t applied = 0;
            if (!history_read_steps(bytes, size, nullptr, nullptr, applied)) {
                set_aside_because = "is damaged";
                munmap(bytes, size);
                bytes = nullptr;
            }
        }
        if (set_aside_because) {
            close(fd);
            fd = -1;
            const std::string aside = path + ".set-aside";
            if (rename(path.c_str(), aside.c_str()) != 0) {
                note = safe_excerpt(path) + ": " + set_aside_because +
                       " and cannot be set aside (" + errno_text() + "); no undo this run";
                return false;
            }
            note = safe_excerpt(path) + ": " + set_aside_because + "; set aside as " +
                   safe_excerpt(aside) + ", undo starts afresh";
        }
    } else if (errno != ENOENT) {
        note = safe_excerpt(path) + ": " + errno_text() + "; no undo this run";
        return false;
    }
    if (fd < 0) {
        fd = make_file(path, room_mb, owner, reason);
        if (fd < 0) {
            note = safe_excerpt(path) + ": " + reason + "; no undo this run";
            return false;
        }
        size = size_t(history_store_bytes(uint64_t(room_mb) << 20));
        bytes = map_whole(fd, size);
        if (!bytes) {
            note = safe_excerpt(path) + ": " + errno_text() + "; no undo this run";
            close(fd);
            return false;
        }
    }
    open_file = Open{fd, bytes, size, vram.bytes, graphics_memory_bytes};
    attach_history_store(bytes, size);
    writer_dirty = writer_stop = false;
    writer = std::thread(write_out);
    return true;
}

void history_in_memory_open(uint32_t room_mb) {
    history_file_close();
    if (room_mb == 0) return;
    in_memory.assign(history_store_bytes(uint64_t(room_mb) << 20), 0);
    attach_history_store(in_memory.data(), in_memory.size());
}

void history_file_changed() {
    if (!open_file.bytes) return;
    {
        std::lock_guard<std::mutex> hold(writer_lock);
        writer_dirty = true;
    }
    writer_wake.notify_one();
}

void history_file_close() {
    if (writer.joinable()) {
        {
            std::lock_guard<std::mutex> hold(writer_lock);
            writer_stop = true;
        }
        writer_wake.notify_one();
        writer.join();
    }
    if (!in_memory.empty()) {
        attach_history_store(nullptr, 0);
        in_memory = std::vector<uint8_t>();
    }
    if (!open_file.bytes) return;
    attach_history_store(nullptr, 0);
    msync(open_file.bytes, open_file.size, MS_SYNC);
    munmap(open_file.bytes, open_file.size);
    close(open_file.fd);
    open_file = Open{};
}

bool history_file_count(const std::string& vram_path, uint32_t& steps, uint32_t& applied,
                        std::string& reason) {
    const std::string path = history_file_path(vram_path);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        reason = errno_text();
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) < history_fixed_bytes) {
        reason = "not a history";
        close(fd);
        return false;
    }
    void* bytes = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (bytes == MAP_FAILED) {
        reason = errno_text();
        return false;
    }
    struct Counter {
        uint32_t n = 0;
    } counter;
    const bool whole = history_read_steps(
        static_cast<const uint8_t*>(bytes), size_t(st.st_size),
        [](const HistoryStepView&, void* c) { ++static_cast<Counter*>(c)->n; }, &counter, applied);
    munmap(bytes, size_t(st.st_size));
    steps = counter.n;
    if (!whole) reason = "damaged";
    return whole;
}
