// state_changes.cpp: one walk over both states' items in key order per table. Items the two states
// share (the client's view and history hand out the same records) compare by their blocks, so an
// unchanged item costs a pointer comparison and nothing is copied but what changed.
#include "state_changes.h"

namespace quarlo::net_plugin {

std::map<std::string, net::ItemChanges> state_changes(const TickedState& from, const TickedState& to) {
  std::map<std::string, net::ItemChanges> out;
  static const net::Table none;
  static const std::vector<uint64_t> no_ticks;
  for (const auto& [name, table] : to.state) {
    net::ItemChanges& changes = out[name];
    auto was_it = from.state.find(name);
    const net::Table& was = was_it == from.state.end() ? none : was_it->second;
    auto was_ticks_it = from.ticks.find(name);
    const std::vector<uint64_t>& was_ticks = was_ticks_it == from.ticks.end() ? no_ticks : was_ticks_it->second;
    auto ticks_it = to.ticks.find(name);
    const std::vector<uint64_t>& ticks = ticks_it == to.ticks.end() ? no_ticks : ticks_it->second;
    auto tick_at = [](const std::vector<uint64_t>& t, size_t i) { return i < t.size() ? t[i] : 0; };
    auto a = was.items.begin();
    size_t ai = 0, bi = 0;
    for (auto b = table.items.begin(); b != table.items.end(); ++b, ++bi) {
      for (; a != was.items.end() && a->first < b->first; ++a, ++ai) changes.removed.push_back(a->first);
      const bool same = a != was.items.end() && a->first == b->first && tick_at(was_ticks, ai) == tick_at(ticks, bi) &&
                        (a->second.shares_entries_with(b->second) || a->second == b->second);
      if (!same) changes.written.push_back(net::SnapshotItem{b->first, tick_at(ticks, bi), b->second});
      if (a != was.items.end() && a->first == b->first) ++a, ++ai;
    }
    for (; a != was.items.end(); ++a) changes.removed.push_back(a->first);
  }
  return out;
}

}  // namespace quarlo::net_plugin
