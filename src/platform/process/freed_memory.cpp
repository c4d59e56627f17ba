#include "platform/process/freed_memory.hpp"

#include <malloc.h>

namespace kestrine::process {

namespace {

// Enough pools for the UI thread and the workers to allocate side by side.
constexpr int allocator_pools = 4;
constexpr int trim_above_bytes = 128 * 1024;

}  // namespace

void return_freed_memory_to_the_system() {
    mallopt(M_ARENA_MAX, allocator_pools);
    // A fixed threshold also stops it from rising to the largest block freed so far.
    mallopt(M_TRIM_THRESHOLD, trim_above_bytes);
    mallopt(M_TOP_PAD, 0);
}

void release_freed_memory() { malloc_trim(0); }

}  // namespace kestrine::process
