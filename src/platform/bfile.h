// The kit's buffered files. One file is open at a time, through the one buffer
// the program lends the kit; with no buffer (size 0) every byte goes to the
// system on its own.
#pragma once
#include <cstdint>

using BFile = int16_t; // a handle; negative: none

// -1 when the file cannot be opened.
BFile bfile_open_read(const char* path);
// Creates the file, or truncates an existing one; -1 when it cannot.
BFile bfile_create(const char* path);
// The buffer for the open file and the next ones; size 0 switches it off.
void bfile_set_buffer(uint8_t* buffer, uint16_t size);

// 0..255, or -1 at the end of the file (a read error ends the file too).
int16_t bfile_get_byte(BFile file);
// Two bytes, the first as the low byte; past the end each missing byte is -1.
int16_t bfile_get_word(BFile file);

// Each is false once anything written to the file has failed.
bool bfile_put_byte(BFile file, uint8_t byte);
bool bfile_put_word(BFile file, uint16_t word);
bool bfile_put_block(BFile file, const void* bytes, uint16_t size);
// Buffered bytes out to the file and down to the disk.
bool bfile_flush(BFile file);
// False when any write, the flush or the close itself failed.
bool bfile_close(BFile file);

// Puts a finished file in the place of another in one step.
bool bfile_replace(const char* from, const char* to);
void bfile_remove(const char* path);

// Closes what is open and forgets the buffer.
void reset_bfile();
