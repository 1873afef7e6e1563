// net_settings.cpp: one setter turns a key and a text into a checked field; the [net] table and the
// QUARLO_NET_* variables both go through it, so a value is judged by one rule however it arrives.
#include "quarlo/game/net_settings.h"

#include <array>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "project_readers.h"
#include "quarlo/core/number_text.h"
#include "quarlo/core/utf8.h"
#include "text_forms.h"
#include "toml_forms.h"

namespace quarlo {
namespace {

enum class Rule : std::uint8_t { Whole, Seconds, Text };

struct KeyRule {
  std::string_view key;
  Rule rule;
  double low;   // inclusive bounds of Whole and Seconds
  double high;
};

// The order of the key table: the override pass and the "expected one of" list follow it.
constexpr std::array<KeyRule, 12> net_keys{{
    {"port", Rule::Whole, 0, 65535},
    {"bind", Rule::Text, 0, 0},
    {"public_addr", Rule::Text, 0, 0},
    {"max_peers", Rule::Whole, 1, 1024},
    {"max_rooms", Rule::Whole, 1, 10000},
    {"room_linger_s", Rule::Seconds, 0, 86400},
    {"persist_every", Rule::Seconds, 0, 86400},
    {"persist_dir", Rule::Text, 0, 0},
    {"drain_s", Rule::Seconds, 0, 3600},
    {"control_port", Rule::Whole, 0, 65535},
    {"control_bind", Rule::Text, 0, 0},
    {"key_env", Rule::Text, 0, 0},
}};

constexpr auto net_key_names = [] {
  std::array<std::string_view, net_keys.size()> names{};
  for (std::size_t i = 0; i < net_keys.size(); ++i) names[i] = net_keys[i].key;
  return names;
}();

// A signed decimal: an optional "+" or "-", then digits only.
std::optional<std::int64_t> parse_whole(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t magnitude = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  if (negative) {
    if (magnitude > std::uint64_t{1} << 63) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// Decimal notation with exponents, "inf" and "nan" (any case), and an optional leading "+".
std::optional<double> parse_seconds(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

Result<void> NetSettings::set(std::string_view key, std::string_view text) {
  const KeyRule* rule = nullptr;
  for (const KeyRule& k : net_keys) {
    if (k.key == key) rule = &k;
  }
  if (rule == nullptr) return err("is not a [net] key");

  if (rule->rule == Rule::Text) {
    std::string value(text);
    bind_given = bind_given || key == "bind";
    if (key == "bind") bind = std::move(value);
    else if (key == "public_addr") public_addr = std::move(value);
    else if (key == "persist_dir") persist_dir = std::move(value);
    else if (key == "control_bind") control_bind = std::move(value);
    else key_env = std::move(value);
    return {};
  }
  if (rule->rule == Rule::Seconds) {
    std::optional<double> v = parse_seconds(trim_blanks(text));
    if (!v || !(*v >= rule->low && *v <= rule->high)) {  // NaN and infinities fail here
      return err(fmt::format("must be seconds 0..={}, got {}", number_text(rule->high), quoted_text(text)));
    }
    if (key == "room_linger_s") room_linger_s = *v;
    else if (key == "persist_every") persist_every = *v;
    else drain_s = *v;
    return {};
  }
  std::optional<std::int64_t> v = parse_whole(trim_blanks(text));
  auto low = static_cast<std::int64_t>(rule->low), high = static_cast<std::int64_t>(rule->high);
  if (!v || *v < low || *v > high) {
    return err(fmt::format("must be a whole number {}..={}, got {}", low, high, quoted_text(text)));
  }
  if (key == "port") port = static_cast<std::uint16_t>(*v);
  else if (key == "max_peers") max_peers = static_cast<std::uint32_t>(*v);
  else if (key == "max_rooms") max_rooms = static_cast<std::uint32_t>(*v);
  else control_port = static_cast<std::uint16_t>(*v);
  return {};
}

std::string net_env_var_name(std::string_view key) {
  std::string upper(key);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return fmt::format("QUARLO_NET_{}", upper);
}

Result<void> apply_net_env_overrides(NetSettings& settings) {
  for (const KeyRule& k : net_keys) {
    std::string name = net_env_var_name(k.key);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || !utf8::valid(value)) continue;
    auto r = settings.set(k.key, value);
    if (!r) return err(fmt::format("{} {}", name, r.error()));
  }
  return {};
}

Result<NetSettings> read_net_settings(const toml::node* value) {
  NetSettings net;
  if (value == nullptr) return net;
  const toml::table* table = value->as_table();
  if (table == nullptr) return err(fmt::format("`net` must be a table ([net]), got {}", kind_name(*value)));
  auto known = check_unknown_keys(*table, "net.", net_key_names);
  if (!known) return err(std::move(known.error()));
  for (auto&& [key, v] : *table) {
    std::string text;
    if (const auto* s = v.as_string()) text = s->get();
    else if (const auto* i = v.as_integer()) text = std::to_string(i->get());
    else if (const auto* f = v.as_floating_point()) text = number_text(f->get());
    else return err(fmt::format("`net.{}` must be a string or a number, got {}", key.str(), kind_name(v)));
    auto r = net.set(key.str(), text);
    if (!r) return err(fmt::format("`net.{}` {}", key.str(), r.error()));
  }
  return net;
}

}  // namespace quarlo
