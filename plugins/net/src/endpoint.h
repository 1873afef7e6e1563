// endpoint.h: the plugin's half of one script instance's session: its role, its declarations and the
// notices it queues for the next net.in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "client.h"
#include "declarations.h"
#include "quarlo/net_plugin/launch.h"
#include "server.h"
#include "sim_network.h"

namespace quarlo {
class Waker;
}

namespace quarlo::net_plugin {

// What every command of one batch sees of the plugin.
struct StartContext {
  std::string_view game;
  std::string_view bind = "0.0.0.0";  // the IPv4 address hosted servers bind
  std::shared_ptr<Waker> waker;       // none when the host has none
  const LaunchRole* launch = nullptr;
  SimNetworks* sim_networks = nullptr;
  uint64_t clock_ns = 0;  // the plugin clock
};

class Endpoint {
 public:
  struct Idle {};
  struct Local {};
  using Role = std::variant<Idle, Local, std::unique_ptr<Server>, std::unique_ptr<Client>>;

  explicit Endpoint(uint32_t id) : id_(id) {}

  void handle_command(net::NetCommand command, const StartContext& ctx);
  void start(uint64_t build, const StartContext& ctx);
  void host(uint16_t port, uint32_t max_peers, std::optional<netcode::SecretKey> key,
            std::optional<Address> public_addr, uint64_t protocol, const StartContext& ctx);
  void join(const std::string& addr, const std::string& token, const std::string& room, const std::string& name,
            uint64_t protocol, const StartContext& ctx);
  void join_sim(const net::SimLaunch& launch, uint64_t protocol, const StartContext& ctx);
  void leave(const std::string& reason);
  void go_local();
  void fail(const std::string& message);
  void become_client(std::unique_ptr<Client> client);
  void serve_port(std::shared_ptr<Port> port, const std::string& room, uint32_t max_peers, const std::string& game);
  // After the last command of a net.out batch: what the batch held back goes out.
  void end_batch();
  void update(double dt);
  std::optional<double> wake_interval() const;
  bool is_active() const;
  // Whether a start took up the launch's host or join role, whether or not a session followed.
  bool launch_taken() const { return launch_taken_; }

  Server* server();
  Client* client();
  uint32_t id() const { return id_; }
  bool threaded_link() const { return threaded_link_; }

  Declarations declarations;
  Notices notices;  // drained by the plugin's net.in

 private:
  Result<std::unique_ptr<Link>> open_link(const Address& at, const StartContext& ctx);
  // Warns once when the launch's --join address is none of those its connect token names.
  void warn_if_token_names_another(const std::string& addr, const std::string& token) const;

  Role role_;
  std::optional<net::SimLaunch> sim_launch_;
  uint32_t id_ = 0;
  uint32_t sim_joins_ = 0;
  bool threaded_link_ = false;
  bool launch_taken_ = false;
};

}  // namespace quarlo::net_plugin
