-- checker.lua: the type checker: names, types and modules resolved, every expression typed, the type
-- rules applied, errors positioned.
--
-- Design. The pass walks the tree once, in source order, with a stack of scopes (name -> symbol). A
-- symbol is {t = type, is_type, attribute, macroexp, y, x}; `local record R` gives a symbol whose `t`
-- is a "typedecl" wrapping the record type. Nominal types in annotations are resolved in place
-- (`resolved` points at the declaration). Global symbols live in env.globals, so declarations made by
-- one module are seen by the next. `require("m")` with a literal name loads m through
-- tl.search_module, checks it into the same environment and remembers its type in env.modules.
--
-- visit_exp(node, expected) returns the type of an expression; `expected`, when given, is the
-- declared type the value goes to, and shapes what literals mean (function arguments without
-- annotations, generic arguments). The relation between types is typeops.is_a. Where the checker
-- cannot know a type it uses typeops.UNKNOWN, which is compatible both ways and never reported: a
-- missed error is better than a false one in a valid program.
--
-- Narrowing: `x is T` and `x == e` yield facts (variable -> type) for the true and the false outcome;
-- `and`, `or`, `not`, `if`/`elseif` and an `if` whose blocks end in returns (or in a call of `error`)
-- apply them by declaring narrowed shadows of the variable in a new scope. Assigning to a narrowed
-- variable widens it back; so do loops and function values that assign it, and labels and named
-- functions widen every union (a variable declared `any` keeps what it was given). After an `if`
-- whose blocks assign a variable, it keeps a narrowed type when every way out of the `if` leaves
-- it with that same type.

local types = require("tl.types")
local lexer = require("tl.lexer")
local ops = require("tl.typeops")
local nesting = require("tl.nesting")

local checker = {}

-- Set by tl.lua: how a module is found (tl.search_module) and how a found file is checked.
checker.find_module = nil
checker.check_file = nil

local UNKNOWN, NUMBER, INTEGER, STRING, BOOLEAN, NIL, ANY = ops.UNKNOWN, ops.NUMBER, ops.INTEGER, ops.STRING, ops.BOOLEAN, ops.NIL, ops.ANY
local deref, is_a, show, widen, subst, find_field, find_meta = ops.deref, ops.is_a, ops.show, ops.widen, ops.subst, ops.find_field, ops.find_meta
local denil = ops.denil

local builtin_nominals = { metatable = true }

local arith_meta = {
   ["+"] = "__add", ["-"] = "__sub", ["*"] = "__mul", ["/"] = "__div", ["%"] = "__mod", ["^"] = "__pow",
   ["//"] = "__idiv", ["&"] = "__band", ["|"] = "__bor", ["~"] = "__bxor", ["<<"] = "__shl", [">>"] = "__shr",
   [".."] = "__concat",
}
local compare_meta = { ["<"] = "__lt", ["<="] = "__le", [">"] = "__lt", [">="] = "__le" }

local ANY_TABLE = { typename = "typedecl", def = { typename = "map", keys = ANY, values = ANY } }

local function tuple_list(list, is_va) return { typename = "tuple_list", types = list, is_va = is_va } end
local VA_UNKNOWN = tuple_list({ UNKNOWN }, true)

local function first(t)
   if t and t.typename == "tuple_list" then return t.types[1] or NIL end
   return t or UNKNOWN
end

-- The number literal's type: integer for decimal and hex integers in range, number otherwise.
-- The standard functions whose calls are typed from their arguments. The mark is on the function
-- type, so a local that holds one (`local fmt = string.format`) keeps it.
function checker.mark_special_functions(globals)
   for _, name in ipairs({ "pcall", "xpcall", "rawget" }) do
      local sym = globals[name]
      if sym and sym.t and sym.t.typename == "function" then sym.t.special = name end
   end
   local sym = globals["string"]
   local def = sym and sym.t and sym.t.def
   if def and def.fields then
      for _, name in ipairs({ "find", "match", "gmatch", "gsub", "format", "pack", "unpack" }) do
         local f = def.fields[name]
         if f and f.typename == "function" then f.special = "string." .. name end
      end
   end
end

local function number_type(tk)
   if tk:match("^0[xX]") then
      if tk:find("[%.pP]") then return NUMBER end
      return INTEGER
   end
   if tk:find("[%.eE]") then return NUMBER end
   if math.tointeger(tonumber(tk)) then return INTEGER end
   return NUMBER
end

-- The state of one check, passed to the helpers below and shared by the visitors in
-- checker.check: the file, the environment, the diagnostics, the scope stack, the functions being
-- visited (innermost last) and the type declarations of the blocks being visited.
-- Marks in env.modules a module whose check has started and not ended (a require cycle); one
-- marker for every check, so that a nested check knows it.
local IN_PROGRESS = setmetatable({}, { __name = "module in progress" })

local function new_context(ast, filename, env)
   local errors = {}
   return {
      filename = filename,
      env = env,
      errors = errors,
      scopes = {},         -- name -> symbol, one table per open block
      depth = 0,           -- how many scopes are open
      fn_stack = {},       -- frames of the functions being visited
      -- Type declarations of the blocks being visited, so that a type annotation may name a type
      -- that its block declares further down (records referring to each other).
      pending = {},
      labels = {},          -- per open block its labels (name -> true); false where a function starts
      local_types = {},     -- {node, sym} of each local type declaration, in source order
      in_generic_body = {}, -- generic records whose body is being resolved (they may name themselves bare)
      in_record_function = {}, -- generic records one of whose functions is being visited (the same)
      alias_target = nil,   -- the nominal type an alias `type A = B` names, while it resolves
      in_function_type = 0, -- how many function types the annotation being resolved is inside
      open_ifs = {},        -- per `if` being visited, the outer variables its blocks assign
      protected = 0,        -- statements being visited under a protected call of their own
      is_prelude = filename == "@prelude.d.tl",
      is_decl_file = filename:match("%.d%.tl$") ~= nil,
      result = { filename = filename, ast = ast, type_errors = errors, warnings = {}, env = env, dependencies = {} },
   }
end

