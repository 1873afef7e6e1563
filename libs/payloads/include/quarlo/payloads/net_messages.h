// net_messages.h: the net.* message family: the kinds of the net.out batches (script to network
// plugin) and net.in batches (network plugin to script). Their records and codecs are libs/net's
// (quarlo/net/bus.h), which they share with the wire formats.
#pragma once

#include <string_view>

namespace quarlo {

inline constexpr std::string_view kNetOutKind = "net.out";  // script to network plugin
inline constexpr std::string_view kNetInKind = "net.in";    // network plugin to script

}  // namespace quarlo
