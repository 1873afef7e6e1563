// heap_reuse.h: the process heap keeps what a frame frees for the next frame. Internal to the GPU layer.
#pragma once

namespace quarlo::gpu {

// A software GL driver allocates its binning memory afresh every frame, megabytes for a full screen of
// sprites, and frees it at the frame's end. The C library hands a freed top of the heap back to the
// kernel, so every frame paid one page fault per 4 KiB to take it again. From this call on the heap
// keeps up to kHeapKeptBytes of freed memory, and blocks below kHeapMappedBytes come from the heap (a
// block mapped on its own is unmapped at its free, and faults in again at the next allocation).
// Without the GNU C library (or under a sanitizer's allocator) it changes nothing.
inline constexpr int kHeapKeptBytes = 64 << 20;
inline constexpr int kHeapMappedBytes = 32 << 20;
void keep_freed_heap_for_reuse();

}  // namespace quarlo::gpu
