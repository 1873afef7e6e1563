// alloc_count.h: how many times the global operator new has run in this benchmark binary.
#pragma once

#include <cstdint>

namespace quarlo::bench {

uint64_t allocations();

}  // namespace quarlo::bench
