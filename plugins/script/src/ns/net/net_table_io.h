// net_table_io.h: reading a replicated table's items out of the game's Lua table and writing received
// operations back into it, as the snapshot capture, prediction and presentation use them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "errors.h"
#include "ns/net/net_session.h"

struct lua_State;

namespace quarlo::script {

// Every item of the bound table now, or the message naming what cannot travel.
[[nodiscard]] Result<net::Table, std::string> read_table_items(lua_State* L, const ReplicatedTable& table,
                                                               const std::string& name);
// The read a sender makes; `on_read` may rewrite each freshly read item's fields.
[[nodiscard]] Result<net::Table, std::string> read_items_for_send(lua_State* L, ReplicatedTable& table,
                                                                  const std::string& name,
                                                                  const std::function<void(net::ItemFields&)>& on_read);
// Writes the operations into the bound Lua table, in place (`sent` is the caller's).
[[nodiscard]] Result<void, ScriptError> write_ops_to_lua_table(lua_State* L, const ReplicatedTable& table,
                                                               const std::vector<net::PatchOp>& ops);

}  // namespace quarlo::script
