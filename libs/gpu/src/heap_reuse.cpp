// heap_reuse.cpp: the heap settings that let a frame's freed memory serve the next frame.
#include "heap_reuse.h"

#include <cstdlib>  // defines __GLIBC__ with the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quarlo::gpu {

void keep_freed_heap_for_reuse() {
#if defined(__GLIBC__)
  // Either setting also stops the library from moving its thresholds by itself.
  mallopt(M_TRIM_THRESHOLD, kHeapKeptBytes);
  mallopt(M_MMAP_THRESHOLD, kHeapMappedBytes);
#endif
}

}  // namespace quarlo::gpu
