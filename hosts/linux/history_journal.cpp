/*
 * Writes changed ranges of the store to disk in batches, and after a cut brings the store file
 * back to a whole batch. history_take_batch copies the changed ranges into one image under a new
 * number; history_write_batch puts that image in the journal, then the ranges in the store file,
 * then marks the journal done. history_recover checks a journal not marked done and repeats its
 * range writes. history_move_out writes a store under another name and renames it into place. The
 * batch number in the host words ties a journal to its store.
 */
#include "linux/history_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linux/host_paths.h"

const char history_host_magic[16] = "Shadink history";

namespace {

// The journal's first bytes; the ranges follow.
struct JournalHead {
    char magic[8];
    uint64_t batch;
    uint64_t ranges;
    uint64_t body_bytes;
    uint64_t body_check;
    // Outside body_check but inside head_check, so marking a batch done rewrites just the 64 byte
    // head and leaves the body as it lies.
    uint64_t done;
    uint64_t spare;
    uint64_t head_check; // of the bytes before it
};
constexpr uint32_t head_bytes = sizeof(JournalHead);
static_assert(head_bytes == 64);
constexpr char journal_magic[8] = "ShJrnl1";
constexpr uint32_t range_head_bytes = 16; // offset, length

// Four words at a time, each lane on its own: a batch of a few megabytes is
// checked in well under a millisecond.
uint64_t check_of(const uint8_t* p, size_t n) {
    // The length goes into the first lane because the tail is padded with zeros: without it, a 3
    // byte input and the same input with a zero byte added would give the same check.
    uint64_t lane[4] = {0x243F6A8885A308D3ull ^ n, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                        0x082EFA98EC4E6C89ull};
    // Each step can be undone for a given word (xor, an odd multiplier, a shifted xor), so a
    // change confined to one word always changes the result.
    auto mix = [](uint64_t& h, uint64_t w) {
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 32;
    };
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        uint64_t w[4];
        std::memcpy(w, p + i, 32);
        for (int k = 0; k < 4; ++k) mix(lane[k], w[k]);
    }
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        mix(lane[0], w);
    }
    uint64_t last = 0;
    std::memcpy(&last, p + i, n - i);
    mix(lane[0], last ^ 0xFF00000000000000ull);
    for (int k = 1; k < 4; ++k) mix(lane[0], lane[k]);
    return lane[0];
}

void seal_head(JournalHead& head) {
    head.head_check =
        check_of(reinterpret_cast<const uint8_t*>(&head), offsetof(JournalHead, head_check));
}

uint64_t word_at(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

} // namespace

size_t MemoryHistoryDisk::read(HistoryFile file, uint64_t at, uint8_t* out, size_t n) {
    const std::vector<uint8_t>& f = files[int(file)];
    if (at >= f.size()) return 0;
    const size_t got = f.size() - at < n ? size_t(f.size() - at) : n;
    std::memcpy(out, f.data() + at, got);
    return got;
}

bool MemoryHistoryDisk::write(HistoryFile file, uint64_t at, const uint8_t* bytes, size_t n) {
    std::vector<uint8_t>& f = files[int(file)];
    if (f.size() < at + n) f.resize(at + n);
    std::memcpy(f.data() + at, bytes, n);
    return true;
}

bool MemoryHistoryDisk::make(HistoryFile file, uint64_t length) {
    files[int(file)].assign(size_t(length), 0);
    return true;
}

bool MemoryHistoryDisk::remove(HistoryFile file) {
    files[int(file)].clear();
    return true;
}

bool MemoryHistoryDisk::rename(HistoryFile from, HistoryFile to) {
    files[int(to)] = std::move(files[int(from)]);
    files[int(from)].clear();
    return true;
}

uint64_t FileHistoryDisk::size(HistoryFile file) {
    struct stat st;
    const int fd = fds[int(file)];
    return fd >= 0 && fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
}

