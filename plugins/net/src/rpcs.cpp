// rpcs.cpp: the check every call from a peer passes before the script sees it.
#include <fmt/format.h>

#include "declarations.h"

namespace quarlo::net_plugin {

Result<RpcDecl> check_rpc_call(const RpcRegistry& registry, std::string_view name, const net::NetValue& payload) {
  auto it = registry.rpcs.find(name);
  if (it == registry.rpcs.end()) return err(fmt::format("rpc \"{}\" does not exist", name));
  if (it->second.schema.empty())
    return err(fmt::format("rpc \"{}\" has no schema; clients may call only RPCs registered with one", name));
  auto checked = registry.schemas.check(it->second.schema, payload);
  if (!checked) return err(fmt::format("rpc \"{}\": payload {}", name, checked.error().text()));
  return it->second;
}

}  // namespace quarlo::net_plugin
