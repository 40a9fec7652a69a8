// 8-bit gray PNG pictures in and out (libpng).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

bool write_gray_png(const std::string& path, const uint8_t* pixels, int width, int height,
                    std::string& error);
// Any PNG, colour turned to gray.
bool read_gray_png(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height,
                   std::string& error);
