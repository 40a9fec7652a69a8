// Conventional memory as MS-DOS hands it out: the program's own heap and the
// paragraph blocks of functions 48h and 49h draw on one pool whose size is the
// host's --dos-memory.
#pragma once
#include <cstdint>

// From the program's heap; null when the pool cannot hold it.
void* program_memory_request(uint16_t bytes);
// MS-DOS function 48h: a block of 16-byte paragraphs; null when it fails.
void* dos_block_request(uint16_t paragraphs);
// MS-DOS function 49h.
void dos_block_release(void* block);

// Bytes of the pool handed out and not given back.
uint32_t dos_memory_in_use();

// An empty pool of the given size (start of the program, tests).
void reset_dos_memory(uint32_t pool_bytes = 655360);
