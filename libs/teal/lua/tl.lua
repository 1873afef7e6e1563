-- tl.lua: the compiler's public surface: environments, module search, parse, check, generate.
--
-- Known differences from Teal 0.24, kept on purpose:
--   - Lua 5.4 is the only target (gen_target "5.4"; other targets are refused).
--   - A label that an enclosing block of the same function already declared is refused ("label 'x'
--     already defined"), where Teal 0.24 accepts it: Lua 5.4 refuses to load such code.
--   - A local record that holds only fields and is never used as a value, and an alias never used as
--     a value, generate no Lua local (a chunk has room for 200 locals).
--   - The parser stops at its first syntax error (the lexer's invalid tokens and malformed numbers
--     and strings are all reported beside it); Teal 0.24 resynchronises and may report more. The
--     first error and its message are Teal 0.24's.
--   - Code nested deeper than Lua 5.4 loads (200 C levels: each statement and subexpression of the
--     generated code, plus one for each module between the file and the entry that requires it) is
--     refused with "expression or block nested too deeply" at the construct that passes the limit;
--     Teal 0.24 generates it, and Lua then fails to load it.
--   - A variable declared with an interface type and assigned a local that holds a table literal
--     keeps the interface's type; Teal 0.24 narrows it to the literal's record, so that reading a
--     field the literal lacks is refused there.

local parser = require("tl.parser")
local checker = require("tl.checker")
local generator = require("tl.generator")
local prelude = require("tl.prelude")

local tl = {}

tl.version = function() return "0.24.6" end

local default_defaults = { feat_lax = "off", gen_target = "5.4", gen_compat = "off" }

-- The standard globals, parsed once and shared read-only by every environment.
local standard_globals
local function load_standard_globals()
   if standard_globals then return standard_globals end
   local ast, errs = parser.parse(prelude, "@prelude.d.tl")
   assert(#errs == 0, errs[1] and errs[1].msg)
   local env = { globals = {}, modules = {}, module_filenames = {}, loaded = {}, loaded_order = {} }
   local r = checker.check(ast, "@prelude.d.tl", env)
   assert(#r.type_errors == 0, r.type_errors[1] and (r.type_errors[1].y .. ": " .. r.type_errors[1].msg))
   checker.mark_special_functions(env.globals)
   standard_globals = env.globals
   return standard_globals
end

-- A new environment: the standard globals, no modules yet. opts.defaults sets feat_lax, gen_target
-- and gen_compat; opts.predefined_modules names modules to load into it first.
function tl.new_env(opts)
   opts = opts or {}
   local defaults = {}
   for k, v in pairs(default_defaults) do defaults[k] = v end
   for k, v in pairs(opts.defaults or {}) do defaults[k] = v end
   if defaults.gen_target ~= "5.4" then
      return nil, "unsupported gen_target: " .. tostring(defaults.gen_target) .. " (this compiler writes Lua 5.4)"
   end
   local globals = {}
   for k, v in pairs(load_standard_globals()) do globals[k] = v end
   local env = {
      globals = globals,          -- name -> symbol
      modules = {},               -- module name -> the module's type
      module_filenames = {},      -- module name -> the file it was loaded from
      loaded = {},                -- file name -> check result
      loaded_order = {},          -- file names in the order they were checked
      defaults = defaults,
   }
   for _, name in ipairs(opts.predefined_modules or {}) do
      local found, fd = tl.search_module(name, false)
      if not found then return nil, "could not predefine module '" .. name .. "'" end
      local text = fd:read("*a")
      fd:close()
      local r = tl.check_string(text, env, found)
      env.modules[name] = r.type
      env.module_filenames[name] = found
   end
   return env
end

-- Finds a module's file through package.path with the .tl and .d.tl extensions (and .lua when
-- search_all is set). Returns the file name, an open file and the list of names tried.
function tl.search_module(module_name, search_all)
   local exts = { ".tl", ".d.tl" }
   if search_all then exts[#exts + 1] = ".lua" end
   local path = module_name:gsub("%.", "/")
   local tried = {}
   for template in (package and package.path or "./?.lua"):gmatch("[^;]+") do
      for _, ext in ipairs(exts) do
         local candidate = template:gsub("%.lua$", ext):gsub("%?", (path:gsub("%%", "%%%%")))
         local fd = io and io.open(candidate, "rb")
         if fd then return candidate, fd, tried end
         tried[#tried + 1] = "no file '" .. candidate .. "'"
      end
   end
   return nil, nil, tried
end

checker.find_module = function(name, search_all) return tl.search_module(name, search_all) end
checker.check_file = function(text, env, filename) return tl.check_string(text, env, filename) end

-- Parses a text; returns the tree, the syntax errors and the modules its literal requires name.
function tl.parse(input, filename)
   return parser.parse(input, filename or "")
end

-- Checks a tree in an environment (a new one when none is given); the result is also recorded in
-- env.loaded under the file name.
function tl.check(ast, filename, opts, env)
   filename = filename or ""
   if not env then
      local e, err = tl.new_env(opts)
      if not e then return nil, err end
      env = e
   end
   local result = checker.check(ast, filename, env)
   result.syntax_errors = result.syntax_errors or {}
   if not env.loaded[filename] then env.loaded_order[#env.loaded_order + 1] = filename end
   env.loaded[filename] = result
   return result
end

-- Parses and checks a text. With syntax errors the tree is not checked.
function tl.check_string(input, env, filename)
   filename = filename or ""
   env = env or assert(tl.new_env())
   local ast, syntax_errors = parser.parse(input, filename)
   if #syntax_errors > 0 then
      local result = { filename = filename, ast = ast, syntax_errors = syntax_errors, type_errors = {}, warnings = {}, env = env, dependencies = {} }
      if not env.loaded[filename] then env.loaded_order[#env.loaded_order + 1] = filename end
      env.loaded[filename] = result
      return result
   end
   local result = tl.check(ast, filename, nil, env)
   result.syntax_errors = syntax_errors
   return result
end

-- Lua 5.4 source for a tree; opts: preserve_indent, preserve_newlines, preserve_hashbang.
function tl.generate(ast, gen_target, opts)
   if gen_target and gen_target ~= "5.4" then
      return nil, "unsupported gen_target: " .. tostring(gen_target) .. " (this compiler writes Lua 5.4)"
   end
   local ok, code = pcall(generator.generate, ast, gen_target, opts)
   if not ok then return nil, tostring(code) end
   return code
end

return tl
