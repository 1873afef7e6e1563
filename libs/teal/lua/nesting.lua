-- nesting.lua: Lua's limit on nested syntax levels, applied to the code a checked tree generates.
--
-- Lua 5.4's parser counts one C level for each statement it is inside and one for each
-- subexpression it is inside, on the same counter as the C calls under way when the chunk is
-- loaded, and fails to load the chunk ("C stack overflow", with no position) when the count
-- reaches LUAI_MAXCCALLS (200). What increases the count, in the code as the generator writes it:
--   - a statement, and each statement of a block inside it;
--   - the expression of a statement (a value, a condition, a loop bound, a returned value), the
--     right operand of a binary operator, the operand of a unary one, what a parenthesis, an
--     index or a table constructor's entry holds, each argument of a call written with
--     parentheses (a call without them, `f{...}`, takes its table at its own level);
--   - each target of an assignment after the second, and the values after them;
--   - what the generator writes in place of `x is T` (a parenthesis and the type test's call) and
--     of a macro expression (a parenthesis, and one around each argument that is not simple).
-- A chain of the same level (`a.b.c`, `f()()`, `1 + 2 + 3`, the left operand of an operator) adds
-- nothing. The walk below follows those rules and gives the first construct whose level reaches
-- the limit, or nil.

local nesting = {}

-- The C levels a chunk has in Lua 5.4.4: LUAI_MAXCCALLS.
nesting.MAX_LEVELS = 200

-- Expressions the generator writes without parentheses where a macro expression's argument goes.
local simple_kinds = { variable = true, paren = true, call = true, method_call = true, dot = true, index = true,
   number = true, string = true, ["nil"] = true, boolean = true }

local FOUND = setmetatable({}, { __name = "nesting limit reached" })

-- The walk's state: the level it may not reach, and the construct that reached it. The functions
-- below are made once and serve every walk.
local limit, found
local exp, block, type_test

-- `at` is where a construct is reported: the construct itself, or for code the generator writes in
-- its place (a macro expression's body, a type test) the source construct it replaces.
local function reached(at)
   found = at
   error(FOUND, 0)
end

-- A macro expression `m` expanded at level `e` with `args` (argument nodes, whose own
-- substitution is `subst`), reported at `at`.
local function expand(m, args, e, subst, at)
   local inner = {}
   for i, a in ipairs(m.args) do inner[a.tk] = { node = args[i], subst = subst } end
   exp(m.exp, e + 1, inner, at)
end

local function args_of(call, e, subst, at)
   local args = call.args
   if call.close then
      for i = 1, #args do exp(args[i], e + 1, subst, at) end
   elseif args[1] then
      exp(args[1], e, subst, at) -- `f{...}` or `f"..."`
   end
end

exp = function(node, e, subst, at)
   while true do
      if not subst then at = node end
      if e >= limit then reached(at) end
      local k = node.kind
      if k == "variable" then
         local s = subst and subst[node.tk]
         if not s then return end
         node, subst = s.node, s.subst
         if not node then return end -- a missing argument is written as nil
         if not s.direct and not simple_kinds[node.kind] then e = e + 1 end
      elseif k == "number" or k == "string" then
         return
      elseif k == "dot" or k == "cast" then
         node = node.e1
      elseif k == "call" then
         local m = node.e1.macroexp
         if m and not (subst and subst[node.e1.tk]) then return expand(m, node.args, e, subst, at) end
         args_of(node, e, subst, at)
         node = node.e1
      elseif k == "binop" then
         if node.macroexp then return expand(node.macroexp, node.macro_args, e, subst, at) end
         exp(node.e2, e + 1, subst, at)
         node = node.e1
      elseif k == "index" then
         exp(node.e2, e + 1, subst, at)
         node = node.e1
      elseif k == "method_call" then
         if node.macroexp then
            local args = { node.e1 }
            for _, a in ipairs(node.args) do args[#args + 1] = a end
            return expand(node.macroexp, args, e, subst, at)
         end
         args_of(node, e, subst, at)
         node = node.e1
      elseif k == "paren" then
         node, e = node.e1, e + 1
      elseif k == "table_literal" then
         for i = 1, #node do
            local item = node[i]
            if item.key_kind == "index" then exp(item.key, e + 1, subst, at) end
            exp(item.value, e + 1, subst, at)
         end
         return
      elseif k == "unop" then
         if node.macroexp then return expand(node.macroexp, node.macro_args, e, subst, at) end
         node, e = node.e1, e + 1
      elseif k == "function" then
         return block(node.body, e + 1)
      elseif k == "is" then
         return type_test(node.e1, node.istype, e + 1, subst, at)
      else
         return
      end
   end
end

-- The test the generator writes for `x is T` at level `e`.
type_test = function(x, t, e, subst, at)
   if e >= limit then reached(at) end
   local tn = t.typename
   while (tn == "nominal" and t.resolved) or tn == "typedecl" do
      t = tn == "nominal" and t.resolved or t.def
      tn = t.typename
   end
   if tn == "union" then
      -- `(test or test ...)`: the first test inside the parenthesis, the others one deeper
      for i, u in ipairs(t.types) do type_test(x, u, i == 1 and e + 1 or e + 2, subst, at) end
   elseif tn == "nil" then
      exp(x, e, subst, at) -- `x == nil`
   elseif tn == "any" then
      return
   elseif (tn == "record" or tn == "interface") and t.meta_macroexps and t.meta_macroexps.__is then
      expand(t.meta_macroexps.__is, { x }, e, subst, at)
   elseif (tn == "record" or tn == "interface") and t.where_exp then
      -- `(where)`, `self` written as x itself
      exp(t.where_exp, e + 1, { self = { node = x, direct = true } }, at)
   else
      exp(x, e + 1, subst, at) -- `type(x) == "..."`, `math.type(x) == "integer"`
   end
end

-- The value the generator writes for a record's type declaration: a table per nested record.
local function record_depth(def)
   local deepest = 0
   for _, name in ipairs(def.field_order) do
      local f = def.fields[name]
      if f.typename == "typedecl" and f.def and (f.def.typename == "record" or f.def.typename == "interface") then
         deepest = math.max(deepest, 1 + record_depth(f.def))
      end
   end
   return deepest
end

local stat = {}
local function exps(list, e)
   if not list then return end
   for i = 1, #list do exp(list[i], e) end
end
stat["global_declaration"] = function(st, s)
   -- `a, b = ...` (a declaration without values writes nothing)
   if st.exps then exps(st.exps, s + #st.vars) end
end
-- `local R = { ... }` for a record, `local A = B` for an alias of one, or nothing.
local function type_value(st)
   local def = st.value and st.value.def
   if not def or st.no_value then return nil end
   if def.typename == "record" or def.typename == "interface" then return def end
   if def.typename == "nominal" and st.alias_value then return def end
end
local function type_declaration(st, s)
   local def = type_value(st)
   local deepest = s + 1 + ((def.typename == "record" or def.typename == "interface") and record_depth(def) or 0)
   if deepest >= limit then reached(st) end
end
stat["local_type"] = type_declaration
stat["global_type"] = type_declaration
stat["assignment"] = function(st, s)
   -- the first two targets at the statement's level, each later one a level deeper, the
   -- values below the last
   local n = #st.vars
   for i = 1, n do exp(st.vars[i], i <= 2 and s or s + i - 2) end
   exps(st.exps, s + n)
end
stat["call_statement"] = function(st, s) exp(st.e1, s) end
stat["if"] = function(st, s)
   for _, b in ipairs(st.if_blocks) do
      if b.exp then exp(b.exp, s + 1) end
      block(b.body, s + 1)
   end
end
-- The statements whose parts are all one level in: the values, conditions and loop bounds they
-- hold, then their body (a function's, a loop's, a `do`'s), in the order they are written.
local function parts_one_level_in(st, s)
   local repeats = st.kind == "repeat" -- its condition follows its body
   if repeats then block(st.body, s + 1) end
   if st.exp then exp(st.exp, s + 1) end
   if st.from then
      exp(st.from, s + 1)
      exp(st.to, s + 1)
      if st.step then exp(st.step, s + 1) end
   end
   exps(st.exps, s + 1)
   if st.body and not repeats then block(st.body, s + 1) end
end
for _, k in ipairs({ "local_declaration", "return", "while", "repeat", "do", "fornum", "forin", "local_function",
                     "global_function", "function_statement", "record_function" }) do
   stat[k] = parts_one_level_in
end

-- Statements that write no code take no level: macro expressions, declarations of globals
-- without values, types with no table.
local function writes_code(st)
   local k = st.kind
   if k == "local_macroexp" then return false end
   if k == "global_declaration" then return st.exps ~= nil end
   if k == "local_type" or k == "global_type" then return type_value(st) ~= nil end
   return true
end

block = function(b, s)
   for i = 1, #b do
      local st = b[i]
      if writes_code(st) then
         if s >= limit then reached(st) end
         local f = stat[st.kind]
         if f then f(st, s) end
      end
   end
end

-- The first construct of `ast` entered at `max` levels or more (statements of the main chunk are
-- at level 1), or nil.
function nesting.first_too_deep(ast, max)
   limit, found = max, nil
   local ok, err = pcall(block, ast, 1)
   local deep = found
   found = nil
   if not ok and err ~= FOUND then error(err, 0) end
   return deep
end

return nesting
