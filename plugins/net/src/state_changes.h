// state_changes.h: what a client's snapshot notice says, the changes between the state of the previous
// notice and the new one, item by item with each item's tick, so the script gets what changed and not
// the whole state every snapshot.
#pragma once

#include <map>
#include <string>

#include "quarlo/net/bus.h"
#include "ticked_state.h"

namespace quarlo::net_plugin {

// Per table of `to`: the items `from` lacks or holds in other fields or at another tick, and the keys
// of the items `to` lacks. Tables only `from` has are left out (the receiver drops them).
std::map<std::string, net::ItemChanges> state_changes(const TickedState& from, const TickedState& to);

}  // namespace quarlo::net_plugin
