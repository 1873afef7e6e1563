// net_jumps.cpp: jump tracking of interpolated tables (jumps and max_jump of quarlo.net.stats).
#include "ns/net/net_jumps.h"

#include <algorithm>
#include <cmath>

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
  std::map<net::ItemKey, net::ItemFields> now;
  auto before = client.shown_items.find(name);
  for (const auto& [key, fields] : shown.items) {
    if (is_predicted_item(table, fields, me)) continue;
    if (before != client.shown_items.end() && snapped.count(key) == 0) {
      if (auto was = before->second.find(key); was != before->second.end()) {
        double d = net::lerp_distance(was->second, fields, lerp);
        if (!std::isnan(d)) client.max_jump = std::max(client.max_jump, d);
        if (d > kJumpPixels) ++client.jumps;
      }
    }
    net::ItemFields kept;
    for (const net::NetEntry& field : fields) {
      if (net::is_lerp_field(lerp, field.key)) kept.set(field.key, field.value);
    }
    now.emplace(key, std::move(kept));
  }
  client.shown_items[name] = std::move(now);
}

}  // namespace quarlo::script
