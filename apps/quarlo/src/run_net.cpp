// run_net.cpp: the network role. The token key's text is read from the environment here and held only
// in the launch request; neither the text nor the key goes into a message or the log.
#include "quarlo/player/run_net.h"

#include <arpa/inet.h>

#include <cstdlib>

#include <fmt/format.h>

#include "decimal.h"
#include "quarlo/core/utf8.h"

namespace quarlo::player {

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  SocketAddress out;
  std::string host;
  std::string_view port_text;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    host = std::string(text.substr(1, close - 1));
    port_text = text.substr(close + 2);
    out.v6 = true;
  } else {
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = std::string(text.substr(0, colon));
    port_text = text.substr(colon + 1);
  }
  auto port = parse_decimal(port_text, UINT16_MAX);
  if (!port || inet_pton(out.v6 ? AF_INET6 : AF_INET, host.c_str(), out.address.data()) != 1) return std::nullopt;
  out.port = static_cast<uint16_t>(*port);
  return out;
}

namespace {

Result<NetSettings> run_net_settings(const Project& project) {
  NetSettings net = project.net;
  auto overrides = apply_net_env_overrides(net);
  if (!overrides) return err(std::move(overrides.error()));
  return net;
}

}  // namespace

Result<NetLaunch> net_role_from_args(const Project& project, const NetArgs& flags) {
  auto settings = run_net_settings(project);
  if (!settings) return err(std::move(settings.error()));
  const NetSettings& net = *settings;
  NetLaunch launch;
  launch.game_name = project.name;
  launch.bind = net.bind;
  if (flags.host) {
    HostRole host;
    const char* key_text = net.key_env.empty() ? nullptr : std::getenv(net.key_env.c_str());
    if (key_text != nullptr && utf8::valid(std::string_view(key_text))) {
      auto key = parse_token_key(key_text);
      if (!key) return err(fmt::format("{}: {}", net.key_env, key.error()));
      host.token_key = *key;
    }
    host.port = flags.port.value_or(net.port);
    host.max_peers = net.max_peers;
    host.public_addr = parse_socket_address(net.public_addr);
    launch.role = host;
  } else if (flags.join) {
    launch.role = JoinRole{*flags.join, flags.token, flags.room, flags.name};
  }
  return launch;
}

Result<NetLaunch> test_run_launch(const Project& project) {
  auto net = run_net_settings(project);
  if (!net) return err(std::move(net.error()));
  NetLaunch launch;
  launch.game_name = project.name;
  launch.bind = net->bind_given ? net->bind : std::string(kTestRunBind);
  return launch;
}

}  // namespace quarlo::player
