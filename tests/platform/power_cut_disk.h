// A history's disk that keeps every write, sync and change of names, in
// order, and builds the disk a power cut just before any of them leaves: of
// each file, what was written before its last sync; of the later writes, each
// 4 KB piece only where keep says so; the names as the last sync of the names
// left them, then each later change of them only where keep says so (a
// journaling file system keeps them in order, one that is not may keep any of
// them). It can also refuse one operation, as a full or failing disk does.
#pragma once
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "linux/history_journal.h"

struct CutDisk : HistoryDisk {
    enum Kind : uint8_t { wrote, synced, made, removed, renamed, names_synced };
    struct Op {
        Kind kind;
        HistoryFile file, to;
        int inode;   // the file written, synced, made or renamed
        uint64_t at; // a write's offset, a made file's length
        std::vector<uint8_t> bytes;
    };
    static constexpr uint32_t piece = 4096;

    std::vector<std::vector<uint8_t>> inodes; // what each file holds now
    int names[history_files] = {-1, -1, -1};  // the file under each name, -1: none
    std::vector<Op> ops;
    // The operation numbered refuse_at (ops.size() as it is asked) fails with
    // refuse_errno; a write refused writes its first half.
    size_t refuse_at = SIZE_MAX;
    int refuse_errno = 0;

    // The files of start as they are when the ops begin: the history and its
    // journal, as a run has them open (empty when new), and the moving one
    // when it is not empty.
    explicit CutDisk(const MemoryHistoryDisk& start) {
        for (int f = 0; f < history_files; ++f)
            if (HistoryFile(f) != HistoryFile::moving || !start.files[f].empty()) {
                names[f] = int(inodes.size());
                inodes.push_back(start.files[f]);
            }
        first_inodes = inodes;
        std::copy(names, names + history_files, first_names);
    }

    // What is under the name now (empty when none).
    const std::vector<uint8_t>& now(HistoryFile file) const {
        static const std::vector<uint8_t> none;
        return names[int(file)] < 0 ? none : inodes[size_t(names[int(file)])];
    }

    uint64_t size(HistoryFile file) override { return now(file).size(); }
    size_t read(HistoryFile file, uint64_t at, uint8_t* out, size_t n) override {
        const std::vector<uint8_t>& f = now(file);
        if (at >= f.size()) return 0;
        const size_t got = std::min<size_t>(n, size_t(f.size() - at));
        std::copy(f.begin() + long(at), f.begin() + long(at + got), out);
        return got;
    }
    bool write(HistoryFile file, uint64_t at, const uint8_t* bytes, size_t n) override {
        const int inode = names[int(file)];
        if (inode < 0) return fail(EBADF);
        if (refused()) {
            put(file, inode, at, bytes, n / 2);
            return fail(refuse_errno);
        }
        put(file, inode, at, bytes, n);
        return true;
    }
    bool sync(HistoryFile file) override {
        if (names[int(file)] < 0) return fail(EBADF);
        if (refused()) return fail(refuse_errno);
        ops.push_back({synced, file, file, names[int(file)], 0, {}});
        return true;
    }
    bool make(HistoryFile file, uint64_t length) override {
        if (names[int(file)] >= 0) return fail(EEXIST);
        if (refused()) return fail(refuse_errno);
        names[int(file)] = int(inodes.size());
        inodes.emplace_back(size_t(length), 0);
        ops.push_back({made, file, file, names[int(file)], length, {}});
        return true;
    }
    bool remove(HistoryFile file) override {
        if (names[int(file)] < 0) return true;
        if (refused()) return fail(refuse_errno);
        ops.push_back({removed, file, file, names[int(file)], 0, {}});
        names[int(file)] = -1;
        return true;
    }
    bool rename(HistoryFile from, HistoryFile to) override {
        if (names[int(from)] < 0) return fail(ENOENT);
        if (refused()) return fail(refuse_errno);
        ops.push_back({renamed, from, to, names[int(from)], 0, {}});
        names[int(to)] = names[int(from)];
        names[int(from)] = -1;
        return true;
    }
    bool sync_names() override {
        if (refused()) return fail(refuse_errno);
        ops.push_back({names_synced, HistoryFile::store, HistoryFile::store, -1, 0, {}});
        return true;
    }

    // The disk a power cut just before ops[cut] leaves, and which names it has.
    struct Left {
        MemoryHistoryDisk disk;
        bool present[history_files];
    };
    template <typename Keep> Left after_cut(size_t cut, Keep keep) const {
        cut = std::min(cut, ops.size());
        std::vector<size_t> last_sync(inodes.size(), 0);
        size_t names_durable = 0;
        for (size_t i = 0; i < cut; ++i) {
            if (ops[i].kind == synced) last_sync[size_t(ops[i].inode)] = i + 1;
            if (ops[i].kind == names_synced) names_durable = i + 1;
        }
        std::vector<std::vector<uint8_t>> files = first_inodes;
        files.resize(inodes.size());
        int name[history_files];
        std::copy(first_names, first_names + history_files, name);
        for (size_t i = 0; i < cut; ++i) {
            const Op& op = ops[i];
            const bool durable = op.inode >= 0 && i < last_sync[size_t(op.inode)];
            std::vector<uint8_t>& f = op.inode >= 0 ? files[size_t(op.inode)] : files[0];
            if (op.kind == wrote) {
                for (uint64_t from = op.at; from < op.at + op.bytes.size();) {
                    const uint64_t to =
                        std::min<uint64_t>((from / piece + 1) * piece, op.at + op.bytes.size());
                    if (durable || keep()) {
                        if (f.size() < to) f.resize(size_t(to));
                        std::copy(op.bytes.begin() + long(from - op.at),
                                  op.bytes.begin() + long(to - op.at), f.begin() + long(from));
                    }
                    from = to;
                }
            } else if (op.kind == made) {
                if (durable || keep()) f.resize(std::max<size_t>(f.size(), size_t(op.at)));
            }
            const bool name_op = op.kind == made || op.kind == removed || op.kind == renamed;
            if (!name_op || !(i < names_durable || keep())) continue;
            if (op.kind == made) name[int(op.file)] = op.inode;
            if (op.kind == removed && name[int(op.file)] == op.inode) name[int(op.file)] = -1;
            if (op.kind == renamed) {
                if (name[int(op.file)] == op.inode) name[int(op.file)] = -1;
                name[int(op.to)] = op.inode;
            }
        }
        Left left;
        for (int f = 0; f < history_files; ++f) {
            left.present[f] = name[f] >= 0;
            if (name[f] >= 0) left.disk.files[f] = files[size_t(name[f])];
        }
        return left;
    }

  private:
    std::vector<std::vector<uint8_t>> first_inodes;
    int first_names[history_files];
    bool fail(int err) {
        errno = err;
        return false;
    }
    bool refused() {
        if (ops.size() != refuse_at) return false;
        refuse_at = SIZE_MAX;
        return true;
    }
    void put(HistoryFile file, int inode, uint64_t at, const uint8_t* bytes, size_t n) {
        std::vector<uint8_t>& f = inodes[size_t(inode)];
        if (f.size() < at + n) f.resize(size_t(at + n));
        std::copy(bytes, bytes + n, f.begin() + long(at));
        ops.push_back({wrote, file, file, inode, at, {bytes, bytes + n}});
    }
};
