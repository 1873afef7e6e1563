// record_blocks.h: memory for the entry blocks of records, with freed blocks kept per thread for reuse.
// Records are built and dropped by the thousand every frame (converted script data, decoded messages,
// snapshot states); through the allocator alone, memory freed at the top of the heap goes back to the
// system and every page of it faults in again when the next frame's records are built.
#pragma once

#include <cstddef>

namespace quarlo::net::record_blocks {

// The capacity a block needing room for `entries` is given: one of a few sizes up to 64 entries, so
// freed blocks fit later requests; exact beyond.
size_t capacity_for(size_t entries);
// `bytes` of memory for a block of `capacity` entries, reused when one was kept.
void* take(size_t capacity, size_t bytes);
// Gives back a block `take` handed out: kept for reuse while this thread keeps at most a few MiB, else freed.
void give(void* block, size_t capacity, size_t bytes);

}  // namespace quarlo::net::record_blocks
