#pragma once
// Memory that the host frees goes back to the system: a flood that has ended (32
// terminals, a long stream) leaves the process near its size before it.

namespace kestrine::process {

// Called once at start-up, before other threads run. Bounds the allocator's per-thread
// pools, each of which would otherwise keep what its threads once held, and keeps its
// trimming of freed memory from growing with the largest block ever freed.
void return_freed_memory_to_the_system();

// Hands every freed page back now; for the end of a burst (the last terminal has closed).
void release_freed_memory();

}  // namespace kestrine::process
