// The graphics memory file: both pages of the frame buffer, kept on disk so the
// picture outlives the program as it outlives a program on the machine.
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t graphics_memory_bytes = 524288; // page 0, then page 1

struct GraphicsMemoryFile {
    int fd = -1;
    uint8_t* bytes = nullptr; // mapped, shared with the file (a copy when read_only)
    bool read_only = false;   // opened only to be read: nothing reaches the file
    // The overlay file beside it: what the panel, the pop-ups and the cursors
    // cover while they are drawn, so a run cut off can have it put back.
    int overlay_fd = -1;
    uint8_t* overlay_bytes = nullptr;
    std::string overlay_path;
};

enum class GraphicsMemoryOpen { opened, missing, refused };

// The overlay file of the graphics memory file at path: beside the file itself
// (every link resolved), named after it.
std::string overlay_file_path(const std::string& path);

// Maps an existing file, locked against any other user. The file is never
// changed here; a file of the wrong size is refused and left as it is.
// On refusal, reason says why. to_read: a file that may only be read is taken
// too, into memory of the caller's own (read_only), locked against any run.
GraphicsMemoryOpen graphics_memory_open(const std::string& path, GraphicsMemoryFile& file,
                                        std::string& reason, bool to_read = false);
// Creates a missing file (and its directories): white paper on both pictures,
// zeros in the hidden tails; then maps it as graphics_memory_open does. An
// existing file is opened, not touched.
bool graphics_memory_create(const std::string& path, GraphicsMemoryFile& file, std::string& reason);
// The file at path is no longer the one this run holds (replaced or removed
// under it): the run's pages are written to a file of their own beside it
// (path.run-PID) and one line on standard error says so and where. False when
// even that fails (the line says so too); true when nothing was replaced.
bool graphics_memory_keep_if_replaced(const GraphicsMemoryFile& file, const std::string& path);
// Writes the pages back and lets the file go.
void graphics_memory_close(GraphicsMemoryFile& file);

// The frame buffer's pages become the file's.
void attach_graphics_memory_file(const GraphicsMemoryFile& file);

// With the file attached: maps its overlay file (made when missing, or when it
// belongs to no earlier run of this file) as the core's overlay record, and
// puts back on page 0 what a run that was cut off left drawn over the picture.
// False, with reason, when no overlay file can be had; the run can go on
// without one.
bool graphics_memory_keep_overlays(GraphicsMemoryFile& file, const std::string& path,
                                   std::string& reason);
// For a tool that opens the file between runs: when a run was cut off with
// overlays drawn, the picture under them is put back first (with the file's
// pages attached meanwhile) and the overlay file removed. Nothing is made.
void graphics_memory_put_back_left_overlays(GraphicsMemoryFile& file, const std::string& path);

// Puts levels (640 x 400, row by row) into page 0 or 1 of an open file between
// runs, written ahead through the overlay record: a tool cut off at any moment
// leaves the page as before or as after for the next run or tool to find. A
// record that a run cut off left is put back first. False, with reason, when
// no overlay file can be had (nothing is changed then).
bool graphics_memory_put_page(GraphicsMemoryFile& file, const std::string& path, int page,
                              const uint8_t* levels, std::string& reason);

// Called from a SIGBUS handler with the faulting address: when it lies in the
// graphics memory or its overlay file (cut short from outside, or a disk that
// filled up under a sparse file), writes one line naming the file, puts plain
// memory in place of the mapping so the run can leave in order, and returns
// true. Uses only what a signal handler may.
bool graphics_memory_fault(const void* address);
// True once graphics_memory_fault took a fault.
bool graphics_memory_faulted();
