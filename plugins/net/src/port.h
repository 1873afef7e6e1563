// port.h: the in-process mailbox between a server and the program that embeds the plugin.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quarlo/net/value.h"

namespace quarlo::net_plugin {

// The link figures of one peer as the counterpart reports them.
struct LinkStats {
  double rtt = 0;   // seconds
  double loss = 0;  // 0..1
  double sent_bps = 0, received_bps = 0;
};

namespace port_entry {
struct Message { uint64_t peer = 0; std::vector<uint8_t> bytes; };
struct Connected { uint64_t peer = 0; std::string user, room; };
struct Disconnected { uint64_t peer = 0; std::string reason; };
struct PersistRequest {};
struct Restore { net::NetValue data; };
}  // namespace port_entry
using PortEntry = std::variant<port_entry::Message, port_entry::Connected, port_entry::Disconnected,
                               port_entry::PersistRequest, port_entry::Restore>;

struct PortSend {
  enum class Kind : uint8_t { Reliable = 0, Unreliable = 1, Final = 2, Persist = 3 };
  Kind kind = Kind::Reliable;
  uint64_t peer = 0;           // Reliable, Unreliable, Final
  std::vector<uint8_t> bytes;  // an encoded wire message; Final: the refusal, then disconnect the peer
  net::NetValue data;          // Persist
};

// Shared on the main thread by the server and its counterpart; each call holds it only while it runs.
struct Port {
  std::vector<PortEntry> inbox;   // the counterpart's puts for the server
  std::vector<PortSend> outbox;   // the server's puts for the counterpart
  std::map<uint64_t, LinkStats> figures;

  void push(PortSend send) { outbox.push_back(std::move(send)); }
  std::vector<PortEntry> take() { return std::exchange(inbox, {}); }
  LinkStats link_stats(uint64_t peer) const {
    auto it = figures.find(peer);
    return it == figures.end() ? LinkStats{} : it->second;
  }
};

}  // namespace quarlo::net_plugin
