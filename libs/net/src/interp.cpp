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

BlendedItem interpolate_item(const ItemFields& older, const ItemFields& newer, const LerpOptions& options, double alpha) {
  BlendedItem out{older, false};
  for (NetEntry& e : out.fields) {
    if (!is_lerp_field(options.lerp, e.key)) continue;
    const NetValue* other = newer.find(e.key);
    if (!other) continue;
    auto d = value_distance(e.value, *other);
    if (!d) continue;
    if (*d > options.snap) {
      out.jumped = true;
      if (alpha >= 0.5) e.value = *other;
    } else {
      e.value = lerp_value(e.value, *other, alpha);
    }
  }
  return out;
}

BlendedItem extrapolate_item(const ItemFields& previous, const ItemFields& newest, const LerpOptions& options,
                             double factor) {
  BlendedItem out{newest, false};
  for (NetEntry& e : out.fields) {
    if (!is_lerp_field(options.lerp, e.key)) continue;
    const NetValue* before = previous.find(e.key);
    if (!before) continue;
    auto d = value_distance(*before, e.value);
    if (!d) continue;
    if (*d > options.snap) {
      out.jumped = true;
    } else if (factor > 1) {
      e.value = lerp_value(*before, e.value, factor);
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

}  // namespace quarlo::net
