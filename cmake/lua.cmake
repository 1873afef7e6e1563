# Lua 5.4 built as C++ (lua_error throws, so destructors run while a Lua error unwinds), found once for
# every target as lua::lua.
pkg_check_modules(QUARLO_LUA REQUIRED IMPORTED_TARGET GLOBAL lua5.4-c++)
add_library(lua::lua ALIAS PkgConfig::QUARLO_LUA)
