// join_names.h: what a join by address needs: resolution, wall time, the client id and the user name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarlo/netcode/address.h"
#include "quarlo/netcode/protocol.h"

namespace quarlo::net_plugin {

// "host:port" through the system resolver, IPv4 results only (the sockets are IPv4); the first one.
// None for a port that is not a decimal number 1..65535.
std::optional<netcode::Address> resolve_host_port(std::string_view text);
// Wall time since the UNIX epoch; zero before it.
netcode::Timestamp unix_time();
// FNV-1a over the user from the time and the endpoint; always odd.
uint64_t make_client_id(uint32_t endpoint, std::string_view user, netcode::Timestamp now);
// The first 48 characters when they make a valid user name, else "guest-" and eight lowercase hex
// digits of the name's 64-bit FNV-1a hash folded to 32 bits (its high half XOR its low half): the
// same user for the same name on every join. A join without a name is "guest-" and a number 0..99999
// made from the endpoint and the time, new on every join.
std::string join_user_name(std::string_view name, uint32_t endpoint, netcode::Timestamp now);

}  // namespace quarlo::net_plugin
