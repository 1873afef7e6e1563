// net_state.h: the network plugin's state for the whole run.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "endpoint.h"
#include "quarlo/net_plugin/launch.h"
#include "sim_network.h"

namespace quarlo::net_plugin {

struct NetState {
  static constexpr std::string_view kStateTypeName = "quarlo_plugin_net::NetState";

  LaunchRequest launch;               // taken from the launch slot by init
  uint64_t clock_ns = 0;              // the sum of every step's dt
  SimNetworks sim_networks;           // simulated networks of networked tests; never shrinks
  std::map<uint32_t, Endpoint> endpoints;  // one per script instance, ascending id everywhere
  bool pre_updated = false;           // set by pre_update, consumed by update
  bool session_seen = false;          // some endpoint was a server or a client (joining counts), or took up the launch role
};

}  // namespace quarlo::net_plugin
