// The history beside the graphics memory file: <vram>.history, the core's
// history store, kept in the program's own memory while it runs and written
// durably by a writer of its own (through the journal <vram>.history.journal),
// so that a kill or a power cut at any moment leaves a history in which every
// step still undoes exactly. Its host words name the graphics memory file
// (device and inode): a history is only ever trusted with the picture it was
// taken from.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct GraphicsMemoryFile;
class HistoryDisk;

std::string history_file_path(const std::string& vram_path);
std::string history_journal_path(const std::string& history_path);

// Reads the history of the open graphics memory file (what its journal says
// written in first) and attaches it as the core's store, made when missing
// with room for room_mb megabytes of steps. A history of another file, or a
// damaged one, is set aside (renamed to <history>.set-aside) and a fresh one
// made; note then says so in one line. False, with the reason in note, when
// no history can be had: the run goes on without undo. room_mb 0 touches
// nothing and keeps history off.
bool history_file_open(const std::string& vram_path, const GraphicsMemoryFile& vram,
                       uint32_t room_mb, std::string& note);
// A history in memory alone, room_mb of room (a replay that keeps no file).
void history_in_memory_open(uint32_t room_mb);
// The history changed (the store is whole now): its writer makes it and the
// picture durable soon, off the pen's path.
void history_file_changed();
// A moment the store is whole (the program polls a key): the writer's next
// batch is handed over when it is due. Costs next to nothing otherwise.
void history_file_poll();
// The last state written durably, let go, history off.
void history_file_close();
// False once the disk refused the writer: later steps are not kept after this
// run (the run undoes and redoes them as before).
bool history_file_keeps_steps();
// The disk the writer puts the run's batches on: the run's own files
// (history_file_disk()), or one a test puts in front of them (a disk that is
// full or failing); null puts the files back.
void history_file_write_through(HistoryDisk* disk);
HistoryDisk& history_file_disk();

// For readers between runs: the history at history_path as the next run finds
// it (a whole journal written into the copy; the files are left as they are).
// False with the reason (errno kept) when it cannot be read.
bool history_file_read(const std::string& history_path, std::vector<uint8_t>& store,
                       std::string& reason);
// For shadink-vram: how many steps the history of the graphics memory file at
// vram_path holds, how many of them are in the picture and the room it keeps
// for them; false with the reason when there is none or it is not whole.
bool history_file_count(const std::string& vram_path, uint32_t& steps, uint32_t& applied,
                        uint64_t& room_bytes, std::string& reason);
