#include "platform/dos_memory.h"

#include <cstdlib>
#include <vector>

// The pool counts what the program asked for and nothing more: a heap request
// costs exactly its bytes, a block its paragraphs times 16. There is no arena
// bookkeeping to charge, so a request succeeds while the bytes in use plus the
// request stay within the pool. Heap memory is never given back; a released
// block returns its bytes.
namespace {

struct Grant {
    void* memory;
    uint32_t bytes;
    bool block;
};

uint32_t pool_size = 655360;
uint32_t in_use;
// Lives to the very end of the process: what the program holds is given back by
// the system, as on the machine.
std::vector<Grant>& grants = *new std::vector<Grant>;

void* grant(uint32_t bytes, bool block) {
    if (bytes > pool_size - in_use) return nullptr;
    // Memory comes cleared so that a run does not depend on what was there.
    void* memory = std::calloc(1, bytes ? bytes : 1);
    if (!memory) return nullptr;
    grants.push_back({memory, bytes, block});
    in_use += bytes;
    return memory;
}

} // namespace

void* program_memory_request(uint16_t bytes) {
    return grant(bytes, false);
}

void* dos_block_request(uint16_t paragraphs) {
    return grant(uint32_t(paragraphs) * 16u, true);
}

void dos_block_release(void* block) {
    for (auto it = grants.begin(); it != grants.end(); ++it) {
        if (it->memory == block && it->block) {
            in_use -= it->bytes;
            std::free(it->memory);
            grants.erase(it);
            return;
        }
    }
    // Not a block of ours: MS-DOS refuses it and nothing changes.
}

uint32_t dos_memory_in_use() {
    return in_use;
}

void reset_dos_memory(uint32_t pool_bytes) {
    for (const Grant& g : grants) std::free(g.memory);
    grants.clear();
    in_use = 0;
    pool_size = pool_bytes;
}
