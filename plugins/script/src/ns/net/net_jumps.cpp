// net_jumps.cpp: jump tracking of interpolated tables (jumps and max_jump of quarlo.net.stats).
#include "ns/net/net_jumps.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace quarlo::script {

net::LerpFields lerp_fields_of(const LerpRule& rule) {
  switch (rule.kind) {
    case LerpRule::Kind::Off: return {};
    case LerpRule::Kind::AllNumeric: return {net::LerpFields::Kind::All, {}};
    case LerpRule::Kind::Fields: return {net::LerpFields::Kind::Named, rule.fields};
  }
  return {};
}

void track_jumps(ClientState& client, const std::string& name, const ReplicatedTable& table, const net::Table& shown,
                 const std::set<net::ItemKey>& snapped, uint32_t me) {
  net::LerpFields lerp = lerp_fields_of(table.lerp);
  auto [entry, first] = client.shown_items.try_emplace(name);
  // Last frame's items are rewritten where they are, each record in its own block, so a frame allocates
  // only for the items that came since.
  std::map<net::ItemKey, net::ItemFields>& kept = entry->second;
  auto at = kept.begin();
  for (const auto& [key, fields] : shown.items) {
    if (is_predicted_item(table, fields, me)) continue;
    while (at != kept.end() && at->first < key) at = kept.erase(at);
    const bool known = at != kept.end() && at->first == key;
    if (!first && known && snapped.count(key) == 0) {
      double d = net::lerp_distance(at->second, fields, lerp);
      if (!std::isnan(d)) client.max_jump = std::max(client.max_jump, d);
      if (d > kJumpPixels) ++client.jumps;
    }
    if (!known) at = kept.emplace_hint(at, key, net::ItemFields{});
    net::ItemFields& lerped = at->second;
    size_t count = 0;
    for (const net::NetEntry& field : fields) {
      if (!net::is_lerp_field(lerp, field.key)) continue;
      ++count;
      const net::NetValue* was = std::as_const(lerped).find(field.key);
      if (was == nullptr || !(*was == field.value)) lerped.set(std::string_view(field.key), field.value);
    }
    if (lerped.size() != count) {  // a lerp field it had is gone
      net::ItemFields only;
      for (const net::NetEntry& field : fields)
        if (net::is_lerp_field(lerp, field.key)) only.set(field.key, field.value);
      lerped = std::move(only);
    }
    ++at;
  }
  kept.erase(at, kept.end());
}

}  // namespace quarlo::script
