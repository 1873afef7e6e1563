// flush.cpp: the one channel configuration of both sides.
#include "flush.h"

namespace quarlo::net_plugin {

netcode::ConnectionConfig connection_config() {
  netcode::ConnectionConfig config;
  config.bytes_per_tick = 60'000;
  config.server_channels = {
      {0, netcode::ChannelKind::ReliableOrdered, kReliableMemory, 0.2},
      {1, netcode::ChannelKind::Unreliable, 262'144, 0.2},
  };
  config.client_channels = config.server_channels;
  return config;
}

}  // namespace quarlo::net_plugin
