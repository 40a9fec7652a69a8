// The history beside the graphics memory file: <vram>.history, mapped as the
// core's history store, so that every step taken outlives the run, a crash and
// a kill. Its host words name the graphics memory file (device and inode): a
// history is only ever trusted with the picture it was taken from.
#pragma once
#include <cstdint>
#include <string>

struct GraphicsMemoryFile;

std::string history_file_path(const std::string& vram_path);

// Maps the history of the open graphics memory file and attaches it as the
// core's store, made when missing with room for room_mb megabytes of steps. A
// history of another file, or a damaged one, is set aside (renamed to
// <history>.set-aside) and a fresh one made; note then says so in one line.
// False, with the reason in note, when no history can be had: the run goes on
// without undo. room_mb 0 touches nothing and keeps history off.
bool history_file_open(const std::string& vram_path, const GraphicsMemoryFile& vram,
                       uint32_t room_mb, std::string& note);
// A history in memory alone, room_mb of room (a replay that keeps no file).
void history_in_memory_open(uint32_t room_mb);
// The history changed: its own writer makes it and the picture durable soon,
// off the pen's path.
void history_file_changed();
// Durable, let go, history off.
void history_file_close();

// For shadink-vram: how many steps the history of the graphics memory file at
// vram_path holds and how many of them are in the picture; false with the
// reason when there is none or it is not whole.
bool history_file_count(const std::string& vram_path, uint32_t& steps, uint32_t& applied,
                        std::string& reason);
