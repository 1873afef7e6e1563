-- teal_driver.lua: runs checks and compiles for the host; loaded as "@teal-driver" with (tl, resolve).
--
-- resolve(name) answers the game directory's file for a module: (file, text, "tl" or "lua"), or
-- (nil, reason). Modules are found there only, never through the package path.
local tl, resolve = ...

local reasons = {} -- module name -> why the resolver found no file (this call)
local plain = {}   -- module name -> the plain Lua file it resolved to (this call)
local seen = {}    -- module name -> {file, text} the resolver answered (this call)

tl.search_module = function(name)
   local file, text, kind = resolve(name)
   seen[name] = { file = file, text = text }
   if not file then
      reasons[name] = text
      return nil, nil, {}
   end
   if kind == "lua" then plain[name] = file end
   return file, {
      read = function() return text end,
      close = function() end,
   }
end

local hidden = { "io", "os", "package", "debug", "dofile", "loadfile", "load" }

local function new_env()
   local env = assert(tl.new_env({ defaults = { feat_lax = "off", gen_target = "5.4", gen_compat = "off" } }))
   for _, name in ipairs(hidden) do
      env.globals[name] = nil
      env.modules[name] = nil
   end
   return env
end

local function collect(list, errs, default_file)
   for _, e in ipairs(errs or {}) do
      list[#list + 1] = {
         file = e.filename or default_file,
         line = e.y or 0,
         column = e.x or 0,
         message = e.msg or "",
      }
   end
end

local function explain(list)
   for _, d in ipairs(list) do
      local missing = d.message:match("^module not found: '(.*)'$")
      if missing and reasons[missing] then
         d.message = reasons[missing]
      end
      local untyped = d.message:match("^no type information for required module: '(.*)'$")
      if untyped and plain[untyped] then
         local file = plain[untyped]
         d.message = d.message .. " (" .. file .. " is plain Lua; declare its types in " .. file:gsub("%.lua$", "") .. ".d.tl)"
      end
   end
   return list
end

-- The declarations are the same text for every check of a run, so their checked result is kept:
-- the checker never changes types that another file declared, so one result serves every check.
-- Kept only when checking them resolved no module (nothing else can change their meaning).
local decl_memo = { text = nil, errors = nil, result = nil, globals = nil }

local function check_declarations(env, declarations)
   if decl_memo.text == declarations then
      for name, sym in pairs(decl_memo.globals) do env.globals[name] = sym end
      if decl_memo.result then
         env.loaded["quarlo.d.tl"] = decl_memo.result
         env.loaded_order[#env.loaded_order + 1] = "quarlo.d.tl"
      end
      return decl_memo.result, decl_memo.errors
   end
   local before = {}
   for name, sym in pairs(env.globals) do before[name] = sym end
   local decl = tl.check_string(declarations, env, "quarlo.d.tl")
   local list = {}
   collect(list, decl.syntax_errors, "quarlo.d.tl")
   collect(list, decl.type_errors, "quarlo.d.tl")
   if #env.loaded_order == 1 and next(decl.dependencies or {}) == nil then
      local added = {}
      for name, sym in pairs(env.globals) do
         if before[name] ~= sym then added[name] = sym end
      end
      decl_memo = { text = declarations, errors = list, result = decl, globals = added }
   end
   return decl, list
end

-- The tree of the last check without syntax errors, for a compile of the same text that follows it
-- (the usual order: check a file, then compile it); taken by the next compile.
local last_checked = nil

local function check(source, filename, declarations)
   local env = new_env()
   local decl, decl_errors = check_declarations(env, declarations)
   if #decl_errors > 0 then
      local list = {}
      for i, d in ipairs(decl_errors) do list[i] = { file = d.file, line = d.line, column = d.column, message = d.message } end
      return list
   end
   local list = {}
   env.modules["quarlo"] = decl.type
   env.module_filenames["quarlo"] = "quarlo.d.tl"
   reasons, plain, seen = {}, {}, {}
   local result = tl.check_string(source, env, filename)
   if #result.syntax_errors == 0 then last_checked = { source = source, filename = filename, ast = result.ast, modules = seen } end
   for _, file in ipairs(env.loaded_order) do
      local r = env.loaded[file]
      if file ~= "quarlo.d.tl" and file ~= filename and r then
         collect(list, r.syntax_errors, file)
         collect(list, r.type_errors, file)
      end
   end
   collect(list, result.syntax_errors, filename)
   collect(list, result.type_errors, filename)
   return explain(list)
end

-- Whether every module the last check resolved still resolves to the same text (asking the
-- resolver again, so that whoever records what a compile read sees them too).
local function same_modules(modules)
   for name, was in pairs(modules) do
      local file, text = resolve(name)
      if file ~= was.file or text ~= was.text then return false end
   end
   return true
end

local function compile(source, filename)
   local ast
   local last = last_checked
   last_checked = nil
   if last and last.source == source and last.filename == filename and same_modules(last.modules) then
      ast = last.ast -- checked just now: its annotations are the ones the generator reads
   else
      local syntax_errors
      ast, syntax_errors = tl.parse(source, filename)
      if #syntax_errors > 0 then
         local list = {}
         collect(list, syntax_errors, filename)
         return nil, list
      end
      reasons, plain, seen = {}, {}, {}
      tl.check(ast, filename, nil, new_env()) -- for the annotations the generator reads; errors are the check's
   end
   local code, err = tl.generate(ast, "5.4", { preserve_indent = true, preserve_newlines = true, preserve_hashbang = false })
   if not code then
      return nil, { { file = filename, line = 0, column = 0, message = tostring(err) } }
   end
   return code
end

return { check = check, compile = compile }