local function fail(cx, node, msg)
   local errors = cx.errors
   errors[#errors + 1] = { filename = cx.filename, y = node and node.y or 0, x = node and node.x or 0, msg = msg }
end

local function push(cx) cx.depth = cx.depth + 1; cx.scopes[cx.depth] = {} end
local function pop(cx) cx.scopes[cx.depth] = nil; cx.depth = cx.depth - 1 end
local function declare(cx, name, sym) cx.scopes[cx.depth][name] = sym end

local function lookup(cx, name)
   local scopes = cx.scopes
   for k = cx.depth, 1, -1 do
      local s = scopes[k][name]
      if s then return s end
   end
   return cx.env.globals[name]
end

local function local_in_scope(cx, name)
   for k = cx.depth, 1, -1 do
      if cx.scopes[k][name] then return true end
   end
   return false
end

-- A name in a type annotation: a visible symbol, or a type its enclosing blocks declare later.
local function lookup_type(cx, name)
   local s = lookup(cx, name)
   if s then return s end
   local pending = cx.pending
   for k = #pending, 1, -1 do
      local p = pending[k][name]
      if p then return p end
   end
end

-- Sorts errors by position; errors at one position stay in the order they were found.
local function sort_by_position(errors)
   local order = {}
   for i, e in ipairs(errors) do order[e] = i end
   table.sort(errors, function(a, b)
      if a.y ~= b.y then return a.y < b.y end
      if a.x ~= b.x then return a.x < b.x end
      return order[a] < order[b]
   end)
end

-- Builds one checker: the visitors below, closures over their own context `cx`, and the function
-- that runs a check with them. The visitors are built once and serve check after check (so that a
-- check costs what its program asks, not the setting up of the checker); a check that starts while
-- another runs (a required module) takes a checker of its own (checker.check below).
local function new_checker()
   -- Sections, in order (each opens with a banner):
   --   modules            require() of a literal name, cycles, the module table
   --   types              annotations resolved: nominal types, type arguments, records, unions
   --   narrowing          facts (variable -> type) from conditions, and how they combine
   --   expressions        literals, variables, fields, indexing
   --   calls              arguments against function types, overloads, generic inference
   --   operators          arithmetic, comparison, concatenation, length, metamethods
   --   table literals     literal tables against the declared type they meet
   --   functions          function bodies, their arguments and returns
   --   declarations       local and global variables, types, functions, attributes
   --   assignments        targets and the values they take
   --   control flow       if, while, repeat, for, return
   --   blocks             statement lists, declaration files, the module's type
   -- Everything shares the context record `cx` (new_context above, one per check): the helpers
   -- outside this function take it as their first argument.
   local cx

   local visit_exp, visit_block, resolve_type, visit_function, check_instantiated_unions, note_if_assignment
   local check_metatable_contract -- with the table literals: metamethods against metatable<R>
   local metatable_field -- with the table literals: the fields of metatable<R>

   ---------------------------------------------------------------------------------------------
   -- modules
   ---------------------------------------------------------------------------------------------


   local function require_module(name, node)
      local known = cx.env.modules[name]
      if known == IN_PROGRESS then return UNKNOWN end
      if known ~= nil then return known end
      local found, fd = checker.find_module(name, true)
      if not found then
         fail(cx, node, "module not found: '" .. name .. "'")
         return UNKNOWN
      end
      cx.result.dependencies[name] = found
      if not (found:match("%.tl$")) then
         if fd then fd:close() end
         fail(cx, node, "no type information for required module: '" .. name .. "'")
         return UNKNOWN
      end
      local text = fd:read("*a")
      fd:close()
      if cx.env.loaded[found] then
         return cx.env.loaded[found].type or UNKNOWN
      end
      cx.env.modules[name] = IN_PROGRESS
      local r = checker.check_file(text or "", cx.env, found)
      local mt = r.type or UNKNOWN
      cx.env.modules[name] = mt
      cx.env.module_filenames[name] = found
      return mt
   end

   -- The value `require` gives for a module that returns a value of a record type: the record
   -- itself rather than its name, so that it is compared with other records field by field.
   local module_values -- per check
   local function module_value(mt)
      if not mt or mt.typename ~= "nominal" then return mt end
      local d = deref(mt)
      if d.typename ~= "record" or d.typeargs then return mt end
      local v = module_values[d]
      if not v then
         v = {}
         for k, x in pairs(d) do v[k] = x end
         v.structural = d
         module_values[d] = v
      end
      return v
   end

   ---------------------------------------------------------------------------------------------
   -- types in annotations: nominal types, type arguments, records, unions, macro expressions
   ---------------------------------------------------------------------------------------------

   local function declared_type(t)
      if t and t.typename == "typedecl" then return t.def end
      return t
   end

   -- Walks `a.B.C` from a resolved start through nested type declarations.
   local function walk_nested(start, names, from)
      local cur = start
      for k = from, #names do
         cur = declared_type(cur)
         if cur and (cur.typename == "nominal" or cur.typename == "require") then cur = declared_type(cur.resolved) end
         if not cur or (cur.typename ~= "record" and cur.typename ~= "interface") then return nil, true end
         local f = cur.fields[names[k]]
         if not f or f.typename ~= "typedecl" then return nil, false end
         cur = f
      end
      return cur, false
   end

   -- A generic record or interface named with as many type arguments as it declares (an alias,
   -- `type A = Box`, may name it without them).
   local function check_type_arguments(t)
      local td = t.resolved
      if not td or td.typename ~= "typedecl" then return end
      local def = td.def
      if def and not def.typeargs and t.typevals and (def.typename == "record" or def.typename == "interface" or def.typename == "enum") then
         fail(cx, t, "unexpected type argument")
         return
      end
      if not def or not def.typeargs or (def.typename ~= "record" and def.typename ~= "interface") then return end
      -- inside a function type the arguments of a generic type are not counted
      if cx.in_function_type > 0 then return end
      if not t.typevals then
         if cx.in_record_function[def] then
            t.typevals = {}
            for i, tv in ipairs(def.typeargs) do t.typevals[i] = tv end
         elseif cx.alias_target ~= t and not cx.in_generic_body[def] then
            local names = {}
            for i, tv in ipairs(def.typeargs) do names[i] = tv.typevar or tv.name or "?" end
            fail(cx, t, "missing type arguments in " .. def.typename .. "<" .. table.concat(names, ", ") .. "> " .. table.concat(t.names, "."))
            t.typevals = {}
            for i = 1, #def.typeargs do t.typevals[i] = UNKNOWN end
         end
      elseif #t.typevals ~= #def.typeargs then
         fail(cx, t, "mismatch in number of type arguments")
      else
         check_instantiated_unions(t, def)
      end
   end

   -- A type variable of an enclosing generic record that a nested record's fields name and that is
   -- not in scope here (the nested record named from outside, as `Outer.Inner`).
   local function outer_typevar_unbound(rt)
      if rt.typename ~= "record" and rt.typename ~= "interface" then return nil end
      local own = {}
      for _, tv in ipairs(rt.typeargs or {}) do own[tv] = true end
      local function walk(t, depth)
         if type(t) ~= "table" or depth > 6 then return nil end
         local tn = t.typename
         if tn == "nominal" then
            local r = t.resolved
            if r and r.typename == "typedecl" and r.def and r.def.typename == "typevar" then
               -- bound when a type variable of that name is in scope here (one of an enclosing
               -- generic function names it as well as the record's own)
               local sym = lookup_type(cx, r.def.typevar)
               local bound = sym and sym.t and sym.t.typename == "typedecl" and sym.t.def and sym.t.def.typename == "typevar"
               if not own[r.def] and not bound then return r.def end
               return nil
            end
            for _, v in ipairs(t.typevals or {}) do
               local f = walk(v, depth + 1)
               if f then return f end
            end
         elseif tn == "array" then return walk(t.elements, depth + 1)
         elseif tn == "map" then return walk(t.keys, depth + 1) or walk(t.values, depth + 1)
         elseif tn == "union" or tn == "tuple" then
            for _, u in ipairs(t.types) do
               local f = walk(u, depth + 1)
               if f then return f end
            end
         elseif tn == "function" and not t.any_function then
            for _, a in ipairs(t.args) do
               local f = walk(a.type, depth + 1)
               if f then return f end
            end
            for _, u in ipairs(t.rets and t.rets.types or {}) do
               local f = walk(u, depth + 1)
               if f then return f end
            end
         end
         return nil
      end
      for _, n in ipairs(rt.field_order) do
         local f = rt.fields[n]
         if f.typename ~= "typedecl" then
            local tv = walk(f, 0)
            if tv then return tv end
         end
      end
      return nil
   end

   local function resolve_nominal(t)
      local first_name = t.names[1]
      if #t.names == 1 and builtin_nominals[first_name] and not lookup_type(cx, first_name) then
         t.resolved = { typename = "builtin", name = first_name }
      else
         -- the type an alias names is one declared before it (so aliases never form a cycle);
         -- other annotations may name a type their block declares further down
         local sym
         if t == cx.alias_target then sym = lookup(cx, first_name) else sym = lookup_type(cx, first_name) end
         if sym and sym.failed_alias then sym = nil end
         if not sym or (#t.names == 1 and not sym.is_type and sym.t and sym.t.typename ~= "typedecl") then
            t.unknown = true
            fail(cx, t, "unknown type " .. show(t))
         elseif #t.names == 1 and first_name == "table" and sym == cx.env.globals["table"] then
            t.resolved = ANY_TABLE -- the type `table`: any table, indexed by anything
         elseif #t.names == 1 then
            t.resolved = sym.t
         else
            local r, opaque = walk_nested(sym.t, t.names, 2)
            if r then
               t.resolved = r
               local free = r.def and r.def.outer_generic and outer_typevar_unbound(r.def)
               if free then fail(cx, t, "undefined type variable " .. free.typevar) end
            elseif not opaque then
               t.unknown = true
               fail(cx, t, "unknown type " .. show(t))
            end
         end
      end
      if t.typevals then
         for _, v in ipairs(t.typevals) do resolve_type(v) end
         if t.resolved and t.resolved.typename == "builtin" and first_name == "metatable" and t.typevals[1] then
            check_metatable_contract(t.typevals[1])
         end
      end
      check_type_arguments(t)
   end

   local function declare_typeargs(typeargs)
      if not typeargs then return end
      for _, tv in ipairs(typeargs) do
         if types.primitive[tv.typevar] and not tv.base_name_reported then
            tv.base_name_reported = true
            fail(cx, tv, "cannot use base type name '" .. tv.typevar .. "' as a type variable")
         end
         -- a constraint sees the type variables declared before its own, not itself
         if tv.constraint then resolve_type(tv.constraint) end
         declare(cx, tv.typevar, { t = { typename = "typedecl", def = tv }, is_type = true, y = tv.y, x = tv.x })
      end
   end

   -- Counts the uses of each name in an expression tree (the use-once rule of macro expressions).
   local function count_uses(node, counts)
      if type(node) ~= "table" then return end
      if node.kind == "variable" and counts[node.tk] then counts[node.tk] = counts[node.tk] + 1 end
      if node.kind == "..." and counts["..."] then counts["..."] = counts["..."] + 1 end
      for k, v in pairs(node) do
         if type(v) == "table" and k ~= "resolved" and k ~= "checked_type" and k ~= "macroexp" and k ~= "decltype" and k ~= "casttype" and k ~= "istype" then
            count_uses(v, counts)
         end
      end
   end

   local function check_use_once(m, names)
      local counts = {}
      for _, n in ipairs(names) do counts[n] = 0 end
      count_uses(m.exp or m, counts)
      for _, n in ipairs(names) do
         if counts[n] > 1 then
            fail(cx, m.exp or m, "cannot use argument '" .. n .. "' multiple times in macroexp")
         end
      end
   end

   -- Whether a macro expression takes and gives what the field it implements declares.
   local function macroexp_matches(m, declared)
      local d = deref(declared)
      if d.typename ~= "function" then return true end
      if #m.args ~= #d.args or (m.is_va or false) ~= (d.is_va or false) then return false end
      for i, a in ipairs(m.args) do
         local want = d.args[i].type
         if a.decltype and want and not (is_a(a.decltype, want) and is_a(want, a.decltype)) then return false end
      end
      local mr, dr = m.rets and m.rets.types, d.rets and d.rets.types
      if mr and dr then
         if #mr ~= #dr then return false end
         for i = 1, #mr do
            if not (is_a(mr[i], dr[i]) and is_a(dr[i], mr[i])) then return false end
         end
      end
      return true
   end

   local function visit_macroexp(m)
      push(cx)
      declare_typeargs(m.typeargs)
      local names = {}
      for _, a in ipairs(m.args) do
         if a.decltype then resolve_type(a.decltype) end
         declare(cx, a.tk, { t = a.decltype or UNKNOWN, y = a.y, x = a.x })
         names[#names + 1] = a.tk
      end
      if m.rets then for _, r in ipairs(m.rets.types) do resolve_type(r) end end
      local t = visit_exp(m.exp)
      pop(cx)
      check_use_once(m, names)
      m.exp_type = t
      return t
   end

   -- Union members must be told apart at run time: one table type at most (records with a `where`
   -- clause or an `__is` metamethod are told apart by it), one string-like type, one function type,
   -- one userdata type (the same rule as tables).
   -- The first reason, in member order, why `members` cannot be told apart, or nil.
   local function union_conflict(members)
      local plain = {}
      local functions, strings = 0, 0
      local has_string = false
      for _, m in ipairs(members) do
         local d = deref(m)
         local n = d.typename
         local kind
         if n == "array" or n == "map" or n == "tuple" then
            kind = "table"
         elseif n == "record" or n == "interface" then
            local discriminated = d.where_exp or (d.meta_macroexps and d.meta_macroexps.__is)
            if not discriminated then kind = d.is_userdata and "userdata" or "table" end
         elseif n == "userdata" then
            kind = "userdata"
         elseif n == "function" then
            functions = functions + 1
            if functions > 1 then return "cannot discriminate a union between multiple function types" end
         elseif n == "enum" or (n == "string" and not has_string) then
            strings = strings + 1
            has_string = has_string or n == "string"
            if strings > 1 then return "cannot discriminate a union between multiple string/enum types" end
         end
         if kind then
            plain[kind] = (plain[kind] or 0) + 1
            if plain[kind] > 1 then return "cannot discriminate a union between multiple " .. kind .. " types" end
         end
      end
   end

   local function check_union(u)
      local conflict = union_conflict(u.types)
      if conflict then
         fail(cx, u, conflict .. ": " .. show(u))
      end
   end

   -- A generic record's union field of type variables becomes a union of its type arguments:
   -- `R<{number}, {string}>` for a field `x: A | B` holds a union that cannot be told apart.
   check_instantiated_unions = function(t, def)
      local map
      for _, name in ipairs(def.field_order or {}) do
         local f = def.fields[name]
         if f and f.typename == "union" then
            if not map then
               map = {}
               for i, tv in ipairs(def.typeargs) do map[tv] = t.typevals[i] end
            end
            local u = subst(f, map)
            local conflict = u ~= f and union_conflict(u.types)
            if conflict then
               fail(cx, t, conflict .. ": " .. show(u))
               return
            end
         end
      end
   end

   local function resolve_record(rt)
      cx.in_generic_body[rt] = true
      push(cx)
      declare(cx, "self", { t = { typename = "typedecl", def = rt }, is_type = true })
      declare_typeargs(rt.typeargs)
      -- the nested types, in order: an alias names a type declared before it (here or outside)
      local aliases
      for _, name in ipairs(rt.field_order) do
         local f = rt.fields[name]
         if f.typename == "typedecl" then
            if rt.typename == "interface" and f.def and f.def.typename == "record" then
               fail(cx, f, "interfaces cannot contain record definitions")
            end
            if f.def and f.def.typename == "nominal" then
               cx.alias_target = f.def
               resolve_type(f)
               cx.alias_target = nil
               aliases = aliases or {}
               aliases[f] = true
            end
            declare(cx, name, { t = f, is_type = true, y = f.y, x = f.x })
            local nd = f.def
            if (rt.typeargs or rt.outer_generic) and nd and (nd.typename == "record" or nd.typename == "interface") then
               nd.outer_generic = true -- it may name the enclosing record's type variables
            end
         end
      end
      if rt.interface_list then
         for _, it in ipairs(rt.interface_list) do
            resolve_type(it)
            if it.typename == "nominal" then
               local d = deref(it)
               if d.typename == "record" then
                  fail(cx, it, "cannot use a record as an interface: " .. show(it) .. " is a record; records can only implement interfaces")
               end
            end
         end
      elseif rt.elements then
         resolve_type(rt.elements)
      end
      for _, name in ipairs(rt.field_order) do
         local f = rt.fields[name]
         if not (aliases and aliases[f]) then resolve_type(f) end
      end
      for _, name in ipairs(rt.meta_field_order) do resolve_type(rt.meta_fields[name]) end
      -- a field the record redeclares keeps a type its interfaces accept
      for _, it in ipairs(rt.interface_list or {}) do
         local d, map = deref(it)
         if d.typename == "interface" then
            for _, name in ipairs(rt.field_order) do
               local mine = rt.fields[name]
               local theirs = find_field(d, name, map)
               if theirs and mine.typename ~= "typedecl" and theirs.typename ~= "typedecl" and not is_a(mine, theirs) then
                  fail(cx, mine, "field '" .. name .. "' does not match definition in interface " .. show(it))
               end
            end
         end
      end
      if rt.where_exp then
         push(cx)
         declare(cx, "self", { t = rt })
         visit_exp(rt.where_exp)
         pop(cx)
         check_use_once(rt.where_exp, { "self" })
      end
      for gi, group in ipairs({ rt.macroexps or {}, rt.meta_macroexps or {} }) do
         for name, m in pairs(group) do
            visit_macroexp(m)
            local declared = (gi == 1 and rt.fields or rt.meta_fields)[name]
            if declared and not macroexp_matches(m, declared) then
               fail(cx, m, "macroexp type does not match declaration")
            end
         end
      end
      pop(cx)
      cx.in_generic_body[rt] = nil
      rt.owner_file = cx.filename
   end

   resolve_type = function(t)
      local tn = t.typename
      if types.primitive[tn] or tn == "enum" or tn == "typevar" then
         return
      elseif tn == "nominal" then
         resolve_nominal(t)
      elseif tn == "array" then
         resolve_type(t.elements)
      elseif tn == "map" then
         resolve_type(t.keys); resolve_type(t.values)
      elseif tn == "tuple" or tn == "tuple_list" or tn == "poly" then
         for _, u in ipairs(t.types) do resolve_type(u) end
      elseif tn == "union" then
         for _, u in ipairs(t.types) do resolve_type(u) end
         check_union(t)
      elseif tn == "function" then
         if t.any_function then return end
         push(cx)
         declare_typeargs(t.typeargs)
         cx.in_function_type = cx.in_function_type + 1
         for _, a in ipairs(t.args) do resolve_type(a.type) end
         for _, r in ipairs(t.rets.types) do resolve_type(r) end
         cx.in_function_type = cx.in_function_type - 1
         pop(cx)
      elseif tn == "record" or tn == "interface" then
         if not t.owner_file then resolve_record(t) end
      elseif tn == "typedecl" then
         if t.typeargs then
            push(cx)
            declare_typeargs(t.typeargs)
            resolve_type(t.def)
            pop(cx)
         else
            resolve_type(t.def)
         end
      elseif tn == "require" then
         local mt = require_module(t.module, t)
         if mt and mt ~= UNKNOWN then
            if #t.names == 0 then
               t.resolved = mt.typename == "typedecl" and mt or { typename = "typedecl", def = mt }
            else
               local r, opaque = walk_nested(mt, t.names, 1)
               if r then t.resolved = r elseif not opaque then
                  fail(cx, t, "unknown type " .. t.module .. "." .. table.concat(t.names, "."))
               end
            end
         end
      end
   end

   ---------------------------------------------------------------------------------------------
   -- narrowing: facts from `is`, `==` and their combinations
   ---------------------------------------------------------------------------------------------

   -- `x is T` where x's type, when the fact is taken as true, can never be a T. A fact made by
   -- `or` checks the facts it was made of.
   local function check_possible(f)
      if f.is_node then
         local sym = lookup(cx, f.name)
         local t = sym and sym.t
         local tn = t and deref(t).typename
         local node = f.is_node
         cx.never_reported = cx.never_reported or {}
         if t and tn ~= "typevar" and tn ~= "unknown" and not is_a(t, f.t) and not is_a(f.t, t) and not cx.never_reported[node] then
            cx.never_reported[node] = true
            fail(cx, { y = node.op_y, x = node.op_x }, f.name .. " (of type " .. show(widen(t)) .. ") can never be a " .. show(f.t))
         end
      end
      for _, p in ipairs(f.parts or {}) do check_possible(p) end
   end

   -- A fact: the variable `name` (whose symbol is `sym`) has type `t`.
   local function apply_facts(facts)
      if not facts then return end
      for _, f in ipairs(facts) do check_possible(f) end
      for _, f in ipairs(facts) do
         local base = f.sym.base or f.sym
         declare(cx, f.name, { t = f.t, base = base, attribute = base.attribute, is_narrow = true, y = base.y, x = base.x })
      end
   end

   -- Forgets what was narrowed about `name`: every narrowed shadow of it in scope goes back to the
   -- declared type, for the rest of those scopes.
   local function widen_back(name)
      for k = cx.depth, 1, -1 do
         local sym = cx.scopes[k][name]
         if sym then
            if not sym.is_narrow then return end
            sym.t = sym.base.t
         end
      end
   end

   -- A loop or a function value may run after an assignment inside it: what was narrowed about the
   -- variables it assigns does not hold inside it.
   local function widen_assigned(node)
      if not node.assigns then return end
      for name in pairs(node.assigns) do widen_back(name) end
   end

   -- Forgets what was narrowed about unions so far: code after a label may be reached by a jump
   -- from anywhere below it, and a named function's body may run at any later time. A variable
   -- declared `any` keeps the type it was given (`local v: any = 1` stays an integer).
   local function widen_all()
      for k = cx.depth, 1, -1 do
         for _, sym in pairs(cx.scopes[k]) do
            if sym.is_narrow and deref(sym.base.t).typename ~= "any" then sym.t = sym.base.t end
         end
      end
   end

   local function union_minus(t, removed)
      local d = deref(t)
      if d.typename ~= "union" then return nil end
      local keep = {}
      for _, m in ipairs(d.types) do
         if not is_a(m, removed) then keep[#keep + 1] = m end
      end
      if #keep == #d.types then return nil end
      if #keep == 0 then return nil end
      if #keep == 1 then return keep[1] end
      return { typename = "union", types = keep }
   end

   local function merge_facts(a, b)
      if not a then return b end
      if not b then return a end
      local out = {}
      for _, f in ipairs(a) do out[#out + 1] = f end
      for _, f in ipairs(b) do out[#out + 1] = f end
      return out
   end

   -- Facts that hold when either side holds: kept only for a variable both sides narrow.
   local function either_facts(a, b)
      if not a or not b then return nil end
      local out = {}
      for _, fa in ipairs(a) do
         for _, fb in ipairs(b) do
            if fa.name == fb.name and (fa.sym.base or fa.sym) == (fb.sym.base or fb.sym) then
               local la, lb = ops.string_literals(deref(fa.t)), ops.string_literals(deref(fb.t))
               local t
               if la and lb then
                  -- `s == "a" or s == "b"`: s holds one of the literals (and fits an enum of them)
                  local set = {}
                  for _, l in ipairs(la) do set[#set + 1] = l end
                  for _, l in ipairs(lb) do set[#set + 1] = l end
                  t = { typename = "string", literal_set = set }
               else
                  t = ops.union({ fa.t, fb.t })
               end
               out[#out + 1] = { name = fa.name, sym = fa.sym, t = t, parts = { fa, fb } }
            end
         end
      end
      return #out > 0 and out or nil
   end

   ---------------------------------------------------------------------------------------------
   -- expressions: literals, variables, fields and indexing
   ---------------------------------------------------------------------------------------------

   local exp_visit = {}

   -- Visits an expression; returns its type (a tuple_list for calls and `...`).
   visit_exp = function(node, expected)
      local f = exp_visit[node.kind]
      if f then
         local t, ft, ff = f(node, expected)
         node.facts_true, node.facts_false = ft, ff
         node.checked_type = t
         return t or UNKNOWN
      end
      return UNKNOWN
   end

   -- The types of an expression list, the last one expanded; `expected` lists the declared types.
   local function visit_explist(list, expected)
      local out = {}
      local is_va = false
      for i, e in ipairs(list) do
         local t = visit_exp(e, expected and expected[i])
         if i < #list then
            out[#out + 1] = first(t)
         elseif t.typename == "tuple_list" then
            for _, u in ipairs(t.types) do out[#out + 1] = u end
            is_va = t.is_va
         else
            out[#out + 1] = t
         end
      end
      return out, is_va
   end

   local function string_def()
      local sym = cx.env.globals["string"]
      local d = sym and declared_type(sym.t)
      if d and d.typename == "record" then return d end
   end

   local function expression_name(node)
      if node.kind == "variable" then return node.tk end
      if node.kind == "dot" then
         local inner = expression_name(node.e1)
         return inner and (inner .. "." .. node.name)
      end
   end

   -- The type of field `name` read from a value of type `t`; reports a missing key at `node`.
   -- A nested type declaration that also names a table at run time: a record, interface or enum,
   -- not an alias.
   local function valued_typedecl(f)
      local n = f.def and f.def.typename
      return n == "record" or n == "interface" or n == "enum"
   end

   -- A function read from a generic record's own table (`Box.new`, not `Box<T>.new`) infers the
   -- record's type variables at the call, as if the function declared them.
   local free_typeargs_cache -- per check
   local function with_free_typeargs(ft, typeargs)
      local d = deref(ft)
      if d.typename ~= "function" or d.any_function then return ft end
      local done = free_typeargs_cache[d]
      if done then return done end
      local all = {}
      for _, tv in ipairs(typeargs) do all[#all + 1] = tv end
      for _, tv in ipairs(d.typeargs or {}) do all[#all + 1] = tv end
      local f = {}
      for k, v in pairs(d) do f[k] = v end
      f.typeargs = all
      free_typeargs_cache[d] = f
      return f
   end

   local function field_type(t, name, node, on)
      t = denil(t)
      local d, map = deref(t)
      local n = d.typename
      if n == "unknown" or n == "any" or n == "emptytable" then
         return n == "any" and ANY or UNKNOWN
      end
      if n == "typedecl" then
         -- through an alias of an instance (`type NumBox = Box<number>`) the fields see its arguments
         local def, dmap = deref(d.def)
         if def.typename == "record" or def.typename == "interface" then
            local f = find_field(def, name, dmap)
            if f and f.typename == "typedecl" and not valued_typedecl(f) then
               fail(cx, node, "cannot use a type definition as a concrete value")
               return UNKNOWN
            end
            if f and def.typeargs and not dmap then return with_free_typeargs(f, def.typeargs), def end
            if f then return f, def end
            -- `R.__index = R`: the record's table doubling as its own metatable
            if name:match("^__") then return UNKNOWN end
            -- a metamethod __index answers any key
            local meta = find_meta(def, "__index")
            local md = meta and deref(meta)
            if md and md.typename == "function" then return md.rets and md.rets.types[1] or UNKNOWN end
            fail(cx, node, "invalid key '" .. name .. "' in type " .. show(d.def))
            return UNKNOWN
         end
         if def.typename == "enum" then
            fail(cx, node, "invalid key '" .. name .. "' in type " .. show(d.def))
         end
         return UNKNOWN
      end
      if n == "record" or n == "interface" then
         local f = find_field(d, name, map)
         if f then
            if f.typename == "typedecl" then
               if not valued_typedecl(f) then
                  fail(cx, node, "cannot use a type definition as a concrete value")
                  return UNKNOWN
               end
               return f
            end
            return f, d
         end
         local meta = find_meta(d, "__index", map)
         if meta then
            local md = deref(meta)
            if md.typename == "function" and md.rets and md.rets.types[1] then return md.rets.types[1] end
            return UNKNOWN
         end
         local what = on and expression_name(on)
         if what then
            fail(cx, node, "invalid key '" .. name .. "' in record '" .. what .. "' of type " .. show(t))
         else
            fail(cx, node, "invalid key '" .. name .. "' in type " .. show(t))
         end
         return UNKNOWN
      end
      if n == "literal_table" then
         return field_type(ops.literal_natural(d), name, node, on)
      end
      if n == "string" or n == "enum" then
         local sd = string_def()
         local f = sd and sd.fields[name]
         if f then return f end
         fail(cx, node, "invalid key '" .. name .. "' in type " .. show(t))
         return UNKNOWN
      end
      if n == "map" then
         if not is_a({ typename = "string", literal = name }, d.keys) then
            fail(cx, node, "cannot index key '" .. name .. "' in map " .. show(t) .. " (its keys are " .. show(d.keys) .. ")")
            return UNKNOWN
         end
         return d.values
      end
      if n == "union" then
         -- every member must have the key, with one type
         local ft
         for _, m in ipairs(d.types) do
            local md, mmap = deref(m)
            local mn = md.typename
            local f
            if mn == "unknown" or mn == "any" then
               return UNKNOWN
            elseif mn == "record" or mn == "interface" then
               f = find_field(md, name, mmap)
               local meta = not f and find_meta(md, "__index", mmap)
               if meta then
                  local fd = deref(meta)
                  f = fd.typename == "function" and fd.rets and fd.rets.types[1] or UNKNOWN
               end
            elseif mn == "string" or mn == "enum" then
               local sd = string_def()
               f = sd and sd.fields[name]
            end
            if mn ~= "nil" then
               if f and ft and not (is_a(f, ft) and is_a(ft, f)) then f = nil end
               if not f then ft = nil break end
               ft = f
            end
         end
         if ft then return ft end
      end
      if n == "typevar" then
         if d.constraint then return field_type(d.constraint, name, node, on) end
         return UNKNOWN
      end
      if n == "nominal" then return metatable_field(d, name) or UNKNOWN end
      if n == "nil" or n == "poly" then return UNKNOWN end
      if on and on.kind == "variable" then
         fail(cx, node, "cannot index key '" .. name .. "' in variable '" .. on.tk .. "' of type " .. show(t))
      else
         fail(cx, node, "cannot index key '" .. name .. "' in type " .. show(t))
      end
      return UNKNOWN
   end

   -- Refines a variable that holds an empty table from its first use.
   local function refine_empty(var_node, new_t)
      if var_node.kind ~= "variable" then return end
      local sym = lookup(cx, var_node.tk)
      if not sym then return end
      local base = sym.base or sym
      if base.t and base.t.typename == "emptytable" and not base.declared and base.file == cx.filename then
         base.t = new_t
         if sym.is_narrow then sym.t = new_t end
      end
   end

   exp_visit["nil"] = function() return NIL end
   exp_visit["boolean"] = function() return BOOLEAN end
   exp_visit["number"] = function(node) return number_type(node.tk) end
   exp_visit["string"] = function(node) return { typename = "string", literal = lexer.unquote(node.tk) } end
   exp_visit["..."] = function(node)
      local fn = cx.fn_stack[#cx.fn_stack]
      -- the main chunk's `...` are the command line's arguments
      local t = fn and fn.va or (fn == nil and STRING) or ANY
      return tuple_list({ t }, true)
   end

   exp_visit["variable"] = function(node)
      local sym = lookup(cx, node.tk)
      if not sym then
         fail(cx, node, "unknown variable: " .. node.tk)
         return UNKNOWN
      end
      if sym.macroexp then
         node.macroexp = sym.macroexp
         return sym.t or UNKNOWN
      end
      if sym.is_type then sym.used_as_value = true end
      return sym.t or UNKNOWN
   end

   exp_visit["paren"] = function(node, expected)
      local t = first(visit_exp(node.e1, expected))
      return t, node.e1.facts_true, node.e1.facts_false
   end

   exp_visit["cast"] = function(node)
      visit_exp(node.e1)
      resolve_type(node.casttype)
      return node.casttype
   end

   exp_visit["is"] = function(node)
      local t = first(visit_exp(node.e1))
      resolve_type(node.istype)
      -- the test narrows a variable: a type or any other expression has nothing to narrow
      if deref(t).typename == "typedecl" then
         fail(cx, { y = node.op_y, x = node.op_x }, "can only use 'is' on variables, not types")
         return BOOLEAN
      end
      if node.e1.kind ~= "variable" then
         fail(cx, { y = node.op_y, x = node.op_x }, "can only use 'is' on variables")
         return BOOLEAN
      end
      local sym = lookup(cx, node.e1.tk)
      if not sym or sym.is_type then return BOOLEAN end
      local ft = { { name = node.e1.tk, sym = sym, t = node.istype, is_node = node } }
      local rest = union_minus(t, node.istype)
      local ff = rest and { { name = node.e1.tk, sym = sym, t = rest } } or nil
      return BOOLEAN, ft, ff
   end

   exp_visit["dot"] = function(node)
      local t = first(visit_exp(node.e1))
      local ft, owner = field_type(t, node.name, { y = node.name_y or node.y, x = node.name_x or node.x }, node.e1)
      if owner and owner.macroexps and owner.macroexps[node.name] then
         node.macroexp = owner.macroexps[node.name]
      end
      return ft
   end

   -- A record written without a declaration, as Teal shows it: `record (a: integer; b: string)`.
   local function record_text(t)
      local d = deref(t)
      if d.typename ~= "record" or d.declname or not d.anonymous then return show(t) end
      return show(d)
   end

   -- A record indexed by a key that is not a literal name: an enum whose every value names a
   -- field, all of one type, gives that type; a string, a boolean or a number (without an array
   -- part) cannot index it.
   local function record_key_index(t, d, map, kd, knode)
      local kn = kd.typename
      if kn == "enum" then
         local names = {}
         for v in pairs(kd.enumset) do names[#names + 1] = v end
         table.sort(names)
         local common
         for _, v in ipairs(names) do
            local f = find_field(d, v, map)
            if not f or f.typename == "typedecl" then
               fail(cx, knode, "enum value '" .. v .. "' is not a field in " .. record_text(d))
               return UNKNOWN
            end
            if not common then
               common = f
            elseif not (is_a(f, common) and is_a(common, f)) then
               fail(cx, knode, "cannot index, not all enum values map to record fields of the same type (types of fields '" .. names[1] .. "' and '" .. v .. "' do not match)")
               return UNKNOWN
            end
         end
         return common or UNKNOWN
      elseif kn == "string" then
         fail(cx, knode, "cannot index object of type " .. record_text(t) .. " with a string, consider using an enum")
      elseif kn == "boolean" or kn == "number" or kn == "integer" then
         fail(cx, knode, "cannot index object of type " .. record_text(t) .. " with " .. show(kd))
      end
      return UNKNOWN
   end

   -- The type of `t[k]`; reports what cannot be indexed at `node` (a missing key at `knode`; `on`,
   -- the indexed expression, names the record in the message).
   local function index_type(t, kt, node, knode, on)
      t = denil(t)
      local d, map = deref(t)
      local n = d.typename
      local kd = deref(kt)
      if n == "unknown" or n == "emptytable" or kd.typename == "unknown" then return UNKNOWN end
      if n == "any" then return ANY end
      if n == "array" then
         if not is_a(kt, NUMBER) then
            fail(cx, knode, "array index must be a number, got " .. show(widen(kt)))
         end
         return d.elements
      end
      if n == "tuple" then
         local lit = knode.kind == "number" and math.tointeger(tonumber(knode.tk))
         if lit then
            local u = d.types[lit]
            if not u then
               local parts = {}
               for i, v in ipairs(d.types) do parts[i] = i .. ": " .. show(v) end
               fail(cx, knode, "index " .. lit .. " out of range for tuple {" .. table.concat(parts, ", ") .. "}")
               return UNKNOWN
            end
            return u
         end
         if is_a(kt, NUMBER) then
            local u = ops.union(d.types)
            if u.typename == "union" and union_conflict(u.types) then
               fail(cx, knode, "cannot index this tuple with a variable because it would produce a union type that cannot be discriminated at runtime")
               return UNKNOWN
            end
            return u
         end
         fail(cx, knode, "tuple index must be a number, got " .. show(widen(kt)))
         return UNKNOWN
      end
      if n == "map" then
         if not is_a(kt, d.keys) then
            fail(cx, knode, "wrong index type: got " .. show(widen(kt)) .. ", expected " .. show(d.keys))
         end
         return d.values
      end
      if n == "record" or n == "interface" then
         if kd.typename == "string" and kd.literal then
            return field_type(t, kd.literal, knode, on)
         end
         if d.elements and is_a(kt, NUMBER) then return ops.elem_of(d, map) end
         local meta = find_meta(d, "__index", map)
         if meta then
            local md = deref(meta)
            local key_arg = md.typename == "function" and md.args and md.args[2]
            if key_arg and not is_a(kt, key_arg.type) then
               fail(cx, knode, "argument 1: got " .. show(widen(kt)) .. ", expected " .. show(key_arg.type))
            end
            if md.typename == "function" and md.rets and md.rets.types[1] then return md.rets.types[1] end
            return UNKNOWN
         end
         return record_key_index(t, d, map, kd, knode)
      end
      if n == "literal_table" then return index_type(ops.literal_natural(d), kt, node, knode, on) end
      if n == "typedecl" then
         if kd.typename == "string" and kd.literal then return field_type(t, kd.literal, knode) end
         return UNKNOWN
      end
      if n == "string" or n == "number" or n == "integer" or n == "boolean" or n == "function" then
         fail(cx, node, "cannot index object of type " .. show(t))
      end
      return UNKNOWN
   end

   exp_visit["index"] = function(node)
      local t = first(visit_exp(node.e1))
      local kt = first(visit_exp(node.e2))
      -- an empty table read by key takes the first key's type as the type of its keys
      local sym = t.typename == "emptytable" and node.e1.kind == "variable" and lookup(cx, node.e1.tk)
      local base = sym and (sym.base or sym)
      local kd = deref(kt)
      if base and base.t == t and not base.declared and kd.typename ~= "unknown" and kd.typename ~= "nil" and kd.typename ~= "any" then
         local keys = base.read_keys
         if not keys then
            base.read_keys = { t = widen(kt), at = cx.filename .. ":" .. node.e2.y .. ":" .. node.e2.x }
         elseif not is_a(kt, keys.t) then
            fail(cx, node.e2, "inconsistent index type: got " .. show(widen(kt)) .. ", expected " .. show(keys.t)
               .. " (inferred at " .. keys.at .. ") (type of keys inferred at " .. keys.at .. ")")
         end
      end
      return index_type(t, kt, node, node.e2, node.e1)
   end

   ---------------------------------------------------------------------------------------------
   -- calls: arguments against function types, overloads, generic inference
   ---------------------------------------------------------------------------------------------

   -- Argument checks of a call against one function type. Returns the return types, or nil and the
   -- diagnostics list when the arguments do not fit.
   local function function_of(t)
      local d = deref(t)
      return d
   end

   local function param_at(ft, i)
      local args = ft.args
      local n = #args
      if ft.is_va and n > 0 then
         if i < n then return args[i] end
         return args[n], true
      end
      return args[i]
   end

   local function arity(ft)
      local min, max = 0, #ft.args
      for i, a in ipairs(ft.args) do
         if not a.opt and not (ft.is_va and i == #ft.args) then min = i end
      end
      if ft.is_va then max = math.huge end
      return min, max
   end

   -- Whether a node is a literal whose meaning depends on the declared type it meets.
   local function is_contextual(node)
      if node.kind == "function" then return true end
      if node.kind == "table_literal" then
         for _, item in ipairs(node) do
            if item.value.kind == "function" or item.value.kind == "table_literal" then return true end
         end
      end
      return false
   end

   -- Whether an annotation names `name` anywhere (a type variable in a signature).
   local function names_type(t, name, seen)
      if type(t) ~= "table" then return false end
      seen = seen or {}
      if seen[t] then return false end
      seen[t] = true
      if t.typename == "nominal" and t.names and t.names[1] == name then return true end
      if t.typename == "typevar" and t.typevar == name then return true end
      for k, v in pairs(t) do
         if type(v) == "table" and k ~= "resolved" and k ~= "def" and names_type(v, name, seen) then return true end
      end
      return false
   end

   -- Whether a type names a type variable anywhere (a value checked against it waits for inference).
   local function mentions_typevar(t, depth)
      depth = (depth or 0) + 1
      if not t or depth > 6 then return depth > 6 end
      local tn = t.typename
      if tn == "typevar" or tn == "unknown" then return true end
      if tn == "nominal" then
         if t.resolved and t.resolved.typename == "typedecl" and t.resolved.def and t.resolved.def.typename == "typevar" then return true end
         for _, v in ipairs(t.typevals or {}) do if mentions_typevar(v, depth) then return true end end
         return false
      end
      if tn == "array" then return mentions_typevar(t.elements, depth) end
      if tn == "map" then return mentions_typevar(t.keys, depth) or mentions_typevar(t.values, depth) end
      if tn == "union" or tn == "tuple" then
         for _, u in ipairs(t.types) do if mentions_typevar(u, depth) then return true end end
         return false
      end
      return tn == "function" or tn == "literal_table"
   end

   -- An array literal given where an array goes is reported at its first item that does not fit.
   local function literal_array_mismatch(node, got, want)
      local gd, wd = deref(got), deref(want)
      if node.kind ~= "table_literal" or gd.typename ~= "literal_table" or wd.typename ~= "array" then return nil end
      if mentions_typevar(wd.elements) then return nil end
      if #gd.field_order > 0 or #gd.keyed > 0 then return nil end
      for i, it in ipairs(gd.items) do
         if node[i] and not is_a(it, wd.elements) then
            return node[i].value, "expected an array: at index " .. i .. ": " .. ops.mismatch_text(it, wd.elements)
         end
      end
   end

   local function arity_message(given, min, max)
      local want
      if min == max then want = tostring(min)
      elseif min > 0 then want = "at least " .. min .. (max == math.huge and "" or " and at most " .. max)
      elseif max == math.huge then want = "any number"
      else want = "at most " .. max end
      return "wrong number of arguments (given " .. given .. ", expects " .. want .. ")"
   end

   -- `t` with the type variables bound in `map` replaced, again while a bound type names others
   -- (a generic function argument binds the callee's variables to its own).
   local function subst_bound(t, map)
      for _ = 1, 4 do
         local u = subst(t, map)
         if u == t then break end
         t = u
      end
      return t
   end

   -- A literal of items given where a generic array `{A}` goes, A not bound yet: the first item
   -- binds A and each later item must fit it. Gives the item that does not and its message.
   local function literal_item_unfit(node, got, want, ctx)
      local gd, wd = deref(got), deref(want)
      if not ctx or node.kind ~= "table_literal" or gd.typename ~= "literal_table" or wd.typename ~= "array" then return nil end
      if #gd.field_order > 0 or #gd.keyed > 0 or #gd.items < 2 or not mentions_typevar(subst_bound(wd.elements, ctx)) then return nil end
      local probe = {}
      for k, v in pairs(ctx) do probe[k] = v end
      if not is_a(widen(gd.items[1]), wd.elements, probe) then return nil end
      local elem = subst_bound(wd.elements, probe)
      for i = 2, #gd.items do
         local it = gd.items[i]
         if node[i] and not is_a(it, elem) then
            local why = ops.mismatch_text(it, elem)
            local itd = deref(it)
            if itd.typename == "literal_table" and #itd.field_order == 0 and #itd.keyed == 0 then
               -- an array literal shows the items it was written with
               local parts = {}
               for k, u in ipairs(itd.items) do parts[k] = show(u) end
               why = "got {" .. table.concat(parts, ", ") .. "}, expected " .. show(elem)
            end
            return node[i].value, "expected an array: at index " .. i .. ": " .. why
         end
      end
   end

   local function arg_message(i, got, want)
      local why = ops.function_mismatch(got, want)
      if why then return "argument " .. i .. ": " .. why end
      return "argument " .. i .. ": " .. ops.mismatch_text(got, want)
   end

   -- Checks one call. `args` are the argument nodes; `self_t`, for a method call, the object's type;
   -- `expected` the declared types the results go to; `arg_base` how many arguments come before
   -- `args` in the call as written (`pcall(f, ...)`). Returns the results as a tuple_list.
   local function check_call_body(node, callee_t, args, self_t, expected, arg_base)
      callee_t = denil(callee_t)
      local d = function_of(callee_t)
      local dn = d.typename
      if dn == "typedecl" then
         local def = deref(d.def)
         if (def.typename == "record" or def.typename == "interface") then
            local call = find_meta(def, "__call")
            if call then
               self_t = d.def
               d = deref(call)
               if def.typeargs and d.typename == "function" then d = with_free_typeargs(d, def.typeargs) end
               dn = d.typename
            end
         end
      elseif dn == "record" or dn == "interface" then
         local call = find_meta(d, "__call")
         if call then
            self_t = callee_t
            d = deref(call)
            dn = d.typename
         end
      end
      if dn ~= "function" and dn ~= "poly" then
         for _, a in ipairs(args) do visit_exp(a) end
         if dn == "unknown" or dn == "any" or dn == "typevar" or dn == "nil" or dn == "union" then
            return VA_UNKNOWN
         end
         fail(cx, node, "cannot call a value of type " .. show(callee_t))
         return VA_UNKNOWN
      end
      if d.any_function then
         for _, a in ipairs(args) do visit_exp(a) end
         return VA_UNKNOWN
      end

      -- natural types of the arguments that do not need the declared type
      local arg_t = {}
      local nargs = #args
      local last_va = false
      local offset = self_t and 1 or 0
      for i, a in ipairs(args) do
         if not is_contextual(a) then
            -- an `or` given to a parameter declared as a union or `any` may join different types
            local want
            local inner = a
            while inner.kind == "paren" do inner = inner.e1 end
            if dn == "function" and inner.kind == "binop" and inner.op == "or" then
               local p = param_at(d, i + offset)
               local pn = p and deref(p.type).typename
               if (pn == "union" or pn == "any") and not mentions_typevar(p.type) then want = p.type end
            end
            local t = visit_exp(a, want)
            if i == nargs and t.typename == "tuple_list" then
               for k, u in ipairs(t.types) do arg_t[i + k - 1] = u end
               last_va = t.is_va
               nargs = i + #t.types - 1
               if #t.types == 0 then nargs = i - 1 end
            else
               arg_t[i] = first(t)
            end
         end
      end

      local candidates = dn == "poly" and d.types or { d }
      local chosen, chosen_ctx, first_bad
      for _, c in ipairs(candidates) do
         local cd = deref(c)
         if cd.typename == "function" and not cd.any_function then
            local ctx
            if cd.typeargs then
               ctx = {}
               for _, tv in ipairs(cd.typeargs) do ctx[tv] = false end
            end
            local ok = true
            local bad
            local min, max = arity(cd)
            local given = nargs + offset
            if given > max or (given < min and not last_va) then
               ok = false
               bad = { kind = "arity", given = given, min = min, max = max }
            end
            if ok and self_t then
               local p = param_at(cd, 1)
               if p and ctx then is_a(self_t, p.type, ctx) end
            end
            if ok and expected and ctx and cd.rets then
               for i, r in ipairs(cd.rets.types) do
                  if expected[i] then
                     local probe = {}
                     for k, v in pairs(ctx) do probe[k] = v end
                     if is_a(r, expected[i], probe) then
                        for k, v in pairs(probe) do if ctx[k] == false and v and deref(v).typename ~= "unknown" then ctx[k] = v end end
                     end
                  end
               end
            end
            if ok then
               for i = 1, nargs do
                  local p = param_at(cd, i + offset)
                  local at = arg_t[i]
                  local item, msg
                  if p and at and args[i] then item, msg = literal_item_unfit(args[i], at, p.type, ctx) end
                  if item then
                     ok = false
                     bad = { kind = "item", index = i, item = item, msg = msg }
                     break
                  end
                  if p and at and not is_a(at, p.type, ctx) then
                     ok = false
                     bad = { kind = "arg", index = i, got = at, want = ctx and subst_bound(p.type, ctx) or p.type }
                     break
                  end
               end
            end
            if ok then
               chosen, chosen_ctx = cd, ctx
               break
            end
            if not first_bad or (first_bad.kind == "arity" and bad.kind ~= "arity") then first_bad = bad end
         end
      end

      local report = chosen == nil
      local cd = chosen or deref(candidates[1])
      if cd.typename ~= "function" then
         for i, a in ipairs(args) do if not arg_t[i] then visit_exp(a) end end
         return VA_UNKNOWN
      end
      local ctx = chosen_ctx
      if report then
         if #candidates > 1 and first_bad and first_bad.kind == "arity" then
            -- pick the overload whose arity fits to report against
            for _, c in ipairs(candidates) do
               local x = deref(c)
               local min, max = arity(x)
               if nargs + offset >= min and nargs + offset <= max then cd = x break end
            end
         end
         if first_bad and first_bad.kind == "arity" then
            local given, min, max = first_bad.given - offset, first_bad.min - offset, first_bad.max - offset
            fail(cx, node, arity_message(given, min, max))
         elseif first_bad and first_bad.kind == "item" then
            fail(cx, first_bad.item, first_bad.msg)
         elseif first_bad then
            local a = args[first_bad.index] or args[#args] or node
            local item, msg = literal_array_mismatch(a, first_bad.got, first_bad.want)
            if item then
               fail(cx, item, msg)
            else
               fail(cx, a, arg_message(first_bad.index + (arg_base or 0), first_bad.got, first_bad.want))
            end
         end
         if cd.typeargs and not ctx then
            ctx = {}
            for _, tv in ipairs(cd.typeargs) do ctx[tv] = false end
         end
      end

      -- the arguments that take their meaning from the declared type
      for i, a in ipairs(args) do
         if arg_t[i] == nil and i <= #args and is_contextual(a) then
            local p = param_at(cd, i + offset)
            local want = p and (ctx and subst(p.type, ctx) or p.type) or nil
            local t = first(visit_exp(a, want))
            arg_t[i] = t
            local item, msg
            if p and not report then item, msg = literal_item_unfit(a, t, p.type, ctx) end
            if item then
               fail(cx, item, msg)
            elseif p and not report and not is_a(t, p.type, ctx) then
               fail(cx, a, arg_message(i + (arg_base or 0), t, want))
            end
         end
      end

      local rets = cd.rets or { types = {} }
      if ctx then
         local final = {}
         for tv, v in pairs(ctx) do final[tv] = v or UNKNOWN end
         local out = {}
         -- (an argument of a type this check could not tell may have been what binds it)
         local told = not report and not last_va
         for i = 1, nargs do
            local an = arg_t[i] and deref(arg_t[i]).typename
            if not an or an == "unknown" or an == "any" or (an == "emptytable" and not (args[i] and args[i].kind == "table_literal")) then told = false end
         end
         for i, r in ipairs(rets.types) do
            -- a result that is a type variable the call left unbound stays unknown, and says so
            local rv = r.typename == "typevar" and r
               or (r.typename == "nominal" and r.resolved and r.resolved.typename == "typedecl" and r.resolved.def and r.resolved.def.typename == "typevar" and r.resolved.def)
            if rv and ctx[rv] == false and told then
               out[i] = { typename = "unknown", unresolved = rv }
            else
               out[i] = subst_bound(r, final)
            end
         end
         return tuple_list(out, rets.is_va)
      end
      return tuple_list(rets.types, rets.is_va)
   end

   -- A call through a record's `__call`: a literal argument may carry fields the parameter's record
   -- does not declare (as for a generic parameter).
   local function calls_through_meta(t)
      local d = function_of(denil(t))
      if d.typename == "typedecl" then d = deref(d.def) end
      return (d.typename == "record" or d.typename == "interface") and find_meta(d, "__call") ~= nil
   end
   local function check_call(node, callee_t, args, self_t, expected, arg_base)
      if not calls_through_meta(callee_t) then return check_call_body(node, callee_t, args, self_t, expected, arg_base) end
      ops.lenient_fields(1)
      local ok, rets, diags = pcall(check_call_body, node, callee_t, args, self_t, expected, arg_base)
      ops.lenient_fields(-1)
      if not ok then error(rets, 0) end
      return rets, diags
   end

   local function is_table_insert(e1)
      return e1.kind == "dot" and e1.name == "insert" and e1.e1.kind == "variable" and e1.e1.tk == "table"
         and lookup(cx, "table") == cx.env.globals["table"]
   end

   -- A function type that takes a `self`: defined with `:`, or declared with a first argument
   -- named `self` or of the type `self` (in a record's body).
   local function takes_self(d)
      if d.is_method then return true end
      local a = d.args and d.args[1]
      if not a then return false end
      if a.name == "self" then return true end
      local t = a.type
      return t ~= nil and t.typename == "nominal" and #t.names == 1 and t.names[1] == "self"
   end

   -- `r.m(x)` where m was defined as `function R:m` and x is plainly not an R.
   local literal_kind = { number = true, string = true, boolean = true, ["nil"] = true, table_literal = true, ["function"] = true }
   local function not_given_self(ft, args)
      local d = deref(ft)
      if d.typename ~= "function" then return false end
      -- a field typed `function(self: R, ...)` is a method as much as one defined with `:`
      if not takes_self(d) then return false end
      local a = args[1]
      if not a then return true end
      if literal_kind[a.kind] then return true end
      if a.kind == "variable" then
         local sym = lookup(cx, a.tk)
         local self_t = d.args[1] and d.args[1].type
         return sym ~= nil and sym.t ~= nil and self_t ~= nil and not sym.is_type and not is_a(sym.t, self_t)
      end
      return false
   end

   -- The captures of a Lua pattern: integer for a position capture `()`, string otherwise, and
   -- whether it has none; or nil and why the pattern is malformed.
   local function parse_pattern(p)
      local caps, open = {}, 0
      local i, n = 1, #p
      if p:sub(1, 1) == "^" then i = 2 end
      while i <= n do
         local c = p:sub(i, i)
         if c == "%" then
            local k = p:sub(i + 1, i + 1)
            if k == "" then return nil, "malformed pattern: expected class" end
            if k == "b" then
               if #p < i + 3 then return nil, "malformed pattern: need balanced characters" end
               i = i + 4
            elseif k == "f" then
               if p:sub(i + 2, i + 2) ~= "[" then return nil, "malformed pattern: missing '[' after %f" end
               i = i + 2 -- the set that follows is read next
            else
               i = i + 2
            end
         elseif c == "[" then
            local j = i + 1
            if p:sub(j, j) == "^" then j = j + 1 end
            repeat
               local d = p:sub(j, j)
               if d == "" then return nil, "malformed pattern: missing ']'" end
               j = j + (d == "%" and 2 or 1)
            until p:sub(j, j) == "]"
            i = j + 1
         elseif c == "(" then
            if p:sub(i + 1, i + 1) == ")" then
               caps[#caps + 1] = INTEGER
               i = i + 2
            else
               caps[#caps + 1] = STRING
               open = open + 1
               i = i + 1
            end
         elseif c == ")" then
            open = open - 1
            if open < 0 then return nil, "malformed pattern: unexpected ')'" end
            i = i + 1
         else
            i = i + 1
         end
      end
      if open > 0 then return nil, "malformed pattern: " .. open .. " capture" .. (open == 1 and "" or "s") .. " not closed" end
      return caps, #caps == 0
   end

   -- The arguments of a format string: number for %a %e %f %g, integer for %c %d %i %o %u %x, any
   -- for %s and %p, a printable scalar for %q; or nil and why the string is not a format.
   local PRINTABLE = { typename = "union", types = { STRING, NUMBER, INTEGER, BOOLEAN, NIL } }
   local function parse_format(f)
      local items, pos = {}, 1
      while pos <= #f do
         local at = f:match("%%[-+#0-9. ]*()", pos)
         if not at then break end
         local c = f:sub(at, at)
         if c == "" then return nil, "missing pattern specifier at end" end
         if c:match("[AaEefGg]") then items[#items + 1] = NUMBER
         elseif c:match("[cdiouXx]") then items[#items + 1] = INTEGER
         elseif c == "q" then items[#items + 1] = PRINTABLE
         elseif c == "s" or c == "p" then items[#items + 1] = ANY
         elseif c ~= "%" then return nil, "invalid pattern specifier: '" .. c .. "'" end
         pos = at + 1
      end
      return items
   end

   -- The values a string.pack format takes (and string.unpack gives): integer for the integer
   -- options, number for f d n, string for z s c; or nil and why the format is invalid.
   local function parse_pack_format(f)
      local items, pos, skip = {}, 1, false
      local function digits(from) return f:match("[0-9]*()", from) end
      while pos <= #f do
         local c = f:sub(pos, pos)
         local item
         if c:match("[<> =x!X]") then
            if skip then return nil, "expected argument for 'X'" end
            if c == "X" then skip = true end
            pos = c == "!" and digits(pos + 1) or pos + 1
         elseif c:match("[Ii]") then pos = digits(pos + 1); item = INTEGER
         elseif c:match("[bBhHlLjJT]") then pos = pos + 1; item = INTEGER
         elseif c:match("[fdn]") then pos = pos + 1; item = NUMBER
         elseif c == "z" then pos = pos + 1; item = STRING
         elseif c == "s" or c == "c" then pos = digits(pos + 1); item = STRING
         else return nil, "invalid format option: '" .. c .. "'" end
         if item then
            if skip then skip = false else items[#items + 1] = item end
         end
      end
      if skip then return nil, "expected argument for 'X'" end
      return items
   end

   local function literal_text(argnode, t)
      if argnode and argnode.kind == "string" then return lexer.unquote(argnode.tk) end
      local d = t and deref(t)
      if d and d.typename == "string" and d.literal then return d.literal end
   end

   -- A call of one of the string functions marked special (checker.mark_special_functions). The
   -- values are `self_node` and `self_t` (a method call on a string) and then `args`. The format or
   -- pattern, when written as a literal, types the other arguments or the results. Returns nil
   -- when the call is checked as any other.
   local function check_string_call(node, special, ft, self_node, self_t, args, expected)
      local function nth(k)
         if self_node then
            if k == 1 then return self_node, self_t end
            return args[k - 1]
         end
         return args[k]
      end
      local function given() return #args + (self_node and 1 or 0) end
      local function reject(at, msg)
         for _, a in ipairs(args) do visit_exp(a) end
         fail(cx, at, msg)
         return VA_UNKNOWN
      end
      if special == "string.format" or special == "string.pack" then
         local fnode, fself = nth(1)
         local text = literal_text(fnode, fself)
         if not text then return nil end
         local items, why = (special == "string.format" and parse_format or parse_pack_format)(text)
         if not items then return reject(fnode, why) end
         local sig = { typename = "function", args = { { type = STRING } }, rets = { types = { STRING } } }
         for _, it in ipairs(items) do sig.args[#sig.args + 1] = { type = it } end
         local last = args[#args]
         if given() ~= #sig.args and not (last and (last.kind == "call" or last.kind == "method_call" or last.kind == "...")) then
            return reject(node, "wrong number of arguments (given " .. given() .. ", expects " .. #sig.args .. ")")
         end
         return check_call(node, sig, args, self_node and self_t or nil, expected)
      end
      if special == "string.unpack" then
         local fnode, fself = nth(1)
         local text = literal_text(fnode, fself)
         if not text then return nil end
         local items, why = parse_pack_format(text)
         if not items then return reject(fnode, why) end
         check_call(node, ft, args, self_node and self_t or nil, expected)
         items[#items + 1] = INTEGER
         return tuple_list(items)
      end
      -- find, match, gmatch, gsub: the pattern is the second value
      local pnode, pself = nth(2)
      if special == "string.find" then
         local plain = nth(4)
         if plain and not (plain.kind == "boolean" and plain.tk == "false") then return nil end
      end
      local text = literal_text(pnode, pself)
      if not text then return nil end
      local caps, bare = parse_pattern(text)
      if not caps then return reject(pnode, bare) end
      local rets = check_call(node, ft, args, self_node and self_t or nil, expected)
      if special == "string.match" then
         return tuple_list(bare and { STRING } or caps)
      elseif special == "string.find" then
         local out = { INTEGER, INTEGER }
         for _, c in ipairs(caps) do out[#out + 1] = c end
         return tuple_list(out)
      elseif special == "string.gmatch" then
         return tuple_list({ { typename = "function", args = {}, rets = { types = bare and { STRING } or caps } } })
      end
      return rets
   end

   -- read / lines of a file (and io.read, io.lines) with formats: "n" gives a number, every other
   -- format a string; `first` is the first format argument.
   local function read_results(fname, args, first_format, rets)
      if fname ~= "read" and fname ~= "lines" then return rets end
      local out = {}
      for k = first_format, #args do
         local a = args[k]
         local f = a.kind == "string" and lexer.unquote(a.tk):gsub("^%*", "")
         out[#out + 1] = (f and f:sub(1, 1) == "n") and NUMBER or STRING
      end
      if #out == 0 then out[1] = STRING end
      if fname == "read" then return tuple_list(out) end
      return tuple_list({ { typename = "function", args = {}, rets = { types = out } } })
   end

   -- What `xpcall` calls with the error: any function that takes one value.
   local MESSAGE_HANDLER = { typename = "function", args = { { type = ANY } }, rets = { types = { ANY }, is_va = true } }

   local function shown_list(list)
      local parts = {}
      for i, t in ipairs(list) do
         parts[i] = deref(t).typename == "any" and "<any type>" or show(t)
      end
      return #list .. " (" .. table.concat(parts, ", ") .. ")"
   end
   local function shown_args(ft)
      local list = {}
      for i, a in ipairs(ft.args) do list[i] = a.type end
      return shown_list(list)
   end

   -- Why function type `g` does not go where function type `w` is expected, or nil: more
   -- arguments required than w passes, an argument of no related type, fewer returns, a return
   -- of another type.
   local function function_reason(g, w)
      if not w.is_va and #g.args > #w.args and arity(g) > arity(w) then
         return "incompatible number of arguments: got " .. shown_args(g) .. ", expected " .. shown_args(w)
      end
      for i, a in ipairs(g.args) do
         local b = w.args[i] or (w.is_va and w.args[#w.args])
         if b and a.type and b.type and not (is_a(a.type, b.type) or is_a(b.type, a.type)) then
            return "argument " .. i .. ": " .. ops.mismatch_text(a.type, b.type), i
         end
      end
      if g.rets_inferred then return nil end
      local gr, wr = g.rets and g.rets.types or {}, w.rets and w.rets.types or {}
      if #gr < #wr and not (#wr - #gr == 1 and w.rets.is_va) then
         return "incompatible number of returns: got " .. shown_list(gr) .. ", expected " .. shown_list(wr)
      end
      for i = 1, math.min(#gr, #wr) do
         if not is_a(gr[i], wr[i]) then return "return " .. i .. ": " .. ops.mismatch_text(gr[i], wr[i]) end
      end
   end

   -- Why a value cannot be xpcall's message handler, or nil.
   local function handler_mismatch(ht)
      local d = deref(ht)
      if d.typename == "unknown" or d.typename == "any" or d.any_function then return nil end
      if d.typename ~= "function" then return ops.mismatch_text(ht, MESSAGE_HANDLER) end
      return function_reason(d, MESSAGE_HANDLER)
   end

   -- `rawget(t, k)`, with `args` the argument nodes: what `t[k]` reads, without metamethods.
   local function rawget_result(node, args)
      local ts = visit_explist(args)
      if #ts ~= 2 then
         fail(cx, node, "rawget expects two arguments")
         return VA_UNKNOWN
      end
      return tuple_list({ index_type(ts[1], ts[2], node, args[2] or args[#args], args[1]) })
   end

   -- `pcall(f, ...)` and `xpcall(f, handler, ...)`: the arguments after f go to f as in a call of
   -- f; the results are a boolean and f's results. f may be pcall or xpcall again, and
   -- `pcall(require, "m")` loads m. `arg_base` counts the arguments before `args` in the call.
   local function check_protected_call(node, which, args, expected, arg_base)
      local base = which == "xpcall" and 2 or 1
      if #args < base then
         for _, a in ipairs(args) do visit_exp(a) end
         fail(cx, node, "wrong number of arguments (given " .. #args .. ", expects at least " .. base .. ")")
         return tuple_list({ BOOLEAN })
      end
      local f = args[1]
      local ft = first(visit_exp(f))
      if which == "xpcall" then
         local why = handler_mismatch(first(visit_exp(args[2], MESSAGE_HANDLER)))
         if why then fail(cx, args[2], "in message handler: " .. why) end
      end
      local rest = {}
      for i = base + 1, #args do rest[#rest + 1] = args[i] end
      local rest_expected
      if expected and #expected > 1 then rest_expected = { table.unpack(expected, 2) } end
      local rets
      local special = deref(ft).special
      if special == "pcall" or special == "xpcall" then
         rets = check_protected_call(node, special, rest, rest_expected, arg_base + base)
      elseif special == "rawget" then
         rets = rawget_result(node, rest)
      elseif f.kind == "variable" and f.tk == "require" and #rest == 1 and rest[1].kind == "string"
         and lookup(cx, "require") == cx.env.globals["require"] then
         visit_exp(rest[1])
         rets = tuple_list({ require_module(lexer.unquote(rest[1].tk), node) })
      else
         rets = check_call(node, ft, rest, nil, rest_expected, arg_base + base)
      end
      local out = { BOOLEAN }
      for _, r in ipairs(rets.types) do out[#out + 1] = r end
      return tuple_list(out, rets.is_va)
   end

   -- ipairs takes arrays (and records with an array part) only.
   local not_array_kinds = { emptytable = true, map = true, string = true, enum = true, number = true, integer = true,
                             boolean = true, ["function"] = true, any = true, thread = true, userdata = true }
   local function not_an_array(t)
      local d = deref(denil(t))
      if d.typename == "record" or d.typename == "interface" then
         return not d.elements and not (d.interface_list and #d.interface_list > 0)
      end
      return not_array_kinds[d.typename] or false
   end
   -- The one error for ipairs on a non-array, in place of the argument's mismatch the call gave.
   -- `what` is "something that's not an array" or "tuple that's not a valid array".
   local function ipairs_failed(node, t, errors_before, what)
      local errors, a = cx.errors, node.args[1]
      for i = #errors, errors_before + 1, -1 do
         local e = errors[i]
         if e.y == a.y and e.x == a.x and e.msg:sub(1, 12) == "argument 1: " then table.remove(errors, i) end
      end
      fail(cx, { y = node.open_y or node.y, x = node.open_x or node.x }, "attempting ipairs on " .. what .. ": " .. show(widen(t)))
      return VA_UNKNOWN
   end

   exp_visit["call"] = function(node, expected)
      local e1 = node.e1
      if e1.kind == "variable" and e1.tk == "require" and #node.args == 1 and node.args[1].kind == "string"
         and lookup(cx, "require") == cx.env.globals["require"] and cx.env.globals["require"] then
         return module_value(require_module(lexer.unquote(node.args[1].tk), node))
      end
      local ft = first(visit_exp(e1))
      local special = deref(ft).special
      if special == "pcall" or special == "xpcall" then
         return check_protected_call(node, special, node.args, expected and (expected.typename == "tuple_list" and expected.types or { expected }), 0)
      end
      if special == "rawget" then return rawget_result(node, node.args) end
      if is_table_insert(e1) and #node.args >= 2 and node.args[1].kind == "variable" then
         local sym = lookup(cx, node.args[1].tk)
         local base = sym and (sym.base or sym)
         if base and base.t and base.t.typename == "emptytable" then
            local vt = first(visit_exp(node.args[#node.args]))
            refine_empty(node.args[1], { typename = "array", elements = widen(vt) })
         end
      end
      local m = e1.macroexp
      if m then
         local mt = { typename = "function", typeargs = m.typeargs, args = {}, rets = m.rets or { types = { m.exp_type or UNKNOWN } } }
         for i, a in ipairs(m.args) do mt.args[i] = { type = a.decltype or UNKNOWN, name = a.tk, opt = a.opt } end
         mt.is_va = m.is_va
         if e1.kind == "dot" then ft = ft or mt else ft = mt end
      end
      local exp_list = expected and (expected.typename == "tuple_list" and expected.types or { expected })
      if e1.kind == "dot" and not_given_self(ft, node.args) then
         fail(cx, { y = node.open_y or node.y, x = node.open_x or node.x }, "invoked method as a regular function: use ':' instead of '.'")
         for _, a in ipairs(node.args) do visit_exp(a) end
         local d = deref(ft)
         return d.rets and tuple_list(d.rets.types, d.rets.is_va) or VA_UNKNOWN
      end
      local rets
      local str_special = special and special:match("^string%.") and special
      if str_special then rets = check_string_call(node, str_special, ft, nil, nil, node.args, exp_list) end
      if rets then return rets end
      local ipairs_arg = e1.kind == "variable" and e1.tk == "ipairs" and lookup(cx, "ipairs") == cx.env.globals["ipairs"] and node.args[1]
      local errors_before = #cx.errors
      rets = check_call(node, ft, node.args, nil, exp_list)
      if ipairs_arg and ipairs_arg.checked_type then
         local at = first(ipairs_arg.checked_type)
         if not_an_array(at) then return ipairs_failed(node, at, errors_before, "something that's not an array") end
         -- a tuple is walked as an array of its members, which must be told apart
         local d = deref(denil(at))
         if d.typename == "tuple" and union_conflict(d.types) then
            return ipairs_failed(node, at, errors_before, "tuple that's not a valid array")
         end
      end
      if e1.kind == "dot" and e1.e1.kind == "variable" and e1.e1.tk == "io" and lookup(cx, "io") == cx.env.globals["io"] then
         rets = read_results(e1.name, node.args, e1.name == "lines" and 2 or 1, rets)
      elseif e1.kind == "dot" and e1.name == "unpack" and e1.e1.kind == "variable" and e1.e1.tk == "table"
         and lookup(cx, "table") == cx.env.globals["table"] and node.args[1] and #node.args == 1 then
         -- table.unpack of a tuple gives its members in order
         local d = deref(first(node.args[1].checked_type or UNKNOWN))
         if d.typename == "tuple" then return tuple_list(d.types) end
         if d.typename == "literal_table" and #d.field_order == 0 and #d.keyed == 0 and #d.items > 0 then return tuple_list(d.items) end
      end
      -- `assert(x is T)`: what follows sees x as T
      if e1.kind == "variable" and e1.tk == "assert" and node.args[1] and lookup(cx, "assert") == cx.env.globals["assert"] then
         apply_facts(node.args[1].facts_true)
      end
      return rets
   end

   exp_visit["method_call"] = function(node, expected)
      local t = first(visit_exp(node.e1))
      local ft, owner = field_type(t, node.name, { y = node.name_y or node.y, x = node.name_x or node.x }, node.e1)
      if owner and owner.macroexps and owner.macroexps[node.name] then
         node.macroexp = owner.macroexps[node.name]
      end
      local exp_list = expected and (expected.typename == "tuple_list" and expected.types or { expected })
      local d = deref(t)
      if d.typename == "typedecl" then t = d.def end
      local special = deref(ft).special
      if special and special:match("^string%.") then
         local rets = check_string_call(node, special, ft, node.e1, t, node.args, exp_list)
         if rets then return rets end
      end
      local rets = check_call(node, ft, node.args, t, exp_list)
      local td = deref(t)
      local tn = td.typename
      if tn == "record" and td.declname == "FILE" and td.is_userdata then return read_results(node.name, node.args, 1, rets) end
      return rets
   end

   ---------------------------------------------------------------------------------------------
   -- operators: arithmetic, comparison, concatenation, metamethods
   ---------------------------------------------------------------------------------------------

   local function numeric_result(op, a, b)
      local da, db = deref(a).typename, deref(b).typename
      if op == "/" or op == "^" then return NUMBER end
      if op == "&" or op == "|" or op == "~" or op == "<<" or op == ">>" then return INTEGER end
      if da == "integer" and db == "integer" then return INTEGER end
      return NUMBER
   end

   -- The type passes, or a union whose members are all of one type that passes (an operator does
   -- not take a value that may be of several types); a type variable's constraint may be any union
   -- whose members pass.
   local function all_members(t, pred, any_union)
      local d = deref(t)
      if d.typename == "typevar" and d.constraint then return all_members(d.constraint, pred, true) end -- `T is number`
      if d.typename == "union" then
         local name
         for _, m in ipairs(d.types) do
            local n = deref(m).typename
            if n ~= "nil" then
               if not pred(n) or (name and n ~= name and not any_union) then return false end
               name = n
            end
         end
         return name ~= nil
      end
      return pred(d.typename)
   end
   local function numeric_name(n) return n == "number" or n == "integer" end
   local function string_name(n) return n == "string" or n == "enum" end
   local function concat_name(n) return numeric_name(n) or string_name(n) end
   local function is_numeric(t) return all_members(t, numeric_name) end
   local function is_stringish(t) return all_members(t, string_name) end

   -- An operand's type in an operator's error: string literals keep their value.
   local function operand_text(t)
      local d = deref(t)
      if d.typename == "string" and d.literal then return show(t) end
      return show(widen(t))
   end

   -- A metamethod of either operand: its function type, the record it came from and whether the
   -- operands go in swapped.
   local function operator_meta(name, a, b)
      for _, side in ipairs({ a, b }) do
         local d, map = deref(side)
         if d.typename == "record" or d.typename == "interface" then
            local f = find_meta(d, name, map)
            if f then return f, d end
         elseif d.typename == "typedecl" then
            local def = deref(d.def)
            if def.typename == "record" then
               local f = find_meta(def, name)
               if f then return f, def end
            end
         end
      end
   end

   local function meta_result(f)
      local d = deref(f)
      if d.typename == "function" and d.rets and d.rets.types[1] then return d.rets.types[1] end
      if d.typename == "poly" then
         local g = deref(d.types[1])
         if g.typename == "function" and g.rets and g.rets.types[1] then return g.rets.types[1] end
      end
      return UNKNOWN
   end

   -- The operands of an operator a metamethod implements go to it as its arguments, in the order
   -- written (`operands` are the nodes, `types` their types): the first signature of an overload
   -- that takes them, or a report against the first one at the operand that does not fit.
   local function check_meta_operands(f, operands, types_of, op_at)
      local d = deref(f)
      local candidates = d.typename == "poly" and d.types or { d }
      local bad
      for _, c in ipairs(candidates) do
         local cd = deref(c)
         if cd.typename ~= "function" or cd.any_function then return end
         local ctx
         if cd.typeargs then
            ctx = {}
            for _, tv in ipairs(cd.typeargs) do ctx[tv] = false end
         end
         local miss
         local min, max = arity(cd)
         if #types_of < min or #types_of > max then
            if #candidates == 1 then fail(cx, op_at, arity_message(#types_of, min, max)) end
            return
         end
         for i, at in ipairs(types_of) do
            local p = param_at(cd, i)
            if p and not is_a(at, p.type, ctx) then
               miss = { i, at, ctx and subst(p.type, ctx) or p.type }
               break
            end
         end
         if not miss then return end
         bad = bad or miss
      end
      if bad then fail(cx, operands[bad[1]], arg_message(bad[1], bad[2], bad[3])) end
   end

   local function attach_meta_macroexp(node, owner, mname, args)
      if owner and owner.meta_macroexps and owner.meta_macroexps[mname] then
         node.macroexp = owner.meta_macroexps[mname]
         node.macro_args = args
      end
   end

   -- `x == e`, where e's type fits x's (or x's is a type variable): where it holds, x has e's type
   -- (a string compared with a literal may then go where an enum is expected). The other way round
   -- when only x's type fits e's and e is the variable. Inequality tells nothing.
   local function equality_facts(e1, a, e2, b)
      local da, db = deref(a), deref(b)
      if da.typename == "enum" and db.typename == "string" then return nil end
      local var, t
      if is_a(b, a) or da.typename == "typevar" then
         var, t = e1, b
      elseif is_a(a, b) or db.typename == "typevar" then
         var, t = e2, a
      end
      if not var or var.kind ~= "variable" then return nil end
      local sym = lookup(cx, var.tk)
      if not sym or sym.is_type then return nil end
      return { { name = var.tk, sym = sym, t = t } }
   end

   -- Expressions Lua always finds true: literals other than false and nil, table constructors,
   -- arithmetic and concatenation, `#`, `-`, `~`, and assert's result.
   local truthy_ops = { ["+"] = true, ["-"] = true, ["*"] = true, ["/"] = true, ["//"] = true, ["%"] = true, ["^"] = true, [".."] = true }
   local function is_truthy(node)
      local k = node.kind
      if k == "string" or k == "number" or k == "table_literal" then return true end
      if k == "boolean" then return node.tk == "true" end
      if k == "paren" then return is_truthy(node.e1) end
      if k == "unop" then return node.op ~= "not" end
      if k == "binop" then return truthy_ops[node.op] or false end
      if k == "call" then
         return node.e1.kind == "variable" and node.e1.tk == "assert" and lookup(cx, "assert") == cx.env.globals["assert"]
      end
      return false
   end

   -- `==` and `~=` between values that can never be equal.
   local function check_comparable(node, a, b)
      local da, db = deref(a), deref(b)
      local na, nb = da.typename, db.typename
      if na == "unknown" or nb == "unknown" or na == "any" or nb == "any" or na == "nil" or nb == "nil" then return end
      if na == "typevar" or nb == "typevar" then return end
      for _, pair in ipairs({ { da, db, b }, { db, da, a } }) do
         local e, o, ot = pair[1], pair[2], pair[3]
         if e.typename == "enum" and o.typename == "string" and o.literal and not e.enumset[o.literal] then
            fail(cx, { y = node.op_y, x = node.op_x }, ops.mismatch_text(ot, e == da and a or b))
            return
         end
      end
      if is_a(a, b) or is_a(b, a) then return end
      if (na == "number" or na == "integer") and (nb == "number" or nb == "integer") then return end
      if (na == "string" or na == "enum") and (nb == "string" or nb == "enum") then return end
      if na == "union" or nb == "union" then
         local ua = na == "union" and da.types or { a }
         local ub = nb == "union" and db.types or { b }
         for _, x in ipairs(ua) do
            for _, y in ipairs(ub) do
               if is_a(x, y) or is_a(y, x) then return end
            end
         end
      end
      local scalar = { number = true, integer = true, string = true, boolean = true, enum = true }
      if not (scalar[na] or scalar[nb]) then return end
      fail(cx, { y = node.op_y, x = node.op_x }, "types are not comparable for equality: " .. show(widen(a)) .. " and " .. show(widen(b)))
   end

   -- Marks the `and` and `or` of a condition (of `if`, `while`, `until` or the operand of `not`),
   -- through parentheses: there either side of an `or` may have its own type.
   local function mark_condition(e)
      while e.kind == "paren" do e = e.e1 end
      if e.kind == "binop" and (e.op == "or" or e.op == "and") then
         e.in_condition = true
         mark_condition(e.e1)
         mark_condition(e.e2)
      end
   end

   exp_visit["binop"] = function(node, expected)
      local op = node.op
      if op == "and" then
         local a = first(visit_exp(node.e1))
         push(cx)
         apply_facts(node.e1.facts_true)
         local b = first(visit_exp(node.e2, expected))
         pop(cx)
         local ft = merge_facts(node.e1.facts_true, node.e2.facts_true)
         -- `c and e` fails when c fails or e is false; an e that is always true leaves only c
         local ff
         if is_truthy(node.e2) then
            ff = node.e1.facts_false
         else
            ff = either_facts(node.e1.facts_false, node.e2.facts_false)
         end
         local t = b
         if expected and is_a(b, expected) then t = b end
         return t, ft, ff
      elseif op == "or" then
         local a = first(visit_exp(node.e1, expected))
         push(cx)
         apply_facts(node.e1.facts_false)
         local c = node.e1
         if c.kind == "binop" and c.op == "and" and c.e1.kind == "is" and c.e1.e1.kind == "variable"
            and c.e2.kind == "variable" and c.e2.tk == c.e1.e1.tk then
            -- `v is T and v or y`: for a T that cannot be false, y runs when v is not a T
            local tn = deref(c.e1.istype).typename
            if tn ~= "boolean" and tn ~= "nil" then apply_facts(c.e1.facts_false) end
         end
         local b = first(visit_exp(node.e2, expected))
         pop(cx)
         local ft = either_facts(node.e1.facts_true, node.e2.facts_true)
         local ff = merge_facts(node.e1.facts_false, node.e2.facts_false)
         local t
         -- a declared union (or `any`) the value goes to takes either side; so does a condition,
         -- where only the truth of the result counts
         local en = expected and deref(expected).typename
         local meets = en == "union" or en == "any"
         if expected and en ~= "any" and is_a(a, expected) and is_a(b, expected) then
            t = expected
         elseif deref(a).typename == "nil" then
            t = b
         elseif ops.string_literals(deref(a)) and ops.string_literals(deref(b)) then
            -- literal strings on both sides keep their values, for an enum they go to
            local set = {}
            for _, l in ipairs(ops.string_literals(deref(a))) do set[#set + 1] = l end
            for _, l in ipairs(ops.string_literals(deref(b))) do set[#set + 1] = l end
            t = { typename = "string", literal_set = set }
         elseif deref(a).typename == "function" and deref(b).typename == "function" and is_a(a, b) and is_a(b, a) then
            -- either function: calls may pass what the one taking more arguments takes
            t = #(deref(b).args or {}) > #(deref(a).args or {}) and b or a
         elseif is_a(b, a) then
            t = widen(a)
         elseif is_a(a, b) then
            t = widen(b)
         elseif meets or node.in_condition or deref(a).typename == "unknown" or deref(b).typename == "unknown" then
            t = ops.union({ a, b })
         else
            -- without a union to meet, both sides must be of one type
            fail(cx, { y = node.op_y or node.y, x = node.op_x or node.x }, "cannot use operator 'or' for types " .. show(widen(a)) .. " and " .. show(widen(b)))
            t = UNKNOWN -- reported once, not again where the value goes
         end
         return t, ft, ff
      end
      local a = denil(first(visit_exp(node.e1)))
      local b = denil(first(visit_exp(node.e2)))
      local da, db = deref(a).typename, deref(b).typename
      if op == "==" or op == "~=" then
         check_comparable(node, a, b)
         if op == "==" then return BOOLEAN, equality_facts(node.e1, a, node.e2, b) end
         return BOOLEAN
      end
      if da == "unknown" or db == "unknown" then
         if a.unresolved or b.unresolved then
            fail(cx, { y = node.op_y, x = node.op_x }, "cannot use operator '" .. op .. "' for types " .. show(widen(a)) .. " and " .. show(widen(b)))
         end
         if compare_meta[op] then return BOOLEAN end
         if op == ".." then return STRING end
         return UNKNOWN
      end
      if compare_meta[op] then
         if (is_numeric(a) and is_numeric(b)) or (is_stringish(a) and is_stringish(b)) then return BOOLEAN end
         local swapped = op == ">" or op == ">="
         local f, owner
         if swapped then f, owner = operator_meta(compare_meta[op], b, a) else f, owner = operator_meta(compare_meta[op], a, b) end
         if f then
            local at = { y = node.op_y, x = node.op_x }
            if swapped then check_meta_operands(f, { node.e2, node.e1 }, { b, a }, at) else check_meta_operands(f, { node.e1, node.e2 }, { a, b }, at) end
            attach_meta_macroexp(node, owner, compare_meta[op], swapped and { node.e2, node.e1 } or { node.e1, node.e2 })
            return BOOLEAN
         end
         fail(cx, { y = node.op_y, x = node.op_x }, "cannot use operator '" .. op .. "' for types " .. operand_text(a) .. " and " .. operand_text(b))
         return BOOLEAN
      end
      if op == ".." then
         if all_members(a, concat_name) and all_members(b, concat_name) then return STRING end
         local f, owner = operator_meta("__concat", a, b)
         if f then
            check_meta_operands(f, { node.e1, node.e2 }, { a, b }, { y = node.op_y, x = node.op_x })
            attach_meta_macroexp(node, owner, "__concat", { node.e1, node.e2 })
            return meta_result(f)
         end
         fail(cx, { y = node.op_y, x = node.op_x }, "cannot use operator '..' for types " .. operand_text(a) .. " and " .. operand_text(b))
         return STRING
      end
      if arith_meta[op] then
         if is_numeric(a) and is_numeric(b) then return numeric_result(op, a, b) end
         local f, owner = operator_meta(arith_meta[op], a, b)
         if f then
            check_meta_operands(f, { node.e1, node.e2 }, { a, b }, { y = node.op_y, x = node.op_x })
            attach_meta_macroexp(node, owner, arith_meta[op], { node.e1, node.e2 })
            return meta_result(f)
         end
         fail(cx, { y = node.op_y, x = node.op_x }, "cannot use operator '" .. op .. "' for types " .. operand_text(a) .. " and " .. operand_text(b))
         return UNKNOWN
      end
      return UNKNOWN
   end

   -- The unary operators besides `not`: the metamethod each falls back to, the result type when the
   -- operand has the operator built in (nil when it has not), the result of a record that carries
   -- array elements but no metamethod, and the result type after an error.
   local has_length = { string = true, enum = true, array = true, tuple = true, map = true, emptytable = true, literal_table = true, typedecl = true }
   -- Whether a record or interface has an array part, its own or one an interface gives it.
   local function has_elements(d, depth)
      depth = (depth or 0) + 1
      if d.elements then return true end
      if depth > 8 then return false end
      for _, it in ipairs(d.interface_list or {}) do
         local id = deref(it)
         if (id.typename == "record" or id.typename == "interface") and has_elements(id, depth) then return true end
      end
      return false
   end

   local unary_ops = {
      ["#"] = { meta = "__len", on_error = INTEGER,
                builtin = function(n) if has_length[n] then return INTEGER end end,
                elements = INTEGER },
      ["-"] = { meta = "__unm", on_error = UNKNOWN,
                builtin = function(n, d) if numeric_name(n) then return d end end },
      ["~"] = { meta = "__bnot", on_error = INTEGER,
                builtin = function(n) if numeric_name(n) then return INTEGER end end },
   }

   exp_visit["unop"] = function(node)
      if node.op == "not" then mark_condition(node.e1) end
      local t = denil(first(visit_exp(node.e1)))
      local d = deref(t)
      local n = d.typename
      local op = node.op
      if op == "not" then
         return BOOLEAN, node.e1.facts_false, node.e1.facts_true
      end
      if n == "unknown" or (n == "any" and op == "#") then
         return op == "#" and INTEGER or UNKNOWN
      end
      local rule = unary_ops[op]
      if not rule then return UNKNOWN end
      if op == "#" and n == "map" then
         local kn = deref(d.keys).typename
         if kn == "string" or kn == "enum" or kn == "boolean" then
            fail(cx, { y = node.op_y, x = node.op_x }, "using the '#' operator on this map will always return 0")
            return INTEGER
         end
      end
      local built_in = rule.builtin(n, d)
      if built_in then return built_in end
      local f, owner = operator_meta(rule.meta, t, t)
      if f then
         check_meta_operands(f, { node.e1 }, { t }, { y = node.op_y, x = node.op_x })
         attach_meta_macroexp(node, owner, rule.meta, { node.e1 })
         return meta_result(f)
      end
      if rule.elements and (n == "record" or n == "interface") and has_elements(d) then return rule.elements end
      fail(cx, { y = node.op_y, x = node.op_x }, "cannot use operator '" .. op .. "' for type " .. show(widen(t)))
      return rule.on_error
   end

   ---------------------------------------------------------------------------------------------
   -- table literals
   ---------------------------------------------------------------------------------------------

   -- What the metatable of a record takes for each metamethod: how many arguments a call passes,
   -- how many results it reads, and the signature as shown (T is the record).
   local metatable_contract = {}
   for _, n in ipairs({ "__add", "__sub", "__mul", "__div", "__idiv", "__mod", "__pow", "__band", "__bor", "__bxor", "__shl", "__shr", "__concat" }) do
      metatable_contract[n] = { args = 2, rets = 1, text = "function<A, B, C>(A, B): C" }
   end
   for _, n in ipairs({ "__len", "__unm", "__bnot" }) do metatable_contract[n] = { args = 1, rets = 1, text = "function<A>(T): A" } end
   for _, n in ipairs({ "__eq", "__lt", "__le" }) do metatable_contract[n] = { args = 2, rets = 1, text = "function<A, B>(A, B): boolean" } end
   metatable_contract.__tostring = { args = 1, rets = 1, text = "function(T): string" }
   metatable_contract.__gc = { args = 1, rets = 0, text = "function(T)" }
   metatable_contract.__close = { args = 1, rets = 0, text = "function(T)" }

   -- `metatable<R>`: each metamethod R declares must be callable as its metatable calls it.
   check_metatable_contract = function(rt)
      local d = deref(rt)
      if (d.typename ~= "record" and d.typename ~= "interface") or d.contract_checked then return end
      d.contract_checked = true
      for _, name in ipairs(d.meta_field_order or {}) do
         local c = metatable_contract[name]
         local f = d.meta_fields[name]
         local fd = f and deref(f)
         if c and fd and fd.typename == "function" and not fd.any_function then
            local min = arity(fd)
            local nrets = fd.rets and #fd.rets.types or 0
            if min > c.args or (nrets < c.rets and not (fd.rets and fd.rets.is_va)) then
               local want = c.text:gsub("%(T%)", "(" .. show(rt) .. ")")
               fail(cx, f, name .. " does not follow metatable contract: got " .. show(f) .. ", expected " .. want)
            end
         end
      end
   end

   -- The record whose metatable a declared type `metatable<R>` is, or nil; with the type arguments
   -- of a generic record's instance.
   local function metatable_owner(ed)
      if not ed or ed.typename ~= "nominal" or not ed.typevals or not ed.resolved or ed.resolved.typename ~= "builtin" then return nil end
      local r, rmap = deref(ed.typevals[1])
      if r.typename == "record" or r.typename == "interface" then return r, rmap end
   end

   -- The type of a field of `metatable<R>`: the metamethod R declares, else what a metatable's
   -- field of that name holds, for the fields whose type does not depend on the call.
   metatable_field = function(ed, name)
      local owner, map = metatable_owner(ed)
      if not owner then return nil end
      local declared = find_meta(owner, name, map)
      if declared then return declared end
      local self_t = ed.typevals[1]
      local function fn(rets)
         return { typename = "function", args = { { type = self_t } }, rets = { types = rets } }
      end
      if name == "__tostring" then return fn({ STRING }) end
      if name == "__gc" or name == "__close" then return fn({}) end
      if name == "__name" then return STRING end
   end

   -- A value of a table literal that does not fit the slot the declared type gives it is reported
   -- at the value: `in record field: f: ...` for a record's field, `expected an array: at index n:
   -- ...` for an array's element. Gives the type the literal keeps for that slot.
   local function check_literal_slot(item, vt, want, en, index, name)
      name = name or item.name
      -- a function written in a record literal against the field's function type
      if want and en ~= "array" and name and item.value and item.value.kind == "function" and not is_a(vt, want) then
         local why = ops.function_mismatch(vt, want)
         if why then
            fail(cx, item.value, "in record field: " .. name .. ": " .. why)
            return want
         end
      end
      if not want or mentions_typevar(want) or mentions_typevar(vt) or is_a(vt, want) then return vt end
      local vd = deref(vt)
      if vd.typename == "literal_table" or vd.typename == "function" or vd.typename == "unknown" then return vt end
      if en == "array" then
         fail(cx, item.value, "expected an array: at index " .. index .. ": " .. ops.mismatch_text(vt, want))
      else
         fail(cx, item.value, "in record field: " .. name .. ": " .. ops.mismatch_text(vt, want))
      end
      return want
   end

   exp_visit["table_literal"] = function(node, expected)
      local lt = { typename = "literal_table", fields = {}, field_order = {}, items = {}, keyed = {} }
      local ed, emap = expected and deref(expected)
      local en = ed and ed.typename
      local meta_owner, meta_map = metatable_owner(ed)
      local n_items = 0
      -- A key written twice, by name, by a literal string, number or boolean, or by position.
      local key_at = {} -- key -> the item that first gave it
      local n_implicit = 0
      local function note_key(key, item)
         local prev = key_at[key]
         if prev then
            fail(cx, item, (node.decl_context or "") .. "redeclared key " .. tostring(key) .. " (previously declared at " .. cx.filename .. ":" .. prev.y .. ":" .. prev.x .. ")")
         else
            key_at[key] = item
         end
      end
      for idx, item in ipairs(node) do
         local want
         if item.key_kind == "name" then
            if en == "record" or en == "interface" then want = find_field(ed, item.name, emap)
            elseif en == "map" then want = ed.values
            elseif meta_owner then want = find_meta(meta_owner, item.name, meta_map) end
         elseif item.key_kind == "implicit" then
            if en == "array" then want = ed.elements
            elseif en == "tuple" then want = ed.types[n_items + 1]
            elseif en == "map" then want = ed.values
            elseif (en == "record" or en == "interface") and ed.elements then want = ops.elem_of(ed, emap) end
         elseif item.key_kind == "index" then
            if en == "map" then want = ed.values
            elseif en == "array" then want = ed.elements end
         end
         if item.decltype then
            resolve_type(item.decltype)
            want = item.decltype
         end
         local vt
         if item.key_kind == "implicit" then
            n_implicit = n_implicit + 1
            note_key(n_implicit, item)
         end
         if item.key_kind == "index" then
            local kt = first(visit_exp(item.key))
            local k = item.key
            if k.kind == "string" and kt.literal then note_key(kt.literal, item)
            elseif k.kind == "number" then note_key(tonumber(k.tk), item)
            elseif k.kind == "boolean" then note_key(k.tk == "true", item) end
            local kd = deref(kt)
            if (en == "record" or en == "interface") and kd.typename == "string" and kd.literal then
               want = find_field(ed, kd.literal, emap)
            end
            if en == "tuple" and item.key.kind == "number" then
               want = ed.types[math.tointeger(tonumber(item.key.tk)) or 0]
            end
            vt = first(visit_exp(item.value, want))
            local slot = en == "tuple" and item.key.kind == "number" and math.tointeger(tonumber(item.key.tk))
            if slot and slot >= 1 and slot <= #ed.types then
               -- `{ [1] = a, [2] = b }` fills a tuple's places as `{ a, b }` does
               lt.items[slot] = vt
               n_items = math.max(n_items, slot)
            elseif k.kind == "string" and kt.literal then
               -- `["name"] = v` gives the field `name`, as `name = v` does
               if en == "record" or en == "interface" then vt = check_literal_slot(item, vt, want, en, nil, kt.literal) end
               if not lt.fields[kt.literal] then lt.field_order[#lt.field_order + 1] = kt.literal end
               lt.fields[kt.literal] = vt
            else
               lt.keyed[#lt.keyed + 1] = { kt, vt }
            end
         elseif item.key_kind == "name" then
            vt = first(visit_exp(item.value, want))
            if item.decltype and not is_a(vt, item.decltype) then
               fail(cx, item.value, "in record field: " .. item.name .. ": got " .. show(widen(vt)) .. ", expected " .. show(item.decltype))
            end
            if item.decltype then
               vt = item.decltype
            elseif en == "record" or en == "interface" then
               vt = check_literal_slot(item, vt, want, en)
            elseif meta_owner and want then
               -- a metamethod given in the record's metatable has the signature the record declares
               local vd, wd = deref(vt), deref(want)
               local why, arg_i
               if vd.typename == "function" and wd.typename == "function" then why, arg_i = function_reason(vd, wd)
               elseif not is_a(vt, want) then why = ops.mismatch_text(vt, want) end
               -- at the parameter's annotation when an argument does not fit
               local v = item.value
               local at = arg_i and v.kind == "function" and v.args[arg_i] and v.args[arg_i].decltype or v
               if why then fail(cx, at, "in record field: " .. item.name .. ": " .. why) end
            end
            note_key(item.name, item)
            if not lt.fields[item.name] then lt.field_order[#lt.field_order + 1] = item.name end
            lt.fields[item.name] = vt
         else
            local t = visit_exp(item.value, want)
            if t.typename == "tuple_list" and #t.types == 0 and not t.is_va and not expected then
               fail(cx, item.value, "cannot determine type of tuple elements")
            end
            if idx == #node and t.typename == "tuple_list" then
               -- in a tuple, a call's extra values past the tuple's length are dropped
               local room = en == "tuple" and math.max(#ed.types - n_items, 1) or math.huge
               for k, u in ipairs(t.types) do
                  if k > room then break end
                  n_items = n_items + 1; lt.items[n_items] = u
               end
               if t.is_va then lt.items_va = true end
            else
               n_items = n_items + 1
               lt.items[n_items] = first(t)
               if en == "array" and item.key_kind == "implicit" then
                  lt.items[n_items] = check_literal_slot(item, lt.items[n_items], want, en, n_items)
               end
            end
         end
      end
      if not expected and #lt.keyed > 1 then
         -- keys of unrelated types give a table no type describes
         local k1 = widen(lt.keyed[1][1])
         for k = 2, #lt.keyed do
            local kk = widen(lt.keyed[k][1])
            local n1, n2 = deref(k1).typename, deref(kk).typename
            if n1 ~= "unknown" and n2 ~= "unknown" and n1 ~= "any" and n2 ~= "any" and not is_a(kk, k1) and not is_a(k1, kk) then
               fail(cx, node, "cannot determine type of table literal")
               break
            end
         end
      end
      return lt
   end

   ---------------------------------------------------------------------------------------------
   -- functions: bodies, arguments and returns
   ---------------------------------------------------------------------------------------------

   local function function_type_of(node, self_type)
      local ft = { typename = "function", typeargs = node.typeargs, args = {}, is_va = node.is_va, y = node.y, x = node.x }
      if self_type then ft.args[1] = { type = self_type, name = "self" } end
      for _, a in ipairs(node.args) do
         ft.args[#ft.args + 1] = { type = a.decltype or UNKNOWN, name = a.tk, opt = a.opt }
      end
      if node.rets then
         ft.rets = node.rets
      else
         ft.rets = { types = {} }
         ft.rets_inferred = true
      end
      return ft
   end

   -- Visits a function body. `decl` is the declared function type it implements, if any; arguments
   -- and returns without annotations take their types from it. Returns the function's type.
   visit_function = function(node, self_type, decl, ft)
      local dd = decl and deref(decl)
      if dd and dd.typename ~= "function" then dd = nil end
      push(cx)
      declare_typeargs(node.typeargs)
      if self_type then declare(cx, "self", { t = self_type, y = node.y, x = node.x }) end
      local shift = 0
      if dd and self_type then shift = 1 end
      for i, a in ipairs(node.args) do
         if a.decltype then
            resolve_type(a.decltype)
         elseif dd then
            local p = dd.args[i + shift]
            if a.tk == "..." then p = dd.is_va and dd.args[#dd.args] or nil end
            if p then a.inferred_type = p.type end
         end
         if a.tk ~= "..." then declare(cx, a.tk, { t = a.decltype or a.inferred_type or UNKNOWN, y = a.y, x = a.x }) end
      end
      if node.rets then for _, r in ipairs(node.rets.types) do resolve_type(r) end end
      for _, tv in ipairs(node.typeargs or {}) do
         local used = false
         for _, a in ipairs(node.args) do
            if a.decltype and names_type(a.decltype, tv.typevar) then used = true break end
         end
         if not used and node.rets then
            for _, r in ipairs(node.rets.types) do
               if names_type(r, tv.typevar) then used = true break end
            end
         end
         if not used then fail(cx, tv, "type argument '" .. tv.typevar .. "' is not used in function signature") end
      end
      ft = ft or function_type_of(node, self_type)
      for i, a in ipairs(node.args) do
         if not a.decltype and a.inferred_type then ft.args[i + (self_type and 1 or 0)].type = a.inferred_type end
      end
      local rets = node.rets
      if not rets and dd and dd.rets and #dd.rets.types > 0 and not node.own_returns then
         rets = dd.rets
         ft.rets = rets
         ft.rets_inferred = nil
      end
      local va
      if node.is_va then
         local last = node.args[#node.args]
         va = last.decltype or last.inferred_type or ANY
      end
      -- a function whose returns are not written, and no declared type gives them, returns nothing
      if not rets then
         rets = { types = {} }
         ft.rets = rets
         ft.rets_inferred = nil
      end
      local frame = { rets = rets, va = va, ft = ft }
      cx.fn_stack[#cx.fn_stack + 1] = frame
      cx.labels[#cx.labels + 1] = false -- a goto never leaves its function
      visit_block(node.body, true)
      cx.labels[#cx.labels] = nil
      cx.fn_stack[#cx.fn_stack] = nil
      pop(cx)
      return ft
   end

   exp_visit["function"] = function(node, expected)
      widen_assigned(node)
      return visit_function(node, nil, expected)
   end

   ---------------------------------------------------------------------------------------------
   -- declarations: locals, globals, types, functions, attributes
   ---------------------------------------------------------------------------------------------

   local stat_visit = {}

   local function mismatch(prefix, got, want)
      return prefix .. ops.mismatch_text(got, want)
   end

   local unclosable_literals = { table_literal = true, number = true, string = true, boolean = true, ["function"] = true }
   local function check_close(v, t, exp)
      local d = deref(t)
      local n = d.typename
      if n == "number" or n == "integer" or n == "string" or n == "boolean" or n == "enum" or n == "array" or n == "map" or n == "tuple" or n == "function" then
         fail(cx, v, "to-be-closed variable " .. v.tk .. " has a non-closable type " .. show(t))
      elseif exp and unclosable_literals[exp.kind] then
         -- a literal never carries the metatable that closes it
         fail(cx, v, "to-be-closed variable " .. v.tk .. " assigned a non-closable value")
      end
   end

   local function check_total(v, decl, exp, t)
      if not exp or exp.kind ~= "table_literal" then
         fail(cx, v, "attribute <total> only applies to literal tables")
         return
      end
      local d = deref(decl or t)
      local present = {}
      for _, item in ipairs(exp) do
         if item.key_kind == "name" then present[item.name] = true
         elseif item.key_kind == "index" then
            local k = item.key
            if k.kind == "string" then present[lexer.unquote(k.tk)] = true
            elseif k.kind == "boolean" then present[k.tk] = true end
         end
      end
      local missing = {}
      if d.typename == "record" then
         for _, n in ipairs(ops.all_fields(d)) do
            local f = find_field(d, n)
            if f.typename ~= "typedecl" and not present[n] and not (d.defined_later and d.defined_later[n]) then missing[#missing + 1] = n end
         end
         if #missing > 0 then
            fail(cx, v, "record variable declared <total> does not declare values for all fields (missing: " .. table.concat(missing, ", ") .. ")")
         end
      elseif d.typename == "map" then
         local kd = deref(d.keys)
         if kd.typename == "enum" then
            for _, val in ipairs(kd.values) do
               if not present[val] then missing[#missing + 1] = val end
            end
         elseif kd.typename == "boolean" then
            for _, val in ipairs({ "true", "false" }) do
               if not present[val] then missing[#missing + 1] = val end
            end
         else
            fail(cx, v, "map variable declared <total> has non-enumerable key type " .. show(d.keys))
            return
         end
         if #missing > 0 then
            fail(cx, v, "map variable declared <total> does not declare values for all possible keys (missing: " .. table.concat(missing, ", ") .. ")")
         end
      end
   end

   -- A record a table literal made belongs to this file, and so do the ones its fields hold:
   -- `function t.inner:m()` may add to a nested literal as to the outer one.
   local function own_literal_record(t, depth)
      if t.typename ~= "record" or not t.anonymous or t.owner_file or depth > 8 then return end
      t.owner_file = cx.filename
      for _, n in ipairs(t.field_order) do own_literal_record(t.fields[n], depth + 1) end
   end

   -- The type a declared variable gets from its initial value.
   local function stored_type(t)
      t = widen(t)
      own_literal_record(t, 1)
      if t.typename == "emptytable" then return { typename = "emptytable" } end
      if t.typename == "nil" then return UNKNOWN end
      return t
   end

   -- A variable declared as a union (or any, given a scalar) holds the type of the value it was
   -- given, until the next assignment: `local v: string | number = 1` is an integer for what follows.
   local no_narrowing = { union = true, unknown = true, any = true, ["nil"] = true, tuple_list = true, emptytable = true, literal_table = true }
   local scalar_kinds = { string = true, number = true, integer = true, boolean = true, enum = true }
   local function narrows_on_assignment(declared, value, is_assignment)
      local dn = declared and deref(declared).typename
      -- an interface variable assigned a record holds that record until the next assignment
      if is_assignment and dn == "interface" then
         local d = deref(value)
         return d.typename == "record" and not d.anonymous and d.declname ~= nil
      end
      if dn ~= "union" and dn ~= "any" then return false end
      local d = deref(value)
      -- an `any` that starts as `{}` holds a table of no known shape, which any table type takes
      if dn == "any" and (d.typename == "emptytable" or (d.typename == "literal_table" and #d.items == 0
         and #d.field_order == 0 and #d.keyed == 0)) then
         return true
      end
      if no_narrowing[d.typename] or (d.typename == "record" and d.anonymous) then return false end
      -- an `any` keeps taking calls and indexing as before: only scalar values narrow it
      return dn == "union" or scalar_kinds[d.typename] == true
   end

   local function declare_vars(node, is_global)
      if node.decltypes and #node.decltypes > #node.vars then
         fail(cx, node.decltypes[#node.vars + 1], "number of types exceeds number of variables")
      end
      if node.decltypes then
         for _, t in ipairs(node.decltypes) do resolve_type(t) end
      end
      local exp_types, is_va = {}, false
      local what = is_global and "in global declaration: " or "in local declaration: "
      if node.exps and node.decltypes then
         for i, e in ipairs(node.exps) do
            if node.decltypes[i] and node.vars[i] then e.decl_context = what .. node.vars[i].tk .. ": " end
         end
      end
      if node.exps then
         exp_types, is_va = visit_explist(node.exps, node.decltypes)
      end
      local closes_before = false
      for i, v in ipairs(node.vars) do
         local decl = node.decltypes and node.decltypes[i]
         local et = exp_types[i]
         local enode = node.exps and (node.exps[i] or node.exps[#node.exps]) or v
         -- a declared type gives the variable its value (nil) when the values run out
         if node.exps and not et and not decl and not is_va and (#exp_types == 0 or exp_types[#exp_types] ~= UNKNOWN) then
            fail(cx, v, "assignment in declaration did not produce an initial value for variable '" .. v.tk .. "'")
         end
         if decl and et and not is_a(et, decl) then
            fail(cx, enode, mismatch(what .. v.tk .. ": ", et, decl))
         end
         if not decl and et and et.unresolved then
            fail(cx, v, "cannot infer declaration type; an explicit type annotation is necessary")
            et = UNKNOWN
         end
         local t = decl or (et and stored_type(et)) or UNKNOWN
         if v.attribute == "close" then
            if closes_before then
               fail(cx, v, "only one <close> per declaration is allowed")
            else
               check_close(v, t, node.exps and node.exps[i])
            end
            closes_before = true
         end
         if v.attribute == "total" then check_total(v, decl, node.exps and node.exps[i], et) end
         local sym = { t = t, attribute = v.attribute, y = v.y, x = v.x, declared = decl ~= nil, file = cx.filename }
         if is_global then
            local prev = cx.env.globals[v.tk]
            sym.is_global = true
            if local_in_scope(cx, v.tk) then
               fail(cx, v, "cannot define a global when a local with the same name is in scope")
            end
            if cx.is_prelude and prev and prev.t and t.typename == "function" and prev.t.typename == "function" or (prev and prev.t and prev.t.typename == "poly" and cx.is_prelude) then
               local poly = prev.t.typename == "poly" and prev.t or { typename = "poly", types = { prev.t } }
               poly.types[#poly.types + 1] = t
               sym.t = poly
            elseif prev and prev.t and not cx.is_prelude then
               -- the standard library's globals are constants
               local prev_const = prev.attribute == "const" or prev.file == "@prelude.d.tl"
               if node.exps and prev_const then
                  fail(cx, v, "cannot reassign to <const> global: " .. v.tk)
               end
               if prev_const and v.attribute == nil then
                  fail(cx, v, "global was previously declared as <const>: " .. v.tk)
               elseif not prev_const and v.attribute == "const" then
                  fail(cx, v, "global was previously declared as not <const>: " .. v.tk)
               end
               -- a global keeps the one type it was declared with (a narrower type is another type)
               if decl and prev.declared and not (is_a(decl, prev.t) and is_a(prev.t, decl)) then
                  fail(cx, v, "cannot redeclare global with a different type: previous type of " .. v.tk .. " is " .. show(prev.t))
               end
            end
            cx.env.globals[v.tk] = sym
         else
            declare(cx, v.tk, sym)
            if decl and et and v.attribute == nil and narrows_on_assignment(decl, et) and is_a(et, decl) then
               declare(cx, v.tk, { t = widen(et), base = sym, is_narrow = true, y = v.y, x = v.x })
            end
         end
      end
   end

   stat_visit["local_declaration"] = function(node) declare_vars(node, false) end
   stat_visit["global_declaration"] = function(node) declare_vars(node, true) end

   local function type_declaration(node, is_global)
      local sym = { t = node.value, is_type = true, y = node.var.y, x = node.var.x, file = cx.filename }
      local v = node.value
      local alias = v and v.typename == "typedecl" and v.def and v.def.typename == "nominal" and v.def
      local function bind()
         if is_global then
            if v or not cx.env.globals[node.var.tk] then cx.env.globals[node.var.tk] = sym end
         else
            declare(cx, node.var.tk, sym)
            cx.local_types[#cx.local_types + 1] = { node = node, sym = sym }
         end
      end
      -- a record may name itself, so its name is bound first; an alias's name is bound once the
      -- type it names is found (`local type A = A` names an outer A, or nothing)
      if not alias then bind() end
      if v then
         cx.alias_target = alias or nil
         resolve_type(v)
         cx.alias_target = nil
         local head = alias and lookup(cx, alias.names[1])
         if alias then
            if alias.unknown then sym.failed_alias = true end -- it names no type either
            bind()
         end
         -- an alias of a record is a value too: `local type IntBox = Box<integer>` lets
         -- `IntBox.make(3)` call Box's function, so the Lua has `local IntBox = Box`
         local def = v.typename == "typedecl" and v.def
         if def and def.typename == "nominal" then
            local target = def
            for _ = 1, 16 do
               local r = target.resolved
               if not (r and r.typename == "typedecl" and r.def) then target = nil break end
               if r.def.typename ~= "nominal" then target = r.def break end
               target = r.def
            end
            if target and (target.typename == "record" or target.typename == "interface") then
               node.alias_value = table.concat(def.names, ".")
               sym.alias_head = head
            end
         end
      end
   end
   stat_visit["local_type"] = function(node) type_declaration(node, false) end
   stat_visit["global_type"] = function(node) type_declaration(node, true) end
   stat_visit["local_macroexp"] = function(node)
      widen_all()
      visit_macroexp(node.macroexp)
      declare(cx, node.name, { macroexp = node.macroexp, y = node.y, x = node.x })
   end
   stat_visit["local_function"] = function(node)
      widen_all()
      local ft = function_type_of(node)
      declare(cx, node.name, { t = ft, y = node.name_y, x = node.name_x, declared = true })
      visit_function(node, nil, nil, ft)
   end
   stat_visit["global_function"] = function(node)
      widen_all()
      local prev = cx.env.globals[node.name]
      if local_in_scope(cx, node.name) then
         fail(cx, { y = node.name_y, x = node.name_x }, "cannot define a global when a local with the same name is in scope")
      end
      local ft = function_type_of(node)
      cx.env.globals[node.name] = { t = ft, is_global = true, y = node.name_y, x = node.name_x, declared = true }
      if prev and prev.t and prev.declared and deref(prev.t).typename == "function" then
         visit_function(node, nil, prev.t, ft)
      else
         visit_function(node, nil, nil, ft)
      end
   end
   stat_visit["function_statement"] = function(node)
      widen_all()
      local sym = lookup(cx, node.name)
      if not sym then
         fail(cx, { y = node.name_y, x = node.name_x }, "functions need an explicit 'local' or 'global' annotation")
         visit_function(node)
         return
      end
      if sym.attribute then
         fail(cx, { y = node.name_y, x = node.name_x }, "cannot assign to <" .. sym.attribute .. "> variable: " .. node.name)
      end
      local ft = function_type_of(node)
      local base = sym.base or sym
      if base.t and base.t ~= UNKNOWN and deref(base.t).typename == "function" then
         visit_function(node, nil, base.t, ft)
      else
         if not base.declared and base.file == cx.filename then base.t = ft end
         visit_function(node, nil, nil, ft)
      end
   end

   -- How a function defined for a record field differs from the field's declared function type
   -- (the same arguments and returns, each of the same type, are asked for); an empty list when
   -- it does not. A method's `self` is not counted. Returns left unannotated take the declared ones.
   local function signature_mismatch(ft, decl)
      local shift = ft.is_method and 1 or 0
      local decl_method = takes_self(decl)
      if #ft.args ~= #decl.args then
         if (ft.is_method or false) ~= decl_method then
            return { "different number of input arguments: method and non-method are not the same type" }
         end
         return { "different number of input arguments: got " .. (#ft.args - shift) .. ", expected " .. (#decl.args - shift) }
      end
      local frets, drets = ft.rets.types, decl.rets and decl.rets.types or {}
      if not ft.rets_inferred and #frets ~= #drets then
         return { "different number of return values: got " .. #frets .. ", expected " .. #drets }
      end
      local out = {}
      local function same(a, b) return is_a(a, b) and is_a(b, a) end
      -- a declared `self` takes whatever the definition's first argument is (`function R.m(x)`
      -- for a method is the definer's business); a definition with `:` for a function declared
      -- without `self` has its `self` compared, as argument 0
      for i, a in ipairs(ft.args) do
         local want = decl.args[i].type
         if a.type and want and not (i == 1 and decl_method) and not same(a.type, want) then
            out[#out + 1] = "argument " .. (i - shift) .. ": " .. ops.mismatch_text(a.type, want)
         end
      end
      if not ft.rets_inferred then
         for i, r in ipairs(frets) do
            if not same(r, drets[i]) then out[#out + 1] = "return " .. i .. ": " .. ops.mismatch_text(r, drets[i]) end
         end
      end
      return out
   end

   stat_visit["record_function"] = function(node)
      widen_all()
      local owner_t = first(visit_exp(node.fn_owner))
      local d, map = deref(owner_t)
      local name = node.name
      local pos = { y = node.last_y or node.y, x = node.last_x or node.x }
      local rec
      local owner_name = expression_name(node.fn_owner) or show(owner_t)
      if d.typename == "typedecl" then
         local def = deref(d.def)
         if def.typename == "interface" then
            fail(cx, pos, "interfaces are abstract; consider using a concrete record")
            visit_function(node, node.is_method and def or nil)
            return
         end
         if def.typename == "record" then rec = def end
      elseif d.typename == "record" then
         rec = d
      elseif d.typename == "emptytable" then
         local nrec = { typename = "record", fields = {}, field_order = {}, meta_fields = {}, meta_field_order = {}, open = true, anonymous = true, owner_file = cx.filename }
         refine_empty(node.fn_owner, nrec)
         rec = nrec
      end
      if not rec then
         visit_function(node, node.is_method and (owner_t ~= UNKNOWN and owner_t or nil) or nil)
         return
      end
      local self_type = node.is_method and (d.typename == "typedecl" and d.def or owner_t) or nil
      -- a method defined on an empty table takes the record the table became
      if node.is_method and d.typename == "emptytable" then self_type = rec end
      if node.is_method and rec.typeargs and d.typename == "typedecl" then
         self_type = { typename = "nominal", names = { rec.declname or "self" }, typevals = {}, resolved = d, y = node.y, x = node.x }
         for i, tv in ipairs(rec.typeargs) do self_type.typevals[i] = tv end
      end
      -- the record's own type variables are in scope in its functions, and its bare name there is
      -- the record with them (`function Box:copy(): Box` gives a Box<T>)
      push(cx)
      local was_in_function = cx.in_record_function[rec]
      if rec.typeargs then
         cx.in_record_function[rec] = true
         for _, tv in ipairs(rec.typeargs) do
            declare(cx, tv.typevar, { t = { typename = "typedecl", def = tv }, is_type = true, y = tv.y, x = tv.x })
         end
      end
      local function leave()
         cx.in_record_function[rec] = was_in_function
         pop(cx)
      end
      local declared = find_field(rec, name, map)
      local ft = function_type_of(node, self_type)
      ft.is_method = node.is_method
      if declared then
         local dd = deref(declared)
         if dd.typename == "function" then
            visit_function(node, self_type, declared, ft)
            -- named by its type when the owner is a value of a named type (`function r:m`)
            local in_name = owner_t.typename == "nominal" and show(owner_t) or owner_name
            for _, why in ipairs(signature_mismatch(ft, dd)) do
               fail(cx, pos, "type signature of '" .. name .. "' does not match its declaration in " .. in_name .. ": " .. why)
            end
         elseif dd.typename == "poly" then
            -- a field declared with several signatures takes a definition with one of them
            visit_function(node, self_type, nil, ft)
            local fits = false
            for _, c in ipairs(dd.types) do
               local cd = deref(c)
               if cd.typename == "function" and #signature_mismatch(ft, cd) == 0 then fits = true break end
            end
            if not fits then
               fail(cx, pos, "type signature does not match declaration: field has multiple function definitions (such polymorphic declarations are intended for Lua module interoperability)")
            end
         else
            visit_function(node, self_type, nil, ft)
            if not is_a(ft, declared) then
               fail(cx, pos, "type signature of '" .. name .. "' does not match its declaration in " .. owner_name .. ": got " .. show(ft) .. ", expected " .. show(declared))
            end
         end
         leave()
         return
      end
      if rec.owner_file == cx.filename then
         rec.fields[name] = ft
         rec.field_order[#rec.field_order + 1] = name
         rec.defined_later = rec.defined_later or {}
         rec.defined_later[name] = true -- not a declared field: <total> does not ask for it
      else
         fail(cx, pos, "cannot add undeclared function '" .. name .. "' outside of the scope where '" .. owner_name .. "' was originally declared")
      end
      visit_function(node, self_type, nil, ft)
      leave()
   end

   ---------------------------------------------------------------------------------------------
   -- assignments
   ---------------------------------------------------------------------------------------------

   -- The declared type of an assignment target, after the checks that need no value.
   local function target_type(v, value_t)
      if v.kind == "variable" then
         local sym = lookup(cx, v.tk)
         if not sym then
            fail(cx, v, "unknown variable: " .. v.tk)
            return UNKNOWN
         end
         if sym.is_type then
            fail(cx, v, "cannot reassign a type")
            return UNKNOWN
         end
         if sym.attribute == "const" or sym.attribute == "close" or sym.attribute == "total" then
            fail(cx, v, "cannot assign to <" .. sym.attribute .. "> variable: " .. v.tk)
         end
         local base = sym.base or sym
         return base.t or UNKNOWN, sym
      elseif v.kind == "dot" then
         local ot = first(visit_exp(v.e1))
         local d, map = deref(ot)
         local pos = { y = v.name_y or v.y, x = v.name_x or v.x }
         if d.typename == "emptytable" then
            local nrec = { typename = "record", fields = { [v.name] = stored_type(value_t) }, field_order = { v.name }, meta_fields = {}, meta_field_order = {}, open = true, anonymous = true, owner_file = cx.filename }
            refine_empty(v.e1, nrec)
            return nrec.fields[v.name]
         end
         if d.typename == "typedecl" then
            local def = deref(d.def)
            if def.typename == "interface" then
               fail(cx, pos, "interfaces are abstract; consider using a concrete record")
               return UNKNOWN
            end
            d = def
         end
         if d.typename == "record" and d.open and d.owner_file == cx.filename and not find_field(d, v.name, map) then
            d.fields[v.name] = stored_type(value_t)
            d.field_order[#d.field_order + 1] = v.name
            return d.fields[v.name]
         end
         return (field_type(ot, v.name, pos, v.e1))
      elseif v.kind == "index" then
         local ot = first(visit_exp(v.e1))
         local kt = first(visit_exp(v.e2))
         local d = deref(ot)
         if d.typename == "emptytable" then
            if is_a(kt, INTEGER) and deref(kt).typename ~= "unknown" then
               refine_empty(v.e1, { typename = "array", elements = stored_type(value_t) })
            else
               refine_empty(v.e1, { typename = "map", keys = stored_type(kt), values = stored_type(value_t) })
            end
            return UNKNOWN
         end
         return index_type(ot, kt, v, v.e2, v.e1)
      end
      return UNKNOWN
   end

   -- The declared type of a variable or a chain of its fields (`a.b.c`), read without visiting
   -- the expression (so nothing is reported twice), or nil.
   local function declared_path_type(e)
      if e.kind == "variable" then
         local sym = lookup(cx, e.tk)
         return sym and not sym.is_type and sym.t or nil
      elseif e.kind == "dot" then
         local rt = declared_path_type(e.e1)
         local d, map = rt and deref(rt)
         if d and (d.typename == "record" or d.typename == "interface") then
            local f = find_field(d, e.name, map)
            if f and f.typename ~= "typedecl" then return map and subst(f, map) or f end
         end
      end
   end

   stat_visit["assignment"] = function(node)
      -- values first, as Lua evaluates them; targets that name declared types shape the literals
      local wants = {}
      for i, v in ipairs(node.vars) do
         if v.kind == "variable" then
            local sym = lookup(cx, v.tk)
            wants[i] = sym and (sym.base or sym).t or nil
            if wants[i] and (wants[i].typename == "emptytable" or wants[i] == UNKNOWN) then wants[i] = nil end
         elseif v.kind == "dot" then
            -- `r.field = ...` with r a record: the field's declared type shapes the value
            local rt = declared_path_type(v.e1)
            if rt then
               local d = deref(rt)
               if d.typename == "record" or d.typename == "interface" then
                  wants[i] = declared_path_type(v)
               elseif d.typename == "nominal" then
                  wants[i] = metatable_field(d, v.name)
               end
            end
         elseif v.kind == "index" then
            -- `t[k] = ...` with t an array or a map: its element type shapes the value
            local rt = declared_path_type(v.e1)
            local d = rt and deref(rt)
            if d and d.typename == "array" then wants[i] = d.elements
            elseif d and d.typename == "map" then wants[i] = d.values end
         end
         -- a function written as the value keeps the returns it writes: the target's type gives
         -- it only its arguments
         local e = node.exps[i]
         if e and e.kind == "function" then e.own_returns = true end
      end
      local exp_types, is_va = visit_explist(node.exps, wants)
      for i, v in ipairs(node.vars) do
         if not exp_types[i] and not is_va and (#exp_types == 0 or exp_types[#exp_types] ~= UNKNOWN) then
            fail(cx, v, "variable is not being assigned a value")
         end
         local vt = exp_types[i] or NIL
         local t, sym = target_type(v, vt)
         local enode = node.exps[i] or node.exps[#node.exps]
         local fits = is_a(vt, t)
         if not fits and sym and not sym.is_type and t and t.typename == "typedecl" and t.def
            and (t.def.typename == "record" or t.def.typename == "interface") then
            -- a variable that took a record's table (`local P = Point`) takes another table of it
            fits = is_a(vt, t.def)
         end
         if not fits then
            fail(cx, enode, mismatch("in assignment: ", vt, t))
         end
         if sym and v.kind == "variable" and #cx.open_ifs > 0 then note_if_assignment(v.tk, sym) end
         if sym and sym.is_narrow then
            widen_back(v.tk)
         end
         -- a function stored anywhere may be called at any later time
         if fits and deref(vt).typename == "function" then widen_all() end
         local base = sym and (sym.base or sym)
         if fits and base and narrows_on_assignment(base.t, vt, true) then
            -- a union variable holds what was assigned until the next assignment
            declare(cx, v.tk, { t = widen(vt), base = base, attribute = base.attribute, is_narrow = true, y = base.y, x = base.x })
         end
         if base and base.t and base.t.typename == "emptytable" and not base.declared and base.file == cx.filename then
            local st = stored_type(vt)
            if st ~= UNKNOWN and st.typename ~= "emptytable" then base.t = st end
         end
      end
   end

   stat_visit["call_statement"] = function(node) visit_exp(node.e1) end

   ---------------------------------------------------------------------------------------------
   -- control flow: if, loops, return
   ---------------------------------------------------------------------------------------------

   -- Does a block end in a return? Its last statement is a `return`, or an `if` each of whose
   -- blocks ends in one (an `if` without `else` counts too: narrowing takes the chain as written).
   local function always_leaves(block)
      local last = block[#block]
      if not last then return false end
      if last.kind == "return" then return true end
      -- a call of the standard `error` never comes back
      if last.kind == "call_statement" and last.e1.kind == "call" and last.e1.e1.kind == "variable"
         and last.e1.e1.tk == "error" and lookup(cx, "error") == cx.env.globals["error"] then
         return true
      end
      if last.kind == "if" then
         for _, b in ipairs(last.if_blocks) do
            if not always_leaves(b.body) then return false end
         end
         return true
      end
      return false
   end

   stat_visit["label"] = function() widen_all() end

   stat_visit["goto"] = function(node)
      for k = #cx.labels, 1, -1 do
         local labels = cx.labels[k]
         if not labels then break end
         if labels[node.label] then return end
      end
      fail(cx, node, "no visible label '" .. node.label .. "' for goto")
   end

   -- The assignment of local `name` (visible as `sym`) inside the blocks of the `if`s being
   -- visited: each `if` that the variable was declared outside of keeps what the variable was
   -- before it, and that its current block assigns it.
   note_if_assignment = function(name, sym)
      local base = sym.base or sym
      -- the outermost scope holding the variable or a narrowed shadow of it (a narrowing in the
      -- block that declares it replaces it there)
      local declared_at
      for k = cx.depth, 1, -1 do
         local s = cx.scopes[k][name]
         if s then
            if s ~= base and s.base ~= base then break end
            declared_at = k
         end
      end
      if not declared_at then return end -- a global
      for _, rec in ipairs(cx.open_ifs) do
         if declared_at <= rec.depth then
            if not rec.before then rec.before, rec.order = {}, {} end
            if not rec.in_block then rec.in_block = {} end
            if not rec.before[name] then
               local before = base.t
               for k = rec.depth, declared_at, -1 do
                  local s = cx.scopes[k][name]
                  if s then before = s.t break end
               end
               rec.before[name] = { t = before, base = base }
               rec.order[#rec.order + 1] = name
            end
            rec.in_block[name] = true
         end
      end
   end

   -- The end of one block of the `if` that `rec` follows: the types it leaves the variables it
   -- assigned with (at [0], whether it never comes back), or the block itself where it assigned
   -- none (most blocks: nothing is made).
   local function end_if_block(rec, body)
      local exits = rec.exits
      if not rec.in_block then
         exits[#exits + 1] = body
         return
      end
      local left = { [0] = always_leaves(body) }
      for name in pairs(rec.in_block) do left[name] = lookup(cx, name).t end
      exits[#exits + 1] = left
      rec.in_block = nil
   end

   -- After the `if` that `rec` follows (`fall_through` when no `else` ends it): a variable that
   -- every way out leaves with one same narrower type keeps it.
   local function settle_if(rec, fall_through)
      if not rec.order then return end
      for _, name in ipairs(rec.order) do
         local b = rec.before[name]
         local kept
         local paths = {}
         for _, e in ipairs(rec.exits) do
            if e[0] == nil then
               if not always_leaves(e) then paths[#paths + 1] = b.t end
            elseif not e[0] then
               paths[#paths + 1] = e[name] or b.t
            end
         end
         if fall_through then paths[#paths + 1] = b.t end
         kept = paths[1]
         for k = 2, #paths do
            if not (is_a(paths[k], kept) and is_a(kept, paths[k])) then kept = nil break end
         end
         if kept and not (is_a(kept, b.base.t) and is_a(b.base.t, kept)) then
            declare(cx, name, { t = kept, base = b.base, attribute = b.base.attribute, is_narrow = true, y = b.base.y, x = b.base.x })
         end
      end
   end

   stat_visit["if"] = function(node)
      local negated -- facts of every earlier condition having failed
      local depth = 0
      local rec = { depth = cx.depth, exits = {} }
      cx.open_ifs[#cx.open_ifs + 1] = rec
      local has_else = false
      for _, b in ipairs(node.if_blocks) do
         if b.exp then
            push(cx); depth = depth + 1
            apply_facts(negated)
            mark_condition(b.exp)
            visit_exp(b.exp)
            push(cx)
            apply_facts(b.exp.facts_true)
            visit_block(b.body, true)
            end_if_block(rec, b.body)
            pop(cx)
            negated = b.exp.facts_false
         else
            has_else = true
            push(cx); depth = depth + 1
            apply_facts(negated)
            visit_block(b.body, true)
            end_if_block(rec, b.body)
         end
      end
      for _ = 1, depth do pop(cx) end
      cx.open_ifs[#cx.open_ifs] = nil
      settle_if(rec, not has_else)
      -- `if x is T then return elseif ... return end` (no else): the rest of the block sees every
      -- condition failed
      for _, b in ipairs(node.if_blocks) do
         if not always_leaves(b.body) then return end
      end
      for _, b in ipairs(node.if_blocks) do
         if b.exp then apply_facts(b.exp.facts_false) end
      end
   end
   stat_visit["while"] = function(node)
      widen_assigned(node)
      mark_condition(node.exp)
      visit_exp(node.exp)
      push(cx)
      apply_facts(node.exp.facts_true)
      visit_block(node.body)
      pop(cx)
   end
   stat_visit["repeat"] = function(node)
      widen_assigned(node)
      push(cx)
      visit_block(node.body, true)
      mark_condition(node.exp)
      visit_exp(node.exp) -- sees the body's locals, as in Lua
      pop(cx)
   end
   stat_visit["do"] = function(node) visit_block(node.body) end
   stat_visit["fornum"] = function(node)
      local a = first(visit_exp(node.from))
      local b = first(visit_exp(node.to))
      local c = node.step and first(visit_exp(node.step)) or INTEGER
      for _, pair in ipairs({ { a, node.from, "initial" }, { b, node.to, "limit" }, { c, node.step, "step" } }) do
         if pair[2] and not is_a(pair[1], NUMBER) then
            fail(cx, pair[2], "'for' " .. pair[3] .. " value must be a number, got " .. show(widen(pair[1])))
         end
      end
      local vt = (deref(a).typename == "integer" and deref(c).typename == "integer") and INTEGER or NUMBER
      if deref(a).typename == "unknown" then vt = UNKNOWN end
      widen_assigned(node)
      push(cx)
      declare(cx, node.var.tk, { t = vt, y = node.var.y, x = node.var.x })
      visit_block(node.body, true)
      pop(cx)
   end
   stat_visit["forin"] = function(node)
      local ts, ts_va = visit_explist(node.exps)
      if #ts == 0 and not ts_va then
         fail(cx, node.exps[1], "expression in 'for' statement does not return any values")
      end
      local iter = ts[1] or UNKNOWN
      local d = deref(iter)
      local var_types = {}
      if d.typename == "function" and not d.any_function then
         local rets = d.rets and d.rets.types or {}
         for i = 1, #node.vars do
            local r = rets[i]
            if r == nil and d.rets and d.rets.is_va and #rets > 0 then r = rets[#rets] end
            var_types[i] = r or UNKNOWN
         end
         if d.rets_inferred and #rets == 0 then
            for i = 1, #node.vars do var_types[i] = UNKNOWN end
         elseif not d.rets.is_va and #node.vars > #rets and not d.rets_inferred then
            fail(cx, node.vars[#rets + 1], "too many variables for this iterator; it produces " .. #rets .. " value" .. (#rets == 1 and "" or "s"))
         end
      elseif d.typename == "unknown" or d.typename == "any" or d.typename == "poly" then
         -- nothing known
      elseif d.typename == "record" and find_meta(d, "__call") then
         local call = deref(find_meta(d, "__call"))
         if call.typename == "function" then
            for i = 1, #node.vars do var_types[i] = call.rets.types[i] or UNKNOWN end
         end
      else
         fail(cx, node.exps[1], "expected an iterator function in 'for' loop, got " .. show(widen(iter)))
      end
      widen_assigned(node)
      push(cx)
      for i, v in ipairs(node.vars) do
         local vt = var_types[i] or UNKNOWN
         if deref(vt).typename == "nil" then vt = UNKNOWN end
         declare(cx, v.tk, { t = vt, y = v.y, x = v.x })
      end
      visit_block(node.body, true)
      pop(cx)
   end
   stat_visit["return"] = function(node)
      local fn = cx.fn_stack[#cx.fn_stack]
      local want = fn and fn.rets
      local ts, is_va = visit_explist(node.exps, want and want.types)
      node.exp_types = ts
      if not fn then
         -- the main chunk's returns: the first one sets the type the others must give
         local first_ret = cx.main_return
         if not first_ret then
            cx.main_return = { types = ts, y = node.y, x = node.x }
            return
         end
         for i, t in ipairs(ts) do
            local w = first_ret.types[i]
            if w and not is_a(t, w) then
               local at = cx.filename .. ":" .. first_ret.y .. ":" .. first_ret.x
               fail(cx, node.exps[i] or node, "in return value (inferred at " .. at .. "): " .. ops.mismatch_text(t, w))
               break
            end
         end
         return
      end
      local wt = want.types
      local nvals = #ts
      if nvals > #wt and not want.is_va and not (is_va and nvals == #wt + 1) then
         local got = {}
         for i, t in ipairs(ts) do got[i] = show(widen(t)) end
         local exp_s = {}
         for i, t in ipairs(wt) do exp_s[i] = show(t) end
         fail(cx, node.exps[#wt + 1] or node, "in return value: excess return values, expected " .. #wt .. " (" .. table.concat(exp_s, ", ") .. "), got " .. nvals .. " (" .. table.concat(got, ", ") .. ")")
         return
      end
      for i, t in ipairs(ts) do
         local w = wt[i]
         if not w and want.is_va then w = wt[#wt] end
         if w and not is_a(t, w) then
            local enode = node.exps[i] or node.exps[#node.exps]
            fail(cx, enode, mismatch("in return value: ", t, w))
            break
         end
      end
   end

   ---------------------------------------------------------------------------------------------
   -- blocks, declaration files and the module's type
   ---------------------------------------------------------------------------------------------

   -- Each protected call is a C level, of the 200 Lua allows in all: a check protects the
   -- statements of the outer blocks only, so that blocks nested as deep as Lua loads are followed.
   local PROTECTED_BLOCKS = 40

   visit_block = function(block, same_scope)
      if not same_scope then push(cx) end
      local later = {}
      local labels = {}
      for _, st in ipairs(block) do
         if st.kind == "local_type" or st.kind == "global_type" then
            later[st.var.tk] = { t = st.value, is_type = true, y = st.var.y, x = st.var.x }
         elseif st.kind == "label" then
            -- a label may not repeat one visible here: of this block, or one an enclosing block
            -- of the same function declared before it
            local seen = labels[st.label]
            for k = #cx.labels, 1, -1 do
               local outer = cx.labels[k]
               if outer == false then break end
               local o = outer[st.label]
               if o and (o.y < st.y or (o.y == st.y and o.x < st.x)) then seen = o break end
            end
            if seen then fail(cx, st, "label '" .. st.label .. "' already defined") end
            labels[st.label] = st
         end
      end
      cx.pending[#cx.pending + 1] = later
      cx.labels[#cx.labels + 1] = labels
      -- a block nested deeper than PROTECTED_BLOCKS is visited inside the protected call of its
      -- enclosing statement
      local protect = cx.protected < PROTECTED_BLOCKS
      for _, st in ipairs(block) do
         local f = stat_visit[st.kind]
         if f and not protect then
            f(st)
         elseif f then
            -- a Lua error inside the checker is reported at the statement, and what the failed
            -- visit left open is closed
            local depth, n_labels, n_pending, n_fns, n_ifs = cx.depth, #cx.labels, #cx.pending, #cx.fn_stack, #cx.open_ifs
            cx.protected = cx.protected + 1
            local ok, err = pcall(f, st)
            cx.protected = cx.protected - 1
            if not ok then
               ops.reset_comparisons()
               fail(cx, st, types.internal_error_text(err))
               while cx.depth > depth do pop(cx) end
               for k = #cx.labels, n_labels + 1, -1 do cx.labels[k] = nil end
               for k = #cx.pending, n_pending + 1, -1 do cx.pending[k] = nil end
               for k = #cx.fn_stack, n_fns + 1, -1 do cx.fn_stack[k] = nil end
               for k = #cx.open_ifs, n_ifs + 1, -1 do cx.open_ifs[k] = nil end
            end
         end
      end
      cx.labels[#cx.labels] = nil
      cx.pending[#cx.pending] = nil
      if not same_scope then pop(cx) end
   end

   -- `base`: the C levels under way when the module's code is loaded (Lua counts them with the
   -- chunk's own nesting): none for the entry, one more for each module between it and the entry.
   return function(ast, filename, env, base)
      cx = new_context(ast, filename, env)
      module_values = setmetatable({}, { __mode = "k" })
      free_typeargs_cache = setmetatable({}, { __mode = "k" })

      for _, p in ipairs(ast.pragmas or {}) do
         if p.name ~= "arity" then
            fail(cx, p, "invalid pragma: " .. p.name)
         elseif p.value ~= "on" and p.value ~= "off" then
            fail(cx, p, "invalid value for pragma 'arity': " .. p.value)
         end
      end

      push(cx)
      visit_block(ast, true)
      pop(cx)

      -- The module's type: what its last statement returns.
      local last = ast[#ast]
      if last and last.kind == "return" and last.exp_types and last.exp_types[1] then
         local t = last.exp_types[1]
         if t.typename == "literal_table" then t = ops.literal_natural(t) end
         cx.result.type = t
      end
      -- A local record never used as a value needs no Lua table (a chunk has room for 200 locals only).
      -- An alias used as a value needs the value it names, so the later aliases are settled first.
      for k = #cx.local_types, 1, -1 do
         local sym = cx.local_types[k].sym
         if sym.used_as_value and sym.alias_head and sym.alias_head.is_type then sym.alias_head.used_as_value = true end
      end
      for _, lt in ipairs(cx.local_types) do
         if not lt.sym.used_as_value then lt.node.no_value = true end
      end
      -- code Lua cannot load for its nesting is refused here, where it has a position
      if not cx.is_decl_file and not cx.is_prelude then
         local deep = nesting.first_too_deep(ast, nesting.MAX_LEVELS - base)
         if deep then fail(cx, deep, "expression or block nested too deeply") end
      end
      sort_by_position(cx.errors)
      local result = cx.result
      cx, module_values, free_typeargs_cache = nil, nil, nil -- nothing of this check stays
      return result
   end
end

-- The checkers not running now. A check takes one (or builds one when a running check needs
-- another) and gives it back when it ends; a check that raised leaves its checker to the
-- collector.
local idle_checkers = {}
local running = 0 -- checks under way: the entry's, and one for each module being required below it

function checker.check(ast, filename, env)
   local run = table.remove(idle_checkers) or new_checker()
   running = running + 1
   local ok, result = pcall(run, ast, filename, env, running - 1)
   running = running - 1
   if not ok then error(result, 0) end
   idle_checkers[#idle_checkers + 1] = run
   return result
end

return checker
