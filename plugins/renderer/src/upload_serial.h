// upload_serial.h: the process-wide texture upload serial: every GPU upload of a texture takes one, so
// caches of bind groups built on a texture's views notice a new upload.
#pragma once

#include <cstdint>

namespace quarlo::renderer {

// The next serial; the first is 1 and none is ever 0. Any thread.
uint64_t take_upload_serial();

}  // namespace quarlo::renderer
