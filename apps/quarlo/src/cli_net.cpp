// cli_net.cpp: the network flags. Each is read on its own; the rule that --host and --join exclude each
// other is tested after every network flag, the others once after the last argument.
#include "quarlo/player/cli_net.h"

#include <fmt/format.h>

#include "decimal.h"
#include "quarlo/player/args.h"

namespace quarlo::player {
namespace {

// The rest of `arg` after `prefix`, when it begins with it.
std::optional<std::string_view> after(std::string_view arg, std::string_view prefix) {
  if (arg.substr(0, prefix.size()) != prefix) return std::nullopt;
  return arg.substr(prefix.size());
}

// The port of a --join address (after its last colon, when that is not inside an IPv6 address's
// brackets), and its number when it is one 1..65535. None for an address without a port, which the
// join then reports as one it cannot resolve.
struct JoinPort {
  std::string_view text;
  std::optional<uint64_t> number;
};
std::optional<JoinPort> join_port(std::string_view addr) {
  size_t colon = addr.rfind(':');
  size_t close = addr.rfind(']');
  if (colon == std::string_view::npos || (close != std::string_view::npos && close > colon)) return std::nullopt;
  JoinPort port{addr.substr(colon + 1), parse_decimal(addr.substr(colon + 1), UINT16_MAX)};
  if (port.number == 0u) port.number.reset();
  return port;
}

}  // namespace

Result<bool> parse_net_args(std::string_view arg, NetArgs& net) {
  // The flags that take a text, each written "<flag>=<value>".
  struct TextFlag {
    std::string_view prefix;
    std::optional<std::string> NetArgs::*field;
  };
  static constexpr TextFlag text_flags[] = {
      {"--join=", &NetArgs::join},
      {"--token=", &NetArgs::token},
      {"--room=", &NetArgs::room},
      {"--name=", &NetArgs::name},
  };
  bool matched = false;
  if (arg == "--host") {
    net.host = true;
    matched = true;
  }
  for (const TextFlag& f : text_flags) {
    auto value = matched ? std::nullopt : after(arg, f.prefix);
    if (!value) continue;
    if (value->empty()) return err(fmt::format("{} expects a value", f.prefix.substr(0, f.prefix.size() - 1)));
    if (f.field == &NetArgs::join) {
      auto port = join_port(*value);
      if (port && !port->number) return err(fmt::format("--join expects a port 1..65535, got {}", literal_text(port->text)));
    }
    net.*f.field = std::string(*value);
    matched = true;
  }
  if (auto rest = matched ? std::nullopt : after(arg, "--port=")) {
    auto port = parse_decimal(*rest, UINT16_MAX);
    if (!port) return err(fmt::format("{} expects a port 0..65535, got {}", "--port", literal_text(*rest)));
    net.port = static_cast<uint16_t>(*port);
    matched = true;
  }
  if (!matched) return false;
  if (net.host && net.join) return err("--host and --join exclude each other");
  return true;
}

Result<void> check_net_args(const NetArgs& net) {
  if (!net.join && (net.token || net.room)) return err("--token and --room go with --join=ADDR");
  if (!net.host && net.port) return err("--port goes with --host");
  return {};
}

}  // namespace quarlo::player
