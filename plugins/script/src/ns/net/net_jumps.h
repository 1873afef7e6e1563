// net_jumps.h: counting how often another peer's interpolated item leaps across the screen.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "ns/net/net_session.h"
#include "quarlo/net/interp.h"

namespace quarlo::script {

constexpr double kJumpPixels = 64;  // a move between two frames larger than this counts as a jump

// The interpolation rule of a table as the presentation samples it.
net::LerpFields lerp_fields_of(const LerpRule& rule);
// One presented frame of one table: measures each shown item (not this client's own predicted ones,
// not those that jumped by the snap rule) against the previous frame, then remembers this frame.
void track_jumps(ClientState& client, const std::string& name, const ReplicatedTable& table, const net::Table& shown,
                 const std::set<net::ItemKey>& snapped, uint32_t me);

}  // namespace quarlo::script
