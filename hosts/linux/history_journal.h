// The history's durable writes. The store lives in the program's memory; what
// changed of it goes to the disk in batches, each a whole state of the store:
// first into a journal beside the history (the ranges, their offsets, a
// checksum and the batch's number), made durable, and only then into the
// history in place, made durable, and the journal marked done. A power cut at
// any moment leaves the history as it was before the batch or as the batch
// makes it: recovery writes a whole journal in (again, if it was already:
// that changes nothing) and leaves a torn one alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "screen/history.h"

// The host's words in the store (history_owner()): whose picture the history
// is, and the number of the last batch written into it.
struct HistoryHostWords {
    char magic[16];
    uint64_t device, inode; // of the graphics memory file
    uint64_t batch;
};
static_assert(sizeof(HistoryHostWords) <= history_owner_bytes);
constexpr uint32_t history_host_words_at = 128; // where history_owner() points
extern const char history_host_magic[16];

// The files, as the writer, recovery and a move into another room reach
// them: every read, write and sync, and every change of their names, goes
// through here, so a test can keep each one and build the disk a power cut
// leaves behind. moving is a history being written whole under a name of its
// own, until it is renamed over the history.
enum class HistoryFile : uint8_t { store, journal, moving };
constexpr int history_files = 3;
class HistoryDisk {
  public:
    virtual ~HistoryDisk() = default;
    // The file's length, 0 when it is missing.
    virtual uint64_t size(HistoryFile file) = 0;
    // Bytes read at offset at; fewer at the file's end.
    virtual size_t read(HistoryFile file, uint64_t at, uint8_t* out, size_t n) = 0;
    virtual bool write(HistoryFile file, uint64_t at, const uint8_t* bytes, size_t n) = 0;
    // What was written to the file is on the disk.
    virtual bool sync(HistoryFile file) = 0;
    // A new file of length zeros under the file's name (false when the name
    // is taken or the space is not there).
    virtual bool make(HistoryFile file, uint64_t length) = 0;
    // The file's name gone (true when it was not there).
    virtual bool remove(HistoryFile file) = 0;
    // The file from takes the name of to, whose file goes.
    virtual bool rename(HistoryFile from, HistoryFile to) = 0;
    // The names as they are now are on the disk.
    virtual bool sync_names() = 0;
};

// The files in memory: a reader's copy (recovery writes into the copy), and
// what a test builds. A missing file is an empty one.
class MemoryHistoryDisk : public HistoryDisk {
  public:
    std::vector<uint8_t> files[history_files];
    std::vector<uint8_t>& store() { return files[0]; }
    std::vector<uint8_t>& journal() { return files[1]; }
    uint64_t size(HistoryFile file) override { return files[int(file)].size(); }
    size_t read(HistoryFile file, uint64_t at, uint8_t* out, size_t n) override;
    bool write(HistoryFile file, uint64_t at, const uint8_t* bytes, size_t n) override;
    bool sync(HistoryFile) override { return true; }
    bool make(HistoryFile file, uint64_t length) override;
    bool remove(HistoryFile file) override;
    bool rename(HistoryFile from, HistoryFile to) override;
    bool sync_names() override { return true; }
};

// The files on the disk, by their descriptors (-1: missing, never written),
// named by names (the history's, its journal's and the moving one's).
class FileHistoryDisk : public HistoryDisk {
  public:
    int fds[history_files] = {-1, -1, -1};
    std::string names[history_files];
    uint64_t size(HistoryFile file) override;
    size_t read(HistoryFile file, uint64_t at, uint8_t* out, size_t n) override;
    bool write(HistoryFile file, uint64_t at, const uint8_t* bytes, size_t n) override;
    bool sync(HistoryFile file) override;
    // Opened for reading and writing, held while it is written (a start
    // that finds a moving history held leaves it alone).
    bool make(HistoryFile file, uint64_t length) override;
    bool remove(HistoryFile file) override;
    bool rename(HistoryFile from, HistoryFile to) override;
    bool sync_names() override;
};

// A batch: the journal's image, its head left for the writer, then for each
// range of the store its offset, its length and its bytes.
struct HistoryBatch {
    std::vector<uint8_t> image;
    uint64_t number = 0;
    uint32_t ranges = 0;
    void clear();
    void add(uint64_t offset, const uint8_t* bytes, uint64_t n);
    bool empty() const { return ranges == 0; }
};

// The store's changes since the last batch, taken while the store is whole:
// the batch gets the next number, kept in the host words, and the block of
// the host words with it. False, and nothing taken, when nothing changed.
bool history_take_batch(uint8_t* store, HistoryBatch& batch);

// Writes the batch durably (journal, sync, in place, sync, journal done);
// false with the reason when the disk refused: the history then holds its last
// whole state, or that and a whole journal of this batch.
bool history_write_batch(HistoryDisk& disk, HistoryBatch& batch, std::string& reason);

enum class HistoryRecovery : uint8_t {
    nothing, // no journal, or one already done
    applied, // a whole journal was written in
    torn,    // a journal cut short or changed: left alone
    other,   // a journal of another batch than the history's next or last
    failed,  // the history could not be written (reason says why)
};
// Brings the history up to its last durable state.
HistoryRecovery history_recover(HistoryDisk& disk, std::string& reason);

enum class HistoryMove : uint8_t {
    moved,       // the new store has the history's name
    no_room,     // the steps cannot be moved into the new store
    not_written, // the new store cannot be made or written whole (reason)
    not_renamed, // it cannot take the history's name (reason)
};
// The history moves into a store of another room: the attached store's
// steps move into to (size bytes, all zeros, then the one attached), whose
// batch number is two past the old one's, so that a journal of the old
// history that a cut brings back is never written into it. The new store is
// written whole as the moving file and made durable; then the old journal
// goes, the new store is renamed over the history, a new journal is made and
// the names are made durable. A cut at any moment leaves the old history
// (whole, once recovered) or the new one. Anything but moved leaves the old
// history as it was, without the moving file (and maybe without its journal,
// which it does not need once recovered); the old store is then attached
// again by the caller. Moved with the journal missing when it cannot be made.
HistoryMove history_move_out(HistoryDisk& disk, uint8_t* to, size_t size, std::string& reason);

// How long the journal at the start of bytes says it is (at most n), 0 when
// bytes do not start with a journal.
uint64_t history_journal_bytes(const uint8_t* bytes, size_t n);
