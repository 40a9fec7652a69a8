/*
 * Checks the file that holds the two picture pages between runs: how it is made, opened, refused
 * and locked. Opening reports missing, opened or refused, and only a separate create call makes a
 * file. The frame buffer draws straight into the file's bytes once attached, so pages must be
 * detached before the file is closed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "linux/graphics_memory.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

class GraphicsMemory : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        reset_all_state();
        dir = make_temp_dir("shadink-vram-");
    }
    void TearDown() override {
        // Detaches the pages even when a test stopped early, so that the next one does not start
        // with pointers into a closed file.
        attach_pages(nullptr, nullptr);
        fs::remove_all(dir);
    }
};

TEST_F(GraphicsMemory, MissingFileIsMadeWhiteWithZeroTailsAndDirectories) {
    fs::path path = dir / "a" / "b" / "graphics.vram";
    GraphicsMemoryFile file;
    std::string reason;
    EXPECT_EQ(graphics_memory_open(path.string(), file, reason), GraphicsMemoryOpen::missing);
    // Opening a missing file must leave the disk alone; the directories appear only with the
    // create call.
    EXPECT_FALSE(fs::exists(dir / "a"));
    ASSERT_TRUE(graphics_memory_create(path.string(), file, reason)) << reason;
    for (uint32_t i = 0; i < graphics_memory_bytes; ++i) {
        // Each page is longer than its picture: the picture starts white, 255, and the rest of the
        // page is zero.
        uint8_t expected = (i % page_bytes) < picture_bytes ? 255 : 0;
        if (file.bytes[i] != expected) FAIL() << "byte " << i;
    }
    // Nothing is left over from making it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a" / "b"), fs::directory_iterator()), 1);
    graphics_memory_close(file);
}

TEST_F(GraphicsMemory, PagesLiveInTheFileAndOutlastTheRun) {
    fs::path path = dir / "graphics.vram";
    GraphicsMemoryFile file;
    std::string reason;
    ASSERT_TRUE(graphics_memory_create(path.string(), file, reason));
    attach_graphics_memory_file(file);
    select_access_page(1);
    put_pixel(639, 399, 7);
    select_access_page(0);
    put_pixel(0, 0, 9);
    // The pages point into the file's bytes, which are gone after the close.
    attach_pages(nullptr, nullptr);
    graphics_memory_close(file);
    std::string bytes = read_whole_file(path);
    ASSERT_EQ(bytes.size(), graphics_memory_bytes);
    EXPECT_EQ(uint8_t(bytes[0]), 9);
    // Page 1 follows page 0 directly, and the last pixel is at 399 * 640 + 639 = 255999 within it.
    EXPECT_EQ(uint8_t(bytes[page_bytes + 399 * 640 + 639]), 7);

    ASSERT_EQ(graphics_memory_open(path.string(), file, reason), GraphicsMemoryOpen::opened);
    EXPECT_EQ(file.bytes[0], 9);
    graphics_memory_close(file);
}

TEST_F(GraphicsMemory, WrongSizeIsRefusedAndLeftAsItIs) {
    // Empty, one byte short and one byte long; even an empty file is not taken for a new one.
    for (size_t size : {size_t(0), size_t(524287), size_t(524289)}) {
        SCOPED_TRACE(size);
        fs::path path = dir / "graphics.vram";
        { std::ofstream(path, std::ios::binary) << std::string(size, 'x'); }
        GraphicsMemoryFile file;
        std::string reason;
        EXPECT_EQ(graphics_memory_open(path.string(), file, reason), GraphicsMemoryOpen::refused);
        EXPECT_NE(reason.find("not 524288"), std::string::npos) << reason;
        // Creating must not replace a file that exists, whatever its size.
        EXPECT_FALSE(graphics_memory_create(path.string(), file, reason));
        EXPECT_EQ(read_whole_file(path), std::string(size, 'x'));
        EXPECT_EQ(file.bytes, nullptr);
    }
}

TEST_F(GraphicsMemory, SecondUserIsRefusedUntilTheFirstLetsGo) {
    fs::path path = dir / "graphics.vram";
    GraphicsMemoryFile first, second;
    std::string reason;
    ASSERT_TRUE(graphics_memory_create(path.string(), first, reason));
    // Both users are in one process here, so the lock has to tell two opens apart and not just two
    // processes.
    EXPECT_EQ(graphics_memory_open(path.string(), second, reason), GraphicsMemoryOpen::refused);
    EXPECT_EQ(reason, "in use by another run");
    graphics_memory_close(first);
    EXPECT_EQ(graphics_memory_open(path.string(), second, reason), GraphicsMemoryOpen::opened);
    graphics_memory_close(second);
}

TEST_F(GraphicsMemory, DirectoryInsteadOfAFileIsRefused) {
    fs::create_directory(dir / "graphics.vram");
    GraphicsMemoryFile file;
    std::string reason;
    EXPECT_EQ(graphics_memory_open((dir / "graphics.vram").string(), file, reason),
              GraphicsMemoryOpen::refused);
    EXPECT_FALSE(graphics_memory_create((dir / "graphics.vram").string(), file, reason));
}

} // namespace
