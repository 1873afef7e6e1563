# Lua 5.4 built as C++ (lua_error throws, so destructors run while a Lua error unwinds), found once for
# every target as lua::lua. The package's static archive is linked when it is there: every executable
# embeds one interpreter anyway, and calls into a non-PIC copy are direct, which a sprite batch's tens
# of API calls an item notice (about 13% of its reading time against the shared library's PLT calls).
pkg_check_modules(QUARLO_LUA REQUIRED IMPORTED_TARGET GLOBAL lua5.4-c++)
pkg_get_variable(QUARLO_LUA_LIBDIR lua5.4-c++ libdir)
find_file(QUARLO_LUA_ARCHIVE liblua5.4-c++.a PATHS "${QUARLO_LUA_LIBDIR}" NO_DEFAULT_PATH)
if(QUARLO_LUA_ARCHIVE)
  add_library(quarlo_lua STATIC IMPORTED GLOBAL)
  set_target_properties(quarlo_lua PROPERTIES
    IMPORTED_LOCATION "${QUARLO_LUA_ARCHIVE}"
    INTERFACE_INCLUDE_DIRECTORIES "${QUARLO_LUA_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES "m;dl")
  add_library(lua::lua ALIAS quarlo_lua)
else()
  add_library(lua::lua ALIAS PkgConfig::QUARLO_LUA)
endif()