size_t FileHistoryDisk::read(HistoryFile file, uint64_t at, uint8_t* out, size_t n) {
    const int fd = fds[int(file)];
    size_t got = 0;
    while (fd >= 0 && got < n) {
        const ssize_t r = pread(fd, out + got, n - got, off_t(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += size_t(r);
    }
    return got;
}

bool FileHistoryDisk::write(HistoryFile file, uint64_t at, const uint8_t* bytes, size_t n) {
    const int fd = fds[int(file)];
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    for (size_t put = 0; put < n;) {
        const ssize_t w = pwrite(fd, bytes + put, n - put, off_t(at + put));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A write of zero bytes sets no errno, so one is given here for the reason that
            // callers build from it.
            if (w == 0) errno = ENOSPC;
            return false;
        }
        put += size_t(w);
    }
    return true;
}

bool FileHistoryDisk::sync(HistoryFile file) {
    const int fd = fds[int(file)];
    return fd >= 0 && fdatasync(fd) == 0;
}

bool FileHistoryDisk::make(HistoryFile file, uint64_t length) {
    const std::string& name = names[int(file)];
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    // posix_fallocate returns its error instead of setting errno, and refuses length 0. Where the
    // file system cannot reserve, ftruncate gives the length without space behind it, so later
    // writes may still run out.
    int err = length ? posix_fallocate(fd, 0, off_t(length)) : 0;
    if (err == EINVAL || err == EOPNOTSUPP) err = ftruncate(fd, off_t(length)) == 0 ? 0 : errno;
    if (err) {
        close(fd);
        unlink(name.c_str());
        errno = err;
        return false;
    }
    hold_while_written(fd);
    fds[int(file)] = fd;
    return true;
}

bool FileHistoryDisk::remove(HistoryFile file) {
    int& fd = fds[int(file)];
    if (fd >= 0) close(fd);
    fd = -1;
    return unlink(names[int(file)].c_str()) == 0 || errno == ENOENT;
}

bool FileHistoryDisk::rename(HistoryFile from, HistoryFile to) {
    // Names first: when the rename fails, both descriptors still match their files. Afterwards the
    // moved file keeps its open descriptor, which follows the file and not the name.
    if (::rename(names[int(from)].c_str(), names[int(to)].c_str()) != 0) return false;
    if (fds[int(to)] >= 0) close(fds[int(to)]);
    fds[int(to)] = fds[int(from)];
    fds[int(from)] = -1;
    return true;
}

bool FileHistoryDisk::sync_names() {
    // A file's own sync does not promise that its name survives a cut; the directory's does. One
    // directory is synced, so all three names must lie in it.
    const int dir = open(parent_directory(names[0]).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const bool synced = fsync(dir) == 0;
    close(dir);
    return synced;
}

void HistoryBatch::clear() {
    image.assign(head_bytes, 0);
    ranges = 0;
}

void HistoryBatch::add(uint64_t offset, const uint8_t* bytes, uint64_t n) {
    if (image.size() < head_bytes) image.assign(head_bytes, 0);
    const uint64_t range[2] = {offset, n};
    const uint8_t* head = reinterpret_cast<const uint8_t*>(range);
    image.insert(image.end(), head, head + range_head_bytes);
    image.insert(image.end(), bytes, bytes + n);
    ++ranges;
}

bool history_take_batch(uint8_t* store, HistoryBatch& batch) {
    // The runs first, so the batch is copied once into room of its full size.
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    history_take_changes(
        [](uint64_t at, uint64_t n, void* context) {
            static_cast<std::vector<std::pair<uint64_t, uint64_t>>*>(context)->push_back({at, n});
        },
        &runs);
    batch.clear();
    if (runs.empty()) return false;
    HistoryHostWords words;
    std::memcpy(&words, store + history_host_words_at, sizeof words);
    // Raised in the store before the ranges are copied, so the image carries its own number in the
    // host words and the store file gets it along with the changes.
    batch.number = ++words.batch;
    std::memcpy(store + history_host_words_at, &words, sizeof words);
    // The host words' block is in every batch.
    if (runs[0].first != 0) runs.insert(runs.begin(), {0, 0});
    // Relies on a run at 0 coming first. A run added above has length 0 and grows here to a whole
    // block; an overlap with the next run would only repeat the same bytes.
    runs[0].second = std::max<uint64_t>(runs[0].second, history_block_bytes);
    size_t total = head_bytes;
    for (const auto& run : runs) total += range_head_bytes + run.second;
    batch.image.reserve(total);
    for (const auto& run : runs) batch.add(run.first, store + run.first, run.second);
    return true;
}

HistoryMove history_move_out(HistoryDisk& disk, uint8_t* to, size_t size, std::string& reason) {
    if (!history_move_store(to, size)) return HistoryMove::no_room;
    HistoryHostWords words;
    std::memcpy(&words, to + history_host_words_at, sizeof words);
    // history_recover accepts a journal whose number equals the store's or is one past it. With
    // the old store at 7, its journals are 7 or 8; the new store, at 9, takes 9 or 10.
    words.batch += 2;
    std::memcpy(to + history_host_words_at, &words, sizeof words);
    auto failed = [&](HistoryMove how, int err) {
        reason = std::strerror(err);
        disk.remove(HistoryFile::moving);
        return how;
    };
    // Nothing is removed when this fails: the name may have been taken already, and that file is
    // not this move's to delete.
    if (!disk.make(HistoryFile::moving, size)) {
        reason = std::strerror(errno);
        return HistoryMove::not_written;
    }
    struct Put {
        HistoryDisk& disk;
        const uint8_t* store;
        int err;
    } put{disk, to, 0};
    if (!disk.write(HistoryFile::moving, history_host_words_at,
                    reinterpret_cast<const uint8_t*>(&words), sizeof words))
        put.err = errno;
    // The moving file was made as zeros and to began as zeros, so the reported ranges make it
    // whole. The callback returns nothing, so the first error is kept and later ranges are
    // skipped.
    history_take_changes(
        [](uint64_t at, uint64_t n, void* context) {
            Put& p = *static_cast<Put*>(context);
            if (!p.err && !p.disk.write(HistoryFile::moving, at, p.store + at, size_t(n)))
                p.err = errno;
        },
        &put);
    // Before the rename: the history's name must not reach a file whose bytes are not yet on the
    // disk.
    if (!put.err && !disk.sync(HistoryFile::moving)) put.err = errno;
    if (put.err) return failed(HistoryMove::not_written, put.err);
    disk.remove(HistoryFile::journal);
    if (!disk.rename(HistoryFile::moving, HistoryFile::store))
        return failed(HistoryMove::not_renamed, errno);
    // The new journal's name, the rename and the old journal's going made
    // durable together.
    const bool journal_made = disk.make(HistoryFile::journal, 0);
    const int err = errno;
    disk.sync_names();
    if (!journal_made) errno = err;
    return HistoryMove::moved;
}

uint64_t history_journal_bytes(const uint8_t* bytes, size_t n) {
    JournalHead head;
    if (n < head_bytes) return 0;
    std::memcpy(&head, bytes, head_bytes);
    if (std::memcmp(head.magic, journal_magic, sizeof head.magic) != 0) return 0;
    // Subtracting avoids a wrap on a damaged length. With n 100, a body of 20 gives 84; one of 50
    // exceeds the 36 left and gives 100.
    return head.body_bytes > n - head_bytes ? n : head_bytes + head.body_bytes;
}

bool history_write_batch(HistoryDisk& disk, HistoryBatch& batch, std::string& reason) {
    JournalHead head = {};
    std::memcpy(head.magic, journal_magic, sizeof head.magic);
    head.batch = batch.number;
    head.ranges = batch.ranges;
    head.body_bytes = batch.image.size() - head_bytes;
    head.body_check = check_of(batch.image.data() + head_bytes, head.body_bytes);
    seal_head(head);
    std::memcpy(batch.image.data(), &head, head_bytes);
    auto refused = [&reason](const char* what) {
        reason = std::string(what) + ": " + std::strerror(errno);
        return false;
    };
    // The journal is not shortened: after a longer batch its old tail stays behind this one, and
    // body_bytes says where the body ends.
    if (!disk.write(HistoryFile::journal, 0, batch.image.data(), batch.image.size()))
        return refused("journal");
    // Must finish before the store is touched: a cut during the writes below can leave the store
    // half changed, and this journal is what mends it.
    if (!disk.sync(HistoryFile::journal)) return refused("journal");
    const uint8_t* p = batch.image.data() + head_bytes;
    for (uint32_t i = 0; i < batch.ranges; ++i) {
        const uint64_t at = word_at(p), n = word_at(p + 8);
        if (!disk.write(HistoryFile::store, at, p + range_head_bytes, n)) return refused("history");
        p += range_head_bytes + n;
    }
    if (!disk.sync(HistoryFile::store)) return refused("history");
    // Done: a cut before this lands only writes the same bytes in again.
    head.done = 1;
    seal_head(head);
    if (!disk.write(HistoryFile::journal, 0, reinterpret_cast<const uint8_t*>(&head), head_bytes))
        return refused("journal");
    return true;
}

HistoryRecovery history_recover(HistoryDisk& disk, std::string& reason) {
    const uint64_t journal_bytes = disk.size(HistoryFile::journal);
    if (journal_bytes == 0) return HistoryRecovery::nothing;
    JournalHead head;
    if (journal_bytes < head_bytes ||
        disk.read(HistoryFile::journal, 0, reinterpret_cast<uint8_t*>(&head), head_bytes) !=
            head_bytes ||
        std::memcmp(head.magic, journal_magic, sizeof head.magic) != 0)
        return HistoryRecovery::torn;
    const uint64_t sealed = head.head_check;
    seal_head(head);
    if (head.head_check != sealed || head.body_bytes > journal_bytes - head_bytes)
        return HistoryRecovery::torn;
    if (head.done) return HistoryRecovery::nothing;
    std::vector<uint8_t> body(head.body_bytes);
    if (disk.read(HistoryFile::journal, head_bytes, body.data(), body.size()) != body.size() ||
        check_of(body.data(), body.size()) != head.body_check)
        return HistoryRecovery::torn;
    // Every range lies in the history and the ranges fill the body.
    const uint64_t store_bytes = disk.size(HistoryFile::store);
    uint64_t walked = 0;
    for (uint64_t i = 0; i < head.ranges; ++i) {
        if (body.size() - walked < range_head_bytes) return HistoryRecovery::torn;
        const uint64_t at = word_at(body.data() + walked), n = word_at(body.data() + walked + 8);
        walked += range_head_bytes;
        // Each bound subtracts something already checked, so huge values cannot wrap. In a store
        // of 8192 bytes, at 4096 allows n up to 4096. No write happens until every range has
        // passed.
        if (n > body.size() - walked || at > store_bytes || n > store_bytes - at)
            return HistoryRecovery::torn;
        walked += n;
    }
    if (walked != body.size()) return HistoryRecovery::torn;
    // The history holds the batch before this one, or this one already.
    HistoryHostWords words = {};
    disk.read(HistoryFile::store, history_host_words_at, reinterpret_cast<uint8_t*>(&words),
              sizeof words);
    // A cut may come before or after the host words' block lands, so with the store at 7, journals
    // 7 and 8 both fit. Number 9 would skip a batch and 6 would bring back old bytes.
    if (head.batch != words.batch + 1 && head.batch != words.batch) return HistoryRecovery::other;
    for (uint64_t i = 0, p = 0; i < head.ranges; ++i) {
        const uint64_t at = word_at(body.data() + p), n = word_at(body.data() + p + 8);
        // On failure the journal stays not done, so the next start can repeat the whole batch over
        // a half written store.
        if (!disk.write(HistoryFile::store, at, body.data() + p + range_head_bytes, n)) {
            reason = std::strerror(errno);
            return HistoryRecovery::failed;
        }
        p += range_head_bytes + n;
    }
    if (!disk.sync(HistoryFile::store)) {
        reason = std::strerror(errno);
        return HistoryRecovery::failed;
    }
    head.done = 1;
    seal_head(head);
    disk.write(HistoryFile::journal, 0, reinterpret_cast<const uint8_t*>(&head), head_bytes);
    return HistoryRecovery::applied;
}
