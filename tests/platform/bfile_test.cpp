/*
 * Checks buffered file access on real files: bytes, words and blocks go out and come back in
 * order, a failed open gives a negative handle, and a write error is not lost. The buffer is set
 * without naming a file, so it is state shared by whichever file is in use, and each test starts
 * from reset_all_state.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/bfile.h"
#include "reset_all.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Named for this process: test runs of other builds share the directory.
std::string temp_file(const char* name) {
    return (fs::temp_directory_path() / ("shadink-bfile-" + std::to_string(getpid()) + "-" + name))
        .string();
}

TEST(BFile, WritesAndReadsThroughBuffersOfEverySize) {
    // Six bytes are written, so each size takes another path: 0 works without a buffer, 1 splits
    // each word over two fills, 3 is filled exactly twice, and 160 holds everything until the
    // flush.
    for (uint16_t size : {0, 1, 3, 160}) {
        SCOPED_TRACE(size);
        reset_all_state();
        uint8_t buffer[160];
        std::string path = temp_file("rw");
        BFile f = bfile_create(path.c_str());
        ASSERT_GE(f, 0);
        bfile_set_buffer(buffer, size);
        EXPECT_TRUE(bfile_put_block(f, "abc", 3));
        EXPECT_TRUE(bfile_put_word(f, 0x1234));
        EXPECT_TRUE(bfile_put_byte(f, 0xFF));
        EXPECT_TRUE(bfile_flush(f));
        EXPECT_TRUE(bfile_close(f));
        bfile_set_buffer(buffer, 0);
        // Words are stored low byte first: 0x1234 becomes 34 12, and below, the bytes b and c read
        // back as 0x6362.
        EXPECT_EQ(read_whole_file(path), std::string("abc\x34\x12\xFF"));

        f = bfile_open_read(path.c_str());
        ASSERT_GE(f, 0);
        bfile_set_buffer(buffer, size);
        EXPECT_EQ(bfile_get_byte(f), 'a');
        EXPECT_EQ(bfile_get_word(f), int16_t(0x6362));
        EXPECT_EQ(bfile_get_word(f), 0x1234);
        // A stored FF reads as 255, which keeps it apart from the -1 for the end of the file.
        EXPECT_EQ(bfile_get_byte(f), 0xFF);
        EXPECT_EQ(bfile_get_byte(f), -1);
        EXPECT_EQ(bfile_get_word(f), -1);
        EXPECT_TRUE(bfile_close(f));
        std::remove(path.c_str());
    }
}

TEST(BFile, CreateTruncatesAndMissingFilesDoNotOpen) {
    reset_all_state();
    std::string path = temp_file("trunc");
    { std::ofstream(path) << "old contents"; }
    BFile f = bfile_create(path.c_str());
    ASSERT_GE(f, 0);
    EXPECT_TRUE(bfile_close(f));
    EXPECT_EQ(read_whole_file(path), "");
    std::remove(path.c_str());
    EXPECT_LT(bfile_open_read(path.c_str()), 0);
    EXPECT_LT(bfile_create((path + "/no/such/dir").c_str()), 0);
}

TEST(BFile, AWriteErrorIsReportedUpToTheClose) {
    reset_all_state();
    // This Linux device opens normally but fails each write as if the disk were full.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    uint8_t buffer[160];
    BFile f = bfile_create("/dev/full");
    ASSERT_GE(f, 0);
    bfile_set_buffer(buffer, 160);
    EXPECT_TRUE(bfile_put_byte(f, 1)); // still in the buffer
    EXPECT_FALSE(bfile_flush(f));
    // The buffer has room for this byte, so the failure is the earlier error, which the close
    // reports again.
    EXPECT_FALSE(bfile_put_byte(f, 2));
    EXPECT_FALSE(bfile_close(f));
    // The array goes out of scope here, so the file code must stop using it.
    bfile_set_buffer(buffer, 0);
}

TEST(BFile, ReplacePutsTheNewFileInPlace) {
    reset_all_state();
    std::string from = temp_file("new"), to = temp_file("old");
    { std::ofstream(from) << "new"; }
    { std::ofstream(to) << "old"; }
    EXPECT_TRUE(bfile_replace(from.c_str(), to.c_str()));
    EXPECT_EQ(read_whole_file(to), "new");
    EXPECT_FALSE(fs::exists(from));
    // The first call moved the source away, so there is nothing left to put in place.
    EXPECT_FALSE(bfile_replace(from.c_str(), to.c_str()));
    std::remove(to.c_str());
}

} // namespace
