#include "linux/history_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "linux/graphics_memory.h"
#include "linux/history_journal.h"
#include "linux/host_paths.h"
#include "screen/history.h"
#include "shared/safe_text.h"

namespace {

using Clock = std::chrono::steady_clock;
// How often at most the writer makes a new state of the history durable.
constexpr auto batch_every = std::chrono::milliseconds(200);

HistoryHostWords owner_of(const struct stat& vram) {
    HistoryHostWords o = {};
    std::memcpy(o.magic, history_host_magic, sizeof o.magic);
    o.device = uint64_t(vram.st_dev);
    o.inode = uint64_t(vram.st_ino);
    return o;
}

// The run's history: the store in memory of the program's own, the files it
// is kept in, and the picture, made durable with it.
struct Open {
    FileHistoryDisk disk;
    std::string path;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    const uint8_t* vram = nullptr;
    size_t vram_size = 0;
};
Open open_file;
std::vector<uint8_t> in_memory;

// The writer: the main thread hands it a batch (the store's changes, copied
// while the store is whole) at most every batch_every after a change, and it
// writes the batch durably in a thread of its own, so the pen never waits on
// the disk.
std::thread writer;
std::mutex writer_lock;
std::condition_variable writer_wake;
bool change_waits = false; // a change not yet in a batch
bool batch_ready = false;  // the batch is the writer's
bool writer_stop = false;
bool writer_failed = false; // the disk refused: nothing more is written
Clock::time_point last_batch;
// How long the writer gives the main thread to come for a batch due before it
// wakes it with a signal that does nothing but cut its wait short.
constexpr auto wake_after = std::chrono::milliseconds(20);
constexpr int wake_signal = SIGURG;
pthread_t main_thread;
struct sigaction signal_before;
std::atomic<bool> batch_due{false}; // the writer asks for the next batch
HistoryBatch batch;
bool change_told = false;             // the main thread's own: the writer knows of the change
HistoryDisk* write_through = nullptr; // in front of the files

void write_out() {
    std::unique_lock<std::mutex> hold(writer_lock);
    for (;;) {
        if (batch_ready) {
            HistoryDisk& disk = write_through ? *write_through : open_file.disk;
            hold.unlock();
            std::string reason;
            const bool written = history_write_batch(disk, batch, reason);
            if (written && open_file.vram)
                msync(const_cast<uint8_t*>(open_file.vram), open_file.vram_size, MS_SYNC);
            if (!written)
                std::fprintf(stderr, "shadink: %s: %s; later steps are not kept after this run\n",
                             safe_excerpt(open_file.path, 400).c_str(), reason.c_str());
            hold.lock();
            batch_ready = false;
            writer_failed |= !written;
            last_batch = Clock::now();
            writer_wake.notify_all();
            continue;
        }
        if (writer_stop) return;
        if (change_waits && !writer_failed) {
            if (!batch_due.load()) {
                const Clock::time_point due = last_batch + batch_every;
                if (Clock::now() < due) {
                    writer_wake.wait_until(hold, due);
                    continue;
                }
                batch_due.store(true);
            }
            // A main thread that does not come for it is asleep in a wait: a
            // signal cuts the wait short, and it comes. Sent again until it
            // does, since one that falls just before the wait begins is lost.
            if (!writer_wake.wait_for(hold, wake_after, [] { return batch_ready || writer_stop; }))
                pthread_kill(main_thread, wake_signal);
            continue;
        }
        writer_wake.wait(hold);
    }
}

// The batch under way is finished and the writer stops; no new batch is
// taken. A run that leaves by exit() from somewhere else than its own
// shutdown (a library's, say) comes here too, so that nothing the writer uses
// is torn down under it; the store may not be whole then, and the next run
// takes what came since as one step, as after a kill.
void stop_writer() {
    if (!writer.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(writer_lock);
        writer_stop = true;
        writer_wake.notify_all();
    }
    writer.join();
}

// On the main thread, with the store whole: its changes become the writer's batch.
void hand_over(bool last) {
    std::unique_lock<std::mutex> hold(writer_lock);
    if (last) writer_wake.wait(hold, [] { return !batch_ready; });
    if (batch_ready || writer_failed) return;
    hold.unlock();
    batch_due.store(false);
    const bool changed = history_take_batch(open_file.bytes, batch);
    hold.lock();
    if (!changed && last) return;
    batch_ready = true;
    change_waits = false;
    change_told = false;
    writer_wake.notify_all();
}

// The file's bytes as memory of the program's own: read from the file only
// as they are used (a long history's room is not read at the start), and what
// the program writes stays in its memory until the writer puts it in the file.
uint8_t* store_of_file(int fd, size_t size) {
    void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    return bytes == MAP_FAILED ? nullptr : static_cast<uint8_t*>(bytes);
}

std::string errno_text() {
    return std::strerror(errno);
}

// Memory of the program's own for a store of size bytes; null when there is none.
uint8_t* store_memory(size_t size) {
    void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return bytes == MAP_FAILED ? nullptr : static_cast<uint8_t*>(bytes);
}

// The disk of the history at path: its name, its journal's and the name a
// history moving into another room is written under.
FileHistoryDisk disk_named(const std::string& path) {
    FileHistoryDisk disk;
    disk.names[int(HistoryFile::store)] = path;
    disk.names[int(HistoryFile::journal)] = history_journal_path(path);
    disk.names[int(HistoryFile::moving)] = path + ".moving";
    return disk;
}

// A new history under the disk's name for it, room_mb of room, space taken up front.
bool make_file(FileHistoryDisk& disk, uint32_t room_mb, const HistoryHostWords& owner,
               std::string& reason) {
    if (!disk.make(HistoryFile::store, history_store_bytes(uint64_t(room_mb) << 20))) {
        reason = errno_text();
        return false;
    }
    if (!disk.write(HistoryFile::store, history_host_words_at,
                    reinterpret_cast<const uint8_t*>(&owner), sizeof owner)) {
        reason = errno_text();
        disk.remove(HistoryFile::store);
        return false;
    }
    return true;
}

// The journal beside the history, made when missing; its name made durable
// with the history's, so that a journal written is found after a power cut.
int open_journal(const std::string& path, bool made_history) {
    const std::string journal = history_journal_path(path);
    int fd = open(journal.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    const bool made = fd >= 0;
    if (!made && errno == EEXIST) fd = open(journal.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 && (made || made_history)) {
        const int dir = open(parent_directory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
    }
    return fd;
}

void close_fds(FileHistoryDisk& disk) {
    for (int& fd : disk.fds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

std::string steps_text(uint32_t n) {
    return std::to_string(n) + (n == 1 ? " step" : " steps");
}

// The kept history, attached with the room it was made with, moves into one
// of room_mb (history_move_out). note tells what happened: the history moved,
// or why it keeps its room (read again and attached as it was). False with
// the reason when not even the old history can be had.
bool move_to_room(const std::string& path, FileHistoryDisk& disk, uint8_t*& bytes, size_t& size,
                  uint32_t room_mb, std::string& note, std::string& reason) {
    const uint32_t before = history_undo_count() + history_redo_count();
    const size_t new_size = size_t(history_store_bytes(uint64_t(room_mb) << 20));
    uint8_t* to = store_memory(new_size);
    auto stay = [&](const std::string& why) {
        note = safe_excerpt(path) + ": " + why + "; the history keeps its room of " +
               std::to_string((size - history_fixed_bytes) >> 20) + " MB";
        if (to) munmap(to, new_size);
        if (disk.fds[1] < 0) disk.fds[1] = open_journal(path, true);
        if (disk.read(HistoryFile::store, 0, bytes, size) != size) {
            reason = "cannot be read";
            return false;
        }
        attach_history_store(bytes, size);
        return true;
    };
    if (!to) return stay(errno_text());
    switch (history_move_out(disk, to, new_size, reason)) {
    case HistoryMove::no_room:
        return stay("its steps cannot be moved");
    case HistoryMove::not_written:
        return stay(safe_excerpt(disk.names[int(HistoryFile::moving)]) + ": " + reason);
    case HistoryMove::not_renamed:
        return stay(reason);
    case HistoryMove::moved:
        break;
    }
    munmap(bytes, size);
    bytes = to;
    size = new_size;
    if (disk.fds[1] < 0) disk.fds[1] = open_journal(path, true);
    const uint32_t kept = history_undo_count() + history_redo_count();
    note = safe_excerpt(path) + ": history moved to a room of " + std::to_string(room_mb) +
           " MB (" + steps_text(kept) + " kept" +
           (kept < before ? ", " + std::to_string(before - kept) + " dropped" : "") + ")";
    return true;
}

} // namespace

std::string history_file_path(const std::string& vram_path) {
    return vram_path + ".history";
}

std::string history_journal_path(const std::string& history_path) {
    return history_path + ".journal";
}

bool history_file_open(const std::string& vram_path, const GraphicsMemoryFile& vram,
                       uint32_t room_mb, std::string& note) {
    history_file_close();
    if (room_mb == 0) return true;
    const std::string path = history_file_path(vram_path);
    const std::string journal = history_journal_path(path);
    FileHistoryDisk disk = disk_named(path);
    // What a move into another room left when it was cut off.
    remove_abandoned_file(disk.names[int(HistoryFile::moving)]);
    struct stat vram_stat;
    if (fstat(vram.fd, &vram_stat) != 0) {
        note = safe_excerpt(path) + ": " + errno_text() + "; no undo this run";
        return false;
    }
    const HistoryHostWords owner = owner_of(vram_stat);
    std::string reason;
    disk.fds[0] = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    const char* set_aside_because = nullptr;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    auto give_up = [&](const std::string& why) {
        note = safe_excerpt(path) + ": " + why + "; no undo this run";
        attach_history_store(nullptr, 0);
        if (bytes) munmap(bytes, size);
        close_fds(disk);
        return false;
    };
    if (disk.fds[0] >= 0) {
        struct stat st;
        if (fstat(disk.fds[0], &st) != 0 || !S_ISREG(st.st_mode))
            return give_up("not a regular file");
        // What the last run made durable: a whole journal is written in.
        disk.fds[1] = open(journal.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (history_recover(disk, reason) == HistoryRecovery::failed) return give_up(reason);
        size = size_t(st.st_size);
        HistoryHostWords found = {};
        if (size < history_fixed_bytes ||
            disk.read(HistoryFile::store, history_host_words_at, reinterpret_cast<uint8_t*>(&found),
                      sizeof found) != sizeof found ||
            std::memcmp(found.magic, owner.magic, sizeof owner.magic) != 0) {
            set_aside_because = "is damaged";
        } else if (found.device != owner.device || found.inode != owner.inode) {
            set_aside_because = "belongs to another graphics memory file";
        } else if (!(bytes = store_of_file(disk.fds[0], size))) {
            return give_up("cannot be read (" + errno_text() + ")");
        } else if (attach_history_store(bytes, size) == HistoryAttach::damaged) {
            // Checked once, as it is taken (one made but never used, cut off at
            // once, is simply taken); the mapping is the program's own, so the
            // file is set aside as it was.
            attach_history_store(nullptr, 0);
            set_aside_because = "is damaged";
        }
        if (set_aside_because) {
            if (bytes) munmap(bytes, size);
            bytes = nullptr;
            close_fds(disk);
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
        return give_up(errno_text());
    }
    const bool made = disk.fds[0] < 0;
    if (made) {
        // A journal left without its history belongs to none.
        unlink(journal.c_str());
        if (!make_file(disk, room_mb, owner, reason)) return give_up(reason);
        size = size_t(history_store_bytes(uint64_t(room_mb) << 20));
        bytes = store_memory(size);
        if (!bytes) return give_up(errno_text());
        std::memcpy(bytes + history_host_words_at, &owner, sizeof owner);
    }
    if (disk.fds[1] < 0) disk.fds[1] = open_journal(path, made);
    if (disk.fds[1] < 0) return give_up(safe_excerpt(journal) + ": " + errno_text());
    if (made) attach_history_store(bytes, size);
    // A history made with another room moves into one of the room asked for.
    if (size != size_t(history_store_bytes(uint64_t(room_mb) << 20)) &&
        !move_to_room(path, disk, bytes, size, room_mb, note, reason)) {
        attach_history_store(nullptr, 0);
        return give_up(reason);
    }
    if (disk.fds[1] < 0) {
        attach_history_store(nullptr, 0);
        return give_up(safe_excerpt(journal) + ": " + errno_text());
    }
    open_file.disk = disk;
    open_file.path = path;
    open_file.bytes = bytes;
    open_file.size = size;
    open_file.vram = vram.bytes;
    open_file.vram_size = graphics_memory_bytes;
    change_waits = batch_ready = writer_stop = writer_failed = change_told = false;
    batch_due.store(false);
    last_batch = Clock::time_point();
    main_thread = pthread_self();
    struct sigaction wake = {};
    wake.sa_handler = [](int) {};
    sigemptyset(&wake.sa_mask);
    wake.sa_flags = SA_RESTART; // only waits are cut short, reads and writes go on
    sigaction(wake_signal, &wake, &signal_before);
    static const bool stopped_at_exit = std::atexit(stop_writer) == 0;
    (void)stopped_at_exit;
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
    if (!change_told) {
        change_told = true;
        bool now;
        {
            std::lock_guard<std::mutex> hold(writer_lock);
            change_waits = true;
            // The first change after a quiet while goes at once.
            now = !batch_ready && Clock::now() >= last_batch + batch_every;
            if (!now) writer_wake.notify_all();
        }
        if (now) batch_due.store(true);
    }
    history_file_poll();
}

bool history_file_keeps_steps() {
    std::lock_guard<std::mutex> hold(writer_lock);
    return !writer_failed;
}

void history_file_poll() {
    if (batch_due.load(std::memory_order_relaxed)) hand_over(false);
}

void history_file_close() {
    if (writer.joinable()) {
        // The last state, whole now, written before the run ends.
        hand_over(true);
        stop_writer();
        sigaction(wake_signal, &signal_before, nullptr);
    }
    if (!in_memory.empty()) {
        attach_history_store(nullptr, 0);
        in_memory = std::vector<uint8_t>();
    }
    if (!open_file.bytes) return;
    attach_history_store(nullptr, 0);
    munmap(open_file.bytes, open_file.size);
    close_fds(open_file.disk);
    open_file = Open{};
    batch = HistoryBatch{};
}

void history_file_write_through(HistoryDisk* disk) {
    std::lock_guard<std::mutex> hold(writer_lock);
    write_through = disk;
}

HistoryDisk& history_file_disk() {
    return open_file.disk;
}

bool history_file_read(const std::string& history_path, std::vector<uint8_t>& store,
                       std::string& reason) {
    MemoryHistoryDisk disk;
    for (HistoryFile file : {HistoryFile::store, HistoryFile::journal}) {
        const std::string path =
            file == HistoryFile::store ? history_path : history_journal_path(history_path);
        FileHistoryDisk on_disk;
        on_disk.fds[0] = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (on_disk.fds[0] < 0) {
            if (file == HistoryFile::journal && errno == ENOENT) break;
            reason = errno_text();
            return false;
        }
        struct stat st;
        std::vector<uint8_t>& bytes = disk.files[int(file)];
        if (fstat(on_disk.fds[0], &st) != 0 || !S_ISREG(st.st_mode)) {
            close_fds(on_disk);
            reason = "not a regular file";
            return false;
        }
        bytes.resize(size_t(st.st_size));
        const bool read_whole =
            on_disk.read(HistoryFile::store, 0, bytes.data(), bytes.size()) == bytes.size();
        close_fds(on_disk);
        if (!read_whole) {
            reason = "cannot be read";
            return false;
        }
    }
    // The journal goes into the copy only: a reader leaves the files as they are.
    history_recover(disk, reason);
    store = std::move(disk.store());
    return true;
}

bool history_file_count(const std::string& vram_path, uint32_t& steps, uint32_t& applied,
                        uint64_t& room_bytes, std::string& reason) {
    std::vector<uint8_t> store;
    if (!history_file_read(history_file_path(vram_path), store, reason)) return false;
    if (store.size() < history_fixed_bytes) {
        reason = "not a history";
        return false;
    }
    struct Counter {
        uint32_t n = 0;
    } counter;
    const bool whole = history_read_steps(
        store.data(), store.size(),
        [](const HistoryStepView&, void* c) { ++static_cast<Counter*>(c)->n; }, &counter, applied);
    steps = counter.n;
    room_bytes = store.size() - history_fixed_bytes;
    if (!whole) reason = "damaged";
    return whole;
}
