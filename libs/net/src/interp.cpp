#include "quarlo/net/interp.h"

#include <algorithm>
#include <cmath>

#include "quarlo/core/check.h"

namespace quarlo::net {
namespace {

std::optional<double> numeric(const NetValue& v) { return NetValue::as_number(&v); }

}  // namespace

bool is_lerp_field(const LerpFields& lerp, std::string_view name) {
  switch (lerp.kind) {
    case LerpFields::Kind::Off: return false;
    case LerpFields::Kind::All: return true;
    case LerpFields::Kind::Named: return std::find(lerp.names.begin(), lerp.names.end(), name) != lerp.names.end();
  }
  return false;
}

std::optional<double> value_distance(const NetValue& a, const NetValue& b) {
  auto x = numeric(a), y = numeric(b);
  if (x && y) return std::fabs(*x - *y);
  const NetMap *ma = a.as_map(), *mb = b.as_map();
  if (!ma || !mb) return std::nullopt;
  double sum = 0;
  bool any = false;
  for (const NetEntry& e : *ma) {
    auto p = numeric(e.value);
    const NetValue* other = mb->find(e.key);
    auto q = other ? numeric(*other) : std::nullopt;
    if (p && q) {
      sum += (*p - *q) * (*p - *q);
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return std::sqrt(sum);
}

NetValue lerp_value(const NetValue& a, const NetValue& b, double t) {
  auto x = numeric(a), y = numeric(b);
  if (x && y) return NetValue(*x + (*y - *x) * t);
  const NetMap *ma = a.as_map(), *mb = b.as_map();
  if (!ma || !mb) return a;
  NetMap out;
  out.reserve(ma->size());
  for (const NetEntry& e : *ma) {
    const NetValue* other = mb->find(e.key);
    out.set(e.key, other ? lerp_value(e.value, *other, t) : e.value);
  }
  return NetValue(std::move(out));
}

double lerp_distance(const ItemFields& a, const ItemFields& b, const LerpFields& lerp) {
  double sum = 0;
  for (const NetEntry& e : a) {
    if (!is_lerp_field(lerp, e.key)) continue;
    const NetValue* other = b.find(e.key);
    if (!other) continue;
    if (auto d = value_distance(*other, e.value)) sum += *d * *d;
  }
  return std::sqrt(sum);
}

// A blended item keeps the record it starts from until a field takes another value, and each change is
// written with `set`: an item that did not move shares its record, and one that did gets a record of its
// own that later copies may share again.
BlendedItem interpolate_item(const ItemFields& older, const ItemFields& newer, const LerpOptions& options, double alpha) {
  BlendedItem out{older, false};
  for (const NetEntry& e : older) {
    if (!is_lerp_field(options.lerp, e.key)) continue;
    const NetValue* other = newer.find(e.key);
    if (!other) continue;
    auto d = value_distance(e.value, *other);
    if (!d) continue;
    if (*d > options.snap) {
      out.jumped = true;
      if (alpha >= 0.5) out.fields.set(std::string_view(e.key), *other);
    } else if (NetValue v = lerp_value(e.value, *other, alpha); !(v == e.value)) {
      out.fields.set(std::string_view(e.key), std::move(v));
    }
  }
  return out;
}

BlendedItem extrapolate_item(const ItemFields& previous, const ItemFields& newest, const LerpOptions& options,
                             double factor) {
  BlendedItem out{newest, false};
  for (const NetEntry& e : newest) {
    if (!is_lerp_field(options.lerp, e.key)) continue;
    const NetValue* before = previous.find(e.key);
    if (!before) continue;
    auto d = value_distance(*before, e.value);
    if (!d) continue;
    if (*d > options.snap) {
      out.jumped = true;
    } else if (factor > 1) {
      if (NetValue v = lerp_value(*before, e.value, factor); !(v == e.value)) out.fields.set(std::string_view(e.key), std::move(v));
    }
  }
  return out;
}

Table interpolate_table(std::span<const SnapshotEntry> entries, const LerpOptions& options, std::set<ItemKey>& jumps,
                        double r) {
  if (entries.empty()) return {};
  for (size_t i = 1; i < entries.size(); ++i) {
    QUARLO_CHECK(entries[i - 1].first < entries[i].first, "snapshot entries must have strictly ascending ticks");
  }
  if (options.lerp.kind != LerpFields::Kind::Off && entries.size() >= 2) {
    const SnapshotEntry& n = entries.back();
    const SnapshotEntry& p = entries[entries.size() - 2];
    double tn = static_cast<double>(n.first), tp = static_cast<double>(p.first);
    if (r >= tn) {
      double factor = 1 + std::min(r - tn, options.max_extrapolation) / (tn - tp);
      Table out;
      for (const auto& [key, fields] : n.second.items) {
        auto before = p.second.items.find(key);
        if (before == p.second.items.end()) {
          out.items.emplace(key, fields);
          continue;
        }
        BlendedItem b = extrapolate_item(before->second, fields, options, factor);
        if (b.jumped) jumps.insert(key);
        out.items.emplace(key, std::move(b.fields));
      }
      return out;
    }
    if (!(r > static_cast<double>(entries.front().first))) return entries.front().second;  // NaN too
    auto w = std::upper_bound(entries.begin(), entries.end(), r,
                              [](double t, const SnapshotEntry& e) { return t < static_cast<double>(e.first); });
    const SnapshotEntry& o = *(w - 1);
    double alpha = (r - static_cast<double>(o.first)) / static_cast<double>(w->first - o.first);
    Table out;
    for (const auto& [key, fields] : o.second.items) {
      auto after = w->second.items.find(key);
      if (after == w->second.items.end()) {
        out.items.emplace(key, fields);
        continue;
      }
      BlendedItem b = interpolate_item(fields, after->second, options, alpha);
      if (b.jumped) jumps.insert(key);
      out.items.emplace(key, std::move(b.fields));
    }
    return out;
  }
  const SnapshotEntry* pick = &entries.front();
  for (const SnapshotEntry& e : entries) {
    if (static_cast<double>(e.first) <= r) pick = &e;
  }
  return pick->second;
}

Table interpolate_received(std::span<const ReceivedEntry> entries, const LerpOptions& options,
                           std::set<ItemKey>& jumps, double r) {
  if (entries.empty()) return {};
  for (size_t i = 1; i < entries.size(); ++i) {
    QUARLO_CHECK(entries[i - 1].tick < entries[i].tick, "snapshot entries must have strictly ascending ticks");
  }
  auto tick_of = [](const ReceivedEntry& e, size_t index) {
    return e.item_ticks ? (*e.item_ticks)[index] : e.tick;
  };
  size_t o = 0;  // the last entry at or before r, or the first
  for (size_t i = 0; i < entries.size(); ++i)
    if (static_cast<double>(entries[i].tick) <= r) o = i;
  if (options.lerp.kind == LerpFields::Kind::Off || entries.size() < 2 || !(r > static_cast<double>(entries[0].tick))) {
    return *entries[o].table;
  }
  const size_t last = entries.size() - 1;
  // Each other entry is walked once, in key order, alongside the items of entry o.
  std::vector<size_t> cursor(entries.size(), 0);
  auto find = [&](size_t e, const ItemKey& key) -> std::optional<size_t> {
    const auto& items = entries[e].table->items;
    size_t& at = cursor[e];
    while (at < items.size() && (items.begin() + static_cast<ptrdiff_t>(at))->first < key) ++at;
    if (at < items.size() && (items.begin() + static_cast<ptrdiff_t>(at))->first == key) return at;
    return std::nullopt;
  };
  auto fields_at = [&](size_t e, size_t index) -> const ItemFields& {
    return (entries[e].table->items.begin() + static_cast<ptrdiff_t>(index))->second;
  };
  Table out;
  out.items.reserve(entries[o].table->items.size());
  size_t index = 0;
  for (const auto& [key, fields] : entries[o].table->items) {
    uint64_t a_tick = tick_of(entries[o], index++);
    const ItemFields* a = &fields;
    std::optional<std::pair<uint64_t, const ItemFields*>> b;
    // A snapshot that came late may hold an older state than one before it.
    for (size_t e = o; e-- > 0 && entries[e].tick > a_tick;) {
      auto at = find(e, key);
      if (at && tick_of(entries[e], *at) > a_tick) a_tick = tick_of(entries[e], *at), a = &fields_at(e, *at);
    }
    bool fresh_newest = o == last && a_tick == entries[o].tick;
    for (size_t e = o + 1; e <= last; ++e) {
      auto at = find(e, key);
      if (!at) break;
      uint64_t t = tick_of(entries[e], *at);
      if (static_cast<double>(t) > r) {
        b.emplace(t, &fields_at(e, *at));
        break;
      }
      if (t > a_tick) a_tick = t, a = &fields_at(e, *at);
      fresh_newest = e == last && t == entries[e].tick;
    }
    if (b) {
      double alpha = (r - static_cast<double>(a_tick)) / static_cast<double>(b->first - a_tick);
      BlendedItem blended = interpolate_item(*a, *b->second, options, alpha);
      if (blended.jumped) jumps.insert(key);
      out.items.emplace(key, std::move(blended.fields));
      continue;
    }
    const ReceivedEntry& p = entries[last - 1];
    auto before = fresh_newest ? find(last - 1, key) : std::nullopt;
    if (before && tick_of(p, *before) == p.tick) {
      double tn = static_cast<double>(entries[last].tick), tp = static_cast<double>(p.tick);
      double factor = 1 + std::min(r - tn, options.max_extrapolation) / (tn - tp);
      BlendedItem blended = extrapolate_item(fields_at(last - 1, *before), *a, options, factor);
      if (blended.jumped) jumps.insert(key);
      out.items.emplace(key, std::move(blended.fields));
      continue;
    }
    out.items.emplace(key, *a);
  }
  return out;
}

}  // namespace quarlo::net
