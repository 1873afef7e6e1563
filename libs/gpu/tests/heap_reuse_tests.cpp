// The heap keeps a frame's freed memory for the next frame: taking it again page-faults nothing.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "heap_reuse.h"

namespace quarlo::gpu {
namespace {

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// Through a volatile pointer, so the compiler keeps every allocation and its writes.
void* (*volatile allocate)(size_t) = std::malloc;

// One frame's allocations: `count` blocks of `bytes` held together, every page written, then all freed.
void one_frame(size_t count, size_t bytes) {
  std::vector<void*> blocks;
  for (size_t i = 0; i < count; ++i) {
    blocks.push_back(allocate(bytes));
    std::memset(blocks.back(), static_cast<int>(i), bytes);
  }
  for (void* b : blocks) std::free(b);
}

TEST(HeapReuse, BlocksAFrameFreedAreTakenAgainByTheNextFramesWithoutPageFaults) {
#if defined(QUARLO_SANITIZE)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#endif
  keep_freed_heap_for_reuse();
  struct Case {
    size_t count, bytes;
  };
  // A driver's binning blocks, a sprite vertex list, a full-screen picture.
  for (Case c : {Case{64, 64 << 10}, Case{8, 1 << 20}, Case{2, 8 << 20}}) {
    one_frame(c.count, c.bytes);  // the first frame takes its pages from the kernel
    long before = minor_faults();
    for (int frame = 0; frame < 3; ++frame) one_frame(c.count, c.bytes);
    // Handing the memory back would cost a fault per page and frame: 3,072 of them for 4 MiB.
    EXPECT_LT(minor_faults() - before, 64) << c.count << " blocks of " << c.bytes << " bytes";
  }
}

}  // namespace
}  // namespace quarlo::gpu
