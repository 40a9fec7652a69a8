// The graphics memory file: both pages of the frame buffer, kept on disk so the
// picture outlives the program as it outlives a program on the machine.
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t graphics_memory_bytes = 524288; // page 0, then page 1

struct GraphicsMemoryFile {
    int fd = -1;
    uint8_t* bytes = nullptr; // mapped, shared with the file
};

enum class GraphicsMemoryOpen { opened, missing, refused };

// Maps an existing file, locked against any other user. The file is never
// changed here; a file of the wrong size is refused and left as it is.
// On refusal, reason says why.
GraphicsMemoryOpen graphics_memory_open(const std::string& path, GraphicsMemoryFile& file,
                                        std::string& reason);
// Creates a missing file (and its directories): white paper on both pictures,
// zeros in the hidden tails; then maps it as graphics_memory_open does. An
// existing file is opened, not touched.
bool graphics_memory_create(const std::string& path, GraphicsMemoryFile& file, std::string& reason);
// Writes the pages back and lets the file go.
void graphics_memory_close(GraphicsMemoryFile& file);

// The frame buffer's pages become the file's.
void attach_graphics_memory_file(const GraphicsMemoryFile& file);
