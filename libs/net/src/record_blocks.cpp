#include "record_blocks.h"

#include <new>
#include <utility>

namespace quarlo::net::record_blocks {
namespace {

constexpr size_t kCapacities[] = {1, 2, 4, 6, 8, 12, 16, 24, 32, 48, 64};
constexpr size_t kClasses = sizeof kCapacities / sizeof kCapacities[0];
constexpr size_t kKeptBytes = size_t{16} << 20;  // per thread

struct FreeBlock {
  FreeBlock* next;
};

// Plain data, so that it stays usable while the thread's objects are destroyed: a record freed after the
// drain below is handed straight to the allocator.
struct Kept {
  FreeBlock* head[kClasses];
  size_t bytes;
  bool closed;
};
thread_local Kept kept{};

struct Drain {
  bool armed = false;
  ~Drain() {
    for (FreeBlock*& head : kept.head) {
      while (head != nullptr) ::operator delete(std::exchange(head, head->next));
    }
    kept.bytes = 0;
    kept.closed = true;
  }
};
thread_local Drain drain;

int class_of(size_t capacity) {
  for (size_t c = 0; c < kClasses; ++c) {
    if (kCapacities[c] == capacity) return static_cast<int>(c);
  }
  return -1;
}

}  // namespace

size_t capacity_for(size_t entries) {
  for (size_t capacity : kCapacities) {
    if (capacity >= entries) return capacity;
  }
  return entries;
}

void* take(size_t capacity, size_t bytes) {
  int c = class_of(capacity);
  if (c >= 0 && kept.head[c] != nullptr) {
    FreeBlock* block = kept.head[c];
    kept.head[c] = block->next;
    kept.bytes -= bytes;
    return block;
  }
  return ::operator new(bytes);
}

void give(void* block, size_t capacity, size_t bytes) {
  int c = class_of(capacity);
  if (c < 0 || kept.closed || kept.bytes + bytes > kKeptBytes) {
    ::operator delete(block);
    return;
  }
  drain.armed = true;  // the first use on a thread schedules the drain at its end
  kept.head[c] = new (block) FreeBlock{kept.head[c]};
  kept.bytes += bytes;
}

}  // namespace quarlo::net::record_blocks
