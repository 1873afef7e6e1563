// ticked_state.cpp: ticks follow the delta, table by table in one walk over the decoded items, the
// written keys and the base's items, all in key order.
#include "ticked_state.h"

namespace quarlo::net_plugin {

TickedState ticked(const TickedState* base, net::SnapshotState decoded, const net::DeltaKeys& keys, uint64_t tick) {
  static const std::vector<net::ItemKey> none;
  TickedState out;
  for (const auto& [name, table] : decoded) {
    std::vector<uint64_t>& ticks = out.ticks[name];
    ticks.reserve(table.items.size());
    auto k = keys.find(name);
    const std::vector<net::ItemKey>* listed = k == keys.end() ? &none : &k->second.written;
    std::vector<net::ItemKey> sorted;
    if (!std::is_sorted(listed->begin(), listed->end())) {  // our own senders write them in key order
      sorted = *listed;
      std::sort(sorted.begin(), sorted.end());
      listed = &sorted;
    }
    const std::vector<net::ItemKey>& written = *listed;
    const net::Table* was = nullptr;
    const std::vector<uint64_t>* was_ticks = nullptr;
    if (base) {
      auto it = base->state.find(name);
      auto tt = base->ticks.find(name);
      if (it != base->state.end() && tt != base->ticks.end()) was = &it->second, was_ticks = &tt->second;
    }
    auto w = written.begin();
    size_t b = 0;
    for (const auto& [key, fields] : table.items) {
      while (w != written.end() && *w < key) ++w;
      if (w != written.end() && *w == key) {
        ticks.push_back(tick);
        continue;
      }
      if (was) {
        const auto& items = was->items;
        while (b < items.size() && (items.begin() + static_cast<ptrdiff_t>(b))->first < key) ++b;
        if (b < items.size() && (items.begin() + static_cast<ptrdiff_t>(b))->first == key) {
          ticks.push_back((*was_ticks)[b]);
          continue;
        }
      }
      ticks.push_back(tick);  // not in the base: only a delta write puts an item there
    }
  }
  out.state = std::move(decoded);
  return out;
}

}  // namespace quarlo::net_plugin
