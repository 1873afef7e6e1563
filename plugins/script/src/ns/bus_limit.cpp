// bus_limit.cpp: the engine message size check.
#include "ns/bus_limit.h"

#include <fmt/format.h>

namespace quarlo::script {

std::optional<ScriptError> bus_payload_error(const CallArgs& args, int n, std::string_view name, uint64_t bytes,
                                             uint64_t overhead) {
  uint64_t room = kMaxBusPayload - overhead;
  if (bytes <= room) return std::nullopt;
  return arg_error(args, n, name, fmt::format("is {} bytes, above the {} bytes one engine message can carry", bytes, room));
}

}  // namespace quarlo::script
