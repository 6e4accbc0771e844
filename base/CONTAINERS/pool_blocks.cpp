/*
 * Remembers every block address it is given in one process-wide array, and nothing here removes an
 * entry or frees a block.
 */
#include "base/CONTAINERS/pool_blocks.h"

#include <cstdio>
#include <cstdlib>

namespace {
// Plain pointers, never destroyed, so the list outlives static destruction.
void** pool_blocks = nullptr;
size_t pool_block_count = 0;
size_t pool_block_capacity = 0;
}  // namespace

void keep_pool_block(void* block) {
  if (pool_block_count == pool_block_capacity) {
    // Doubling from 64 to 128 to 256 keeps the copying done by realloc small per block.
    size_t cap = pool_block_capacity ? pool_block_capacity * 2 : 64;
    void** grown = static_cast<void**>(std::realloc(pool_blocks, cap * sizeof(void*)));
    if (!grown) {
      std::fputs("OUT OF MEMORY - APPLICATION ABORTED\n", stderr);
      std::exit(1);
    }
    pool_blocks = grown;
    pool_block_capacity = cap;
  }
  pool_blocks[pool_block_count++] = block;
}
