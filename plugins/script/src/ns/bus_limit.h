// bus_limit.h: the size limit of an engine message, checked wherever game data becomes one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "binding.h"

namespace quarlo::script {

// A bus message's kind and payload each carry a 32-bit length.
inline constexpr uint64_t kMaxBusPayload = UINT32_MAX;

// Argument n's error when its `bytes`, with `overhead` bytes of the message around them, would not fit
// one engine message: "is {} bytes, above the {} bytes one engine message can carry"; none when they fit.
std::optional<ScriptError> bus_payload_error(const CallArgs& args, int n, std::string_view name, uint64_t bytes,
                                             uint64_t overhead = 0);

}  // namespace quarlo::script
