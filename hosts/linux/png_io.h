// 8-bit gray PNG pictures in and out (libpng).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "shared/picture_import.h"

// The largest picture import takes, each side, and the largest chunk of extra
// data (text, profiles) it reads into memory; anything larger is refused
// before memory is taken for it.
constexpr uint32_t png_max_side = picture_max_side;
constexpr uint32_t png_max_chunk_bytes = 2 * 1024 * 1024;

// Writes a temporary file beside path and renames it over path, so a failed
// write leaves the old file as it was (a pipe or a device is written straight).
bool write_gray_png(const std::string& path, const uint8_t* pixels, int width, int height,
                    std::string& error);

// Any PNG, colour turned to gray (transparent parts white), fitted into a box
// of max_width x max_height: a larger picture is scaled down to fit with box
// averages, keeping its shape. Read a row at a time: whatever the picture, the
// memory taken is a few megabytes. error says in words why a file is refused.
bool import_gray_png(const std::string& path, int max_width, int max_height,
                     std::vector<uint8_t>& pixels, int& width, int& height, std::string& error);

// A picture no larger than max_width x max_height, whole; a larger one is
// refused (the check of what a program wrote).
bool read_gray_png(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height,
                   std::string& error, int max_width = 640, int max_height = 400);
