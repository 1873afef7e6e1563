// upload_serial.cpp: one atomic counter for the whole process, written by every renderer upload.
#include "upload_serial.h"

#include <atomic>

namespace quarlo::renderer {

uint64_t take_upload_serial() {
  static std::atomic<uint64_t> next{1};  // serials stay unique across renderers of one process
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace quarlo::renderer
