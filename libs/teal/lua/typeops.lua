-- typeops.lua: what the type rules ask of type objects: dereferencing names, substituting type
-- variables, field lookup, the "is a" relation and the text of a type in messages.
--
-- Names stay names: a record is the same type wherever a nominal resolves to its definition table,
-- so identity of the definition is record identity. A generic record used with arguments
-- (`Tree<number>`) dereferences to its definition plus a substitution map (type variable object ->
-- type), applied to a field when it is read. Three internal types exist besides Teal's own:
--   "unknown"        what the checker could not infer; compatible both ways, never reported
--   "emptytable"     `{}` with no declared type; takes its type from its first use
--   "literal_table"  the type of a table constructor before it meets a declared type: `fields`
--                    (name -> type), `field_order`, `items` (the positional values), `keyed`
--                    ({key, value} of `[k] = v` entries), `open_record` (the anonymous record a
--                    variable holding it gets)
-- Call-site inference passes a context: a table from a callee's type variable object to its bound
-- type, or false while unbound; the first match binds.

local ops = {}

local UNKNOWN = { typename = "unknown" }
ops.UNKNOWN = UNKNOWN

local function prim(n) return { typename = n } end
ops.NUMBER, ops.INTEGER, ops.STRING, ops.BOOLEAN = prim("number"), prim("integer"), prim("string"), prim("boolean")
ops.NIL, ops.ANY, ops.THREAD = prim("nil"), prim("any"), prim("thread")

local subst

-- The structural type behind names and aliases, and the substitution of a generic record instance.
local function deref(t)
   local map
   for _ = 1, 100 do
      local tn = t.typename
      if tn == "nominal" or tn == "require" then
         local r = t.resolved
         if not r then return UNKNOWN end
         if r.typename == "builtin" then return t, map end
         if r.typename == "typedecl" then
            local def = r.def
            if t.typevals and r.typeargs then
               local m = {}
               for i, tv in ipairs(r.typeargs) do m[tv] = t.typevals[i] or UNKNOWN end
               def = subst(def, m)
            elseif t.typevals and def.typeargs and (def.typename == "record" or def.typename == "interface") then
               map = {}
               for i, tv in ipairs(def.typeargs) do map[tv] = t.typevals[i] or UNKNOWN end
               for tv, v in pairs(t.outer_map or {}) do
                  if map[tv] == nil then map[tv] = v end
               end
               return def, map
            elseif t.typevals and def.typename == "nominal" and not def.typevals then
               -- `type A = Box` used as `A<number>`: the arguments go on to Box
               def = { typename = "nominal", names = def.names, resolved = def.resolved, typevals = t.typevals, y = def.y, x = def.x }
            elseif t.typevals and def.typename == "function" and def.typeargs then
               local m = {}
               for i, tv in ipairs(def.typeargs) do m[tv] = t.typevals[i] or UNKNOWN end
               local f = subst(def, m)
               if f == def then f = setmetatable({}, { __index = def }) end
               f.typeargs = nil
               def = f
            end
            if def == nil then return UNKNOWN end
            if t.outer_map then map = t.outer_map end
            t = def
         else
            t = r
         end
      else
         return t, map
      end
   end
   return UNKNOWN
end
ops.deref = deref

-- A copy of `t` with the type variables of `map` replaced; `t` itself when nothing changes. Records
-- are not entered (they are nominal); their instance arguments are.
local function subst_list(list, map, key)
   local out
   for i, v in ipairs(list) do
      local nv = key and subst(v[key], map) or subst(v, map)
      if nv ~= (key and v[key] or v) then
         out = out or { table.unpack(list) }
         if key then
            local c = {}
            for k2, x in pairs(v) do c[k2] = x end
            c[key] = nv
            out[i] = c
         else
            out[i] = nv
         end
      end
   end
   return out or list
end

subst = function(t, map)
   if not t then return t end
   local tn = t.typename
   if tn == "typevar" then
      local v = map[t]
      if v == nil then return t end
      if v == false then return t end
      return v
   elseif tn == "nominal" then
      local r = t.resolved
      if r and r.typename == "typedecl" and r.def and r.def.typename == "typevar" then
         local v = map[r.def]
         if v ~= nil and v ~= false then return v end
         return t
      end
      local nv = t.typevals and subst_list(t.typevals, map)
      if r and r.typename == "typedecl" and r.def and r.def.outer_generic then
         -- a record declared inside a generic one sees the enclosing record's type arguments
         local outer = {}
         for tv, v in pairs(t.outer_map or {}) do outer[tv] = v end
         for tv, v in pairs(map) do outer[tv] = v end
         return { typename = "nominal", names = t.names, typevals = nv, resolved = r, outer_map = outer, y = t.y, x = t.x }
      end
      if nv ~= t.typevals then
         return { typename = "nominal", names = t.names, typevals = nv, resolved = t.resolved, outer_map = t.outer_map, y = t.y, x = t.x }
      end
      return t
   elseif tn == "array" then
      local e = subst(t.elements, map)
      if e == t.elements then return t end
      return { typename = "array", elements = e, y = t.y, x = t.x }
   elseif tn == "map" then
      local k, v = subst(t.keys, map), subst(t.values, map)
      if k == t.keys and v == t.values then return t end
      return { typename = "map", keys = k, values = v, y = t.y, x = t.x }
   elseif tn == "tuple" or tn == "union" or tn == "tuple_list" or tn == "poly" then
      local ts = subst_list(t.types, map)
      if ts == t.types then return t end
      return { typename = tn, types = ts, is_va = t.is_va, y = t.y, x = t.x }
   elseif tn == "function" then
      if t.any_function then return t end
      local args = subst_list(t.args, map, "type")
      local rets = t.rets and subst_list(t.rets.types, map)
      if args == t.args and (not t.rets or rets == t.rets.types) then return t end
      local f = {}
      for k, v in pairs(t) do f[k] = v end
      f.args = args
      if t.rets then f.rets = { types = rets, is_va = t.rets.is_va } end
      return f
   end
   return t
end
ops.subst = subst

-- An entry of a record or interface (own, then inherited through `is`) in its `fields` or its
-- `meta_fields`, with `map` applied.
local function find_entry(group, rt, name, map, seen)
   local f = rt[group] and rt[group][name]
   if f then return map and subst(f, map) or f end
   if rt.interface_list then
      seen = seen or {}
      if seen[rt] then return nil end
      seen[rt] = true
      for _, it in ipairs(rt.interface_list) do
         local pt, pmap = deref(it)
         if pt.typename == "record" or pt.typename == "interface" then
            local r = find_entry(group, pt, name, pmap, seen)
            if r then return map and subst(r, map) or r end
         end
      end
   end
   return nil
end
local function find_field(rt, name, map) return find_entry("fields", rt, name, map) end
local function find_meta(rt, name, map) return find_entry("meta_fields", rt, name, map) end
ops.find_field, ops.find_meta = find_field, find_meta

-- The element type of a record's array part (`is {T}` or a `{T}` entry), or nil.
local function elem_of(rt, map)
   local e = rt.elements
   if not e then return nil end
   if e.typename == "array" then e = e.elements end
   return map and subst(e, map) or e
end
ops.elem_of = elem_of

-- Every field name of a record, inherited ones included, in declaration order.
function ops.all_fields(rt)
   local names, seen = {}, {}
   local function walk(r, visited)
      if visited[r] then return end
      visited[r] = true
      for _, it in ipairs(r.interface_list or {}) do
         local pt = deref(it)
         if pt.typename == "record" or pt.typename == "interface" then walk(pt, visited) end
      end
      for _, n in ipairs(r.field_order or {}) do
         if not seen[n] then seen[n] = true; names[#names + 1] = n end
      end
   end
   walk(rt, {})
   return names
end

-- Does record or interface `rt` declare `target` among its interfaces, directly or further up?
local function inherits(rt, target, seen)
   if not rt.interface_list then return false end
   seen = seen or {}
   if seen[rt] then return false end
   seen[rt] = true
   for _, it in ipairs(rt.interface_list) do
      local pt = deref(it)
      if pt == target then return true end
      if (pt.typename == "record" or pt.typename == "interface") and inherits(pt, target, seen) then return true end
   end
   return false
end
ops.inherits = inherits

-- The type a value keeps when it is stored: literals lose their literal values.
-- The string literals a string type stands for (`"a"`, or `c and "a" or "b"`), or nil.
function ops.string_literals(t)
   if t.typename ~= "string" then return nil end
   if t.literal then return { t.literal } end
   return t.literal_set
end

function ops.widen(t)
   if not t then return UNKNOWN end
   local tn = t.typename
   if tn == "string" and (t.literal or t.literal_set) then return ops.STRING end
   if tn == "tuple_list" then return ops.widen(t.types[1] or ops.NIL) end
   if tn == "literal_table" then return ops.literal_natural(t) end
   return t
end

local function same(a, b)
   return ops.is_a(a, b) and ops.is_a(b, a)
end

-- The union of a list of types, flattened and without repeats; integer folds into number.
function ops.union(list)
   local out = {}
   local has_number = false
   local function add(t)
      t = ops.widen(t)
      local d = deref(t)
      if d.typename == "union" then
         for _, u in ipairs(d.types) do add(u) end
         return
      end
      if d.typename == "unknown" then out.unknown = true return end
      if d.typename == "number" then has_number = true end
      for _, o in ipairs(out) do
         if same(o, t) then return end
      end
      out[#out + 1] = t
   end
   for _, t in ipairs(list) do add(t) end
   if out.unknown then return UNKNOWN end
   local function without(name)
      local kept = {}
      for _, o in ipairs(out) do
         if deref(o).typename ~= name then kept[#kept + 1] = o end
      end
      out = kept
   end
   if has_number then without("integer") end
   if #out > 1 then without("nil") end
   if #out == 1 then return out[1] end
   if #out == 0 then return ops.NIL end
   return { typename = "union", types = out }
end

-- A union without its nil member (every type admits nil, so operations look at the rest).
function ops.denil(t)
   local d = deref(t)
   if d.typename ~= "union" then return t end
   local kept = {}
   for _, m in ipairs(d.types) do
      if deref(m).typename ~= "nil" then kept[#kept + 1] = m end
   end
   if #kept == #d.types or #kept == 0 then return t end
   if #kept == 1 then return kept[1] end
   return { typename = "union", types = kept }
end

-- The type a table constructor gets when no declared type shapes it.
function ops.literal_natural(lt)
   if lt.natural then return lt.natural end
   local nat
   local has_fields = #lt.field_order > 0
   local has_items = #lt.items > 0
   local has_keyed = #lt.keyed > 0
   if not has_fields and not has_items and not has_keyed then
      nat = { typename = "emptytable" }
   elseif has_fields and not has_keyed then
      local rt = { typename = "record", fields = {}, field_order = {}, meta_fields = {}, meta_field_order = {}, open = true, anonymous = true }
      for _, n in ipairs(lt.field_order) do
         rt.fields[n] = ops.widen(lt.fields[n])
         rt.field_order[#rt.field_order + 1] = n
         -- the string a field was written with still fits an enum field of the record it meets
         local f = lt.fields[n]
         if f and f.typename == "string" and f.literal then
            rt.field_literals = rt.field_literals or {}
            rt.field_literals[n] = f
         end
      end
      if has_items then rt.elements = { typename = "array", elements = ops.union(lt.items) } end
      nat = rt
   elseif has_items and not has_keyed then
      local first = ops.widen(lt.items[1])
      local all_same = true
      for i = 2, #lt.items do
         local w = ops.widen(lt.items[i])
         if not same(w, first) then all_same = false break end
      end
      if all_same then
         nat = { typename = "array", elements = first }
      else
         local numeric = true
         for _, it in ipairs(lt.items) do
            local n = deref(it).typename
            if n ~= "number" and n ~= "integer" then numeric = false break end
         end
         if numeric then
            nat = { typename = "array", elements = ops.NUMBER }
         else
            local ts = {}
            for i, it in ipairs(lt.items) do ts[i] = ops.widen(it) end
            nat = { typename = "tuple", types = ts }
         end
      end
   elseif has_keyed and not has_fields and not has_items then
      local ks, vs = {}, {}
      for i, kv in ipairs(lt.keyed) do ks[i] = kv[1]; vs[i] = kv[2] end
      nat = { typename = "map", keys = ops.union(ks), values = ops.union(vs) }
   else
      nat = UNKNOWN
   end
   lt.natural = nat
   return nat
end

---------------------------------------------------------------------------------------------------
-- the "is a" relation
---------------------------------------------------------------------------------------------------

local is_a

local function is_table_like(d)
   local n = d.typename
   return n == "array" or n == "map" or n == "tuple" or n == "record" or n == "interface" or n == "literal_table" or n == "emptytable"
end
ops.is_table_like = is_table_like

local function first_of(t)
   if t.typename == "tuple_list" then return t.types[1] or ops.NIL end
   return t
end

-- Whether a type names a type variable (through names, containers and function signatures).
local function has_typevar(t, depth)
   depth = (depth or 0) + 1
   if type(t) ~= "table" or depth > 8 then return false end
   local tn = t.typename
   if tn == "typevar" then return true end
   if tn == "nominal" then
      local r = t.resolved
      if r and r.typename == "typedecl" and r.def and r.def.typename == "typevar" then return true end
      for _, v in ipairs(t.typevals or {}) do if has_typevar(v, depth) then return true end end
      return false
   end
   if tn == "array" then return has_typevar(t.elements, depth) end
   if tn == "map" then return has_typevar(t.keys, depth) or has_typevar(t.values, depth) end
   if tn == "union" or tn == "tuple" or tn == "poly" then
      for _, u in ipairs(t.types) do if has_typevar(u, depth) then return true end end
      return false
   end
   if tn == "function" and not t.any_function then
      for _, a in ipairs(t.args) do if has_typevar(a.type, depth) then return true end end
      for _, r in ipairs(t.rets and t.rets.types or {}) do if has_typevar(r, depth) then return true end end
   end
   return false
end

-- Function types: argument types may differ in either direction (callbacks are written loosely);
-- returns are covariant. Arity is the call's business, not the value's. Between generic function
-- types only the arguments that name no type variable are compared.
local function function_is_a(fa, fb, ctx)
   if fa.any_function or fb.any_function then return true end
   if ctx and fa.typeargs and not fb.typeargs then
      -- a generic function given where a call infers: its own type variables are inferred too
      for _, tv in ipairs(fa.typeargs) do
         if ctx[tv] == nil then ctx[tv] = false end
      end
      for i = 1, math.min(#fa.args, #fb.args) do
         local a, b = fa.args[i].type, fb.args[i].type
         if not (is_a(b, a, ctx) or is_a(a, b, ctx)) then return false end
      end
      if fa.rets_unknown or fb.rets_unknown then return true end
      local ra, rb = fa.rets and fa.rets.types or {}, fb.rets and fb.rets.types or {}
      for i = 1, math.min(#ra, #rb) do
         if not is_a(ra[i], rb[i], ctx) then return false end
      end
      return true
   end
   local loose = fa.typeargs or fb.typeargs
   local na, nb = #fa.args, #fb.args
   for i = 1, math.min(na, nb) do
      local a, b = fa.args[i].type, fb.args[i].type
      if (not loose or not (has_typevar(a) or has_typevar(b))) and not (is_a(b, a, ctx) or is_a(a, b, ctx)) then return false end
   end
   if fa.rets_unknown or fb.rets_unknown or loose then return true end
   local ra, rb = fa.rets and fa.rets.types or {}, fb.rets and fb.rets.types or {}
   local needed = #rb - ((fb.rets and fb.rets.is_va) and 1 or 0)
   if #ra < needed and not (fa.rets and fa.rets.is_va) then return false end
   for i = 1, math.min(#ra, #rb) do
      if not is_a(ra[i], rb[i], ctx) then return false end
   end
   return true
end

-- Above zero while a literal is matched against the type a type variable stands for: there an
-- unknown field is no error (a literal given to a generic parameter may carry more).
local lenient_fields = 0
function ops.lenient_fields(delta) lenient_fields = lenient_fields + delta end

local function literal_is_record(lt, rt, map, ctx)
   for _, n in ipairs(lt.field_order) do
      local f = find_field(rt, n, map)
      if not f or f.typename == "typedecl" then
         if lenient_fields == 0 then return false, "unknown field '" .. n .. "'", true end
         goto next_field
      end
      if not is_a(lt.fields[n], f, ctx) then
         return false, "in field '" .. n .. "': " .. (ops.mismatch_text(lt.fields[n], f))
      end
      ::next_field::
   end
   for _, kv in ipairs(lt.keyed) do
      local k = deref(kv[1])
      if k.typename == "string" and k.literal then
         local f = find_field(rt, k.literal, map)
         if not f then return false, "unknown field '" .. k.literal .. "'", true end
         if not is_a(kv[2], f, ctx) then return false, "in field '" .. k.literal .. "': " .. ops.mismatch_text(kv[2], f) end
      elseif k.typename ~= "unknown" then
         if not rt.elements then return false end
         if not is_a(kv[1], ops.INTEGER, ctx) or not is_a(kv[2], elem_of(rt, map), ctx) then return false end
      end
   end
   if #lt.items > 0 then
      if not rt.elements then return false, "record " .. ops.show(rt) .. " has no array part" end
      local el = elem_of(rt, map)
      for i, it in ipairs(lt.items) do
         if not is_a(it, el, ctx) then return false, "in array item " .. i .. ": " .. ops.mismatch_text(it, el) end
      end
   end
   return true
end

-- The structural comparisons running (record -> the records it is being compared with): a record
-- whose fields lead back to it (a method's `self`, a field of its own type) is taken to fit while
-- its own comparison runs, so the comparison ends however the types refer to each other.
local comparing = {}
function ops.reset_comparisons() comparing = {} end

local function compare_structurally(ra, rb, compare, ...)
   local with = comparing[ra]
   if with and with[rb] then return true end
   if not with then with = {}; comparing[ra] = with end
   with[rb] = true
   local ok = compare(ra, rb, ...)
   with[rb] = nil
   if next(with) == nil then comparing[ra] = nil end
   return ok
end

-- A table literal kept in a local: its fields the record or interface has, each of a compatible
-- type (fields it does not have are left alone).
local function anonymous_fits(ra, rb, bmap, ctx)
   for _, n in ipairs(ra.field_order) do
      local fb = find_field(rb, n, bmap)
      if fb and fb.typename == "typedecl" then return false end
      if fb and not is_a(ra.fields[n], fb, ctx) then
         local lit = ra.field_literals and ra.field_literals[n]
         if not (lit and deref(fb).typename == "enum" and is_a(lit, fb, ctx)) then return false end
      end
   end
   return true
end

-- A module's record value fits a record wherever the fields both have agree.
local function shared_fields_agree(ra, rb, bmap, ctx)
   if (ra.is_userdata or false) ~= (rb.is_userdata or false) then return false end
   for _, n in ipairs(ra.field_order) do
      local fa, fb = ra.fields[n], find_field(rb, n, bmap)
      if fb and fa.typename ~= "typedecl" and fb.typename ~= "typedecl" and not is_a(fa, fb, ctx) then return false end
   end
   return true
end

-- Structural: every field of the interface is present with a compatible type.
local function has_interface_fields(ra, rb, amap, bmap, ctx)
   local names = ops.all_fields(rb)
   for _, n in ipairs(names) do
      local fb = find_field(rb, n, bmap)
      local fa = find_field(ra, n, amap)
      if fb.typename ~= "typedecl" then
         if not fa or not is_a(fa, fb, ctx) then return false end
      end
   end
   return #names > 0
end

local function record_is_a(ra, amap, rb, bmap, ctx)
   if ra.structural then
      if ra.structural == rb then return true end
      if rb.typename ~= "record" then
         ra = ra.structural
      else
         return compare_structurally(ra, rb, shared_fields_agree, bmap, ctx)
      end
   end
   if ra == rb then
      if amap and bmap then
         for tv, v in pairs(amap) do
            local w = bmap[tv]
            if w and not (is_a(v, w, ctx) and is_a(w, v, ctx)) then return false end
         end
      end
      return true
   end
   if inherits(ra, rb) then return true end
   if ra.anonymous then
      return compare_structurally(ra, rb, anonymous_fits, bmap, ctx)
   end
   if rb.typename == "interface" and not rb.where_exp then
      return compare_structurally(ra, rb, has_interface_fields, amap, bmap, ctx)
   end
   return false
end

is_a = function(a, b, ctx)
   if a == b then return true end
   local da, amap = deref(a)
   local db, bmap = deref(b)
   local an, bn = da.typename, db.typename
   if an == "unknown" or bn == "unknown" then return true end
   if an == "tuple_list" then return is_a(first_of(da), b, ctx) end
   if bn == "tuple_list" then return is_a(a, first_of(db), ctx) end
   if bn == "typevar" and ctx and ctx[db] ~= nil then
      local bound = ctx[db]
      if bound == false then
         local w = ops.widen(a)
         if deref(w).typename == "nil" then return true end
         if db.constraint and not is_a(w, db.constraint) then return false end
         ctx[db] = w
         return true
      end
      lenient_fields = lenient_fields + 1
      local ok = is_a(a, bound, ctx)
      lenient_fields = lenient_fields - 1
      return ok
   end
   if an == "typevar" and ctx and ctx[da] ~= nil then
      local bound = ctx[da]
      if bound == false then
         ctx[da] = b
         return true
      end
      return is_a(bound, b, ctx)
   end
   if bn == "any" then return true end
   if an == "nil" then return true end
   if an == "union" then
      for _, u in ipairs(da.types) do
         if not is_a(u, b, ctx) then return false end
      end
      return true
   end
   if bn == "union" then
      for _, u in ipairs(db.types) do
         if is_a(a, u, ctx) then return true end
      end
      return false
   end
   if an == "poly" then
      for _, u in ipairs(da.types) do
         if is_a(u, b, ctx) then return true end
      end
      return false
   end
   if bn == "poly" then
      for _, u in ipairs(db.types) do
         if is_a(a, u, ctx) then return true end
      end
      return false
   end
   if an == "typevar" then
      if bn == "typevar" then return da == db or da.typevar == db.typevar end
      if da.constraint then return is_a(da.constraint, b, ctx) end
      return false
   end
   -- a type variable with a constraint takes a value that satisfies the constraint
   if bn == "typevar" then return db.constraint ~= nil and is_a(a, db.constraint, ctx) end
   if an == "typedecl" then
      local def = deref(da.def)
      if def.typename == "record" or def.typename == "interface" then return is_a(def, b, ctx) end
      return false
   end
   if an == "any" then return false end
   if bn == "nominal" then -- a builtin: metatable<T>
      return an == "nominal" or is_table_like(da)
   end
   if an == "nominal" then
      return bn == "map" or bn == "record"
   end
   if bn == "number" then return an == "number" or an == "integer" end
   if bn == "integer" then return an == "integer" end
   if bn == "string" then return an == "string" or an == "enum" end
   if bn == "enum" then
      if an == "enum" then return da == db end
      if an == "string" and da.literal then return db.enumset[da.literal] == true end
      if an == "string" and da.literal_set then -- `c and "a" or "b"`: each of the strings
         for _, l in ipairs(da.literal_set) do
            if not db.enumset[l] then return false end
         end
         return true
      end
      return false
   end
   if bn == "boolean" or bn == "thread" then return an == bn end
   if bn == "userdata" then return an == "userdata" or ((an == "record" or an == "interface") and da.is_userdata == true) end
   if bn == "function" then
      if an ~= "function" then return false end
      return function_is_a(da, db, ctx)
   end
   -- a userdata record's values come from the host: no table literal makes one
   if (an == "emptytable" or an == "literal_table") and db.is_userdata then return false end
   if an == "emptytable" then return is_table_like(db) end
   if bn == "emptytable" then return is_table_like(da) end
   if bn == "array" then
      if an == "array" then return is_a(da.elements, db.elements, ctx) end
      if an == "tuple" then
         return is_a(ops.union(da.types), db.elements, ctx)
      end
      if an == "literal_table" then
         if #da.field_order > 0 then return false end
         local ed = deref(db.elements)
         if ed.typename == "typevar" and ctx and ctx[ed] == false and #da.items > 1 then
            if not is_a(ops.union(da.items), db.elements, ctx) then return false end
         end
         for _, it in ipairs(da.items) do
            if not is_a(it, db.elements, ctx) then return false end
         end
         for _, kv in ipairs(da.keyed) do
            if not is_a(kv[1], ops.INTEGER, ctx) or not is_a(kv[2], db.elements, ctx) then return false end
         end
         return true
      end
      if (an == "record" or an == "interface") and da.elements then
         return is_a(elem_of(da, amap), db.elements, ctx)
      end
      if an == "map" then -- integer keys: a map built by a generic function over an array
         local kd = deref(da.keys)
         return kd.typename == "integer" and is_a(da.values, db.elements, ctx)
      end
      return false
   end
   if bn == "tuple" then
      if an == "tuple" then
         if #da.types > #db.types then return false end
         for i, u in ipairs(da.types) do
            if not is_a(u, db.types[i], ctx) then return false end
         end
         return true
      end
      if an == "literal_table" then
         if #da.field_order > 0 or #da.keyed > 0 or #da.items > #db.types then return false end
         for i, u in ipairs(da.items) do
            if not is_a(u, db.types[i], ctx) then return false end
         end
         return true
      end
      if an == "array" then
         for _, u in ipairs(db.types) do
            if not is_a(da.elements, u, ctx) then return false end
         end
         return true
      end
      return false
   end
   if bn == "map" then
      if an == "map" then return is_a(da.keys, db.keys, ctx) and is_a(da.values, db.values, ctx) end
      if an == "array" then return is_a(ops.INTEGER, db.keys, ctx) and is_a(da.elements, db.values, ctx) end
      if an == "tuple" then
         if not is_a(ops.INTEGER, db.keys, ctx) then return false end
         for _, u in ipairs(da.types) do
            if not is_a(u, db.values, ctx) then return false end
         end
         return true
      end
      if an == "literal_table" then
         for _, n in ipairs(da.field_order) do
            if not is_a({ typename = "string", literal = n }, db.keys, ctx) or not is_a(da.fields[n], db.values, ctx) then return false end
         end
         for _, kv in ipairs(da.keyed) do
            if not is_a(kv[1], db.keys, ctx) or not is_a(kv[2], db.values, ctx) then return false end
         end
         if #da.items > 0 and not is_a(ops.INTEGER, db.keys, ctx) then return false end
         for _, it in ipairs(da.items) do
            if not is_a(it, db.values, ctx) then return false end
         end
         return true
      end
      if an == "record" or an == "interface" then
         if not is_a(ops.STRING, db.keys, ctx) then return false end
         for _, n in ipairs(ops.all_fields(da)) do
            local f = find_field(da, n, amap)
            if f.typename ~= "typedecl" and not is_a(f, db.values, ctx) then return false end
         end
         return true
      end
      return false
   end
   if bn == "record" or bn == "interface" then
      if an == "literal_table" then return (literal_is_record(da, db, bmap, ctx)) end
      if an == "array" and db.elements then -- an array where a record that is an array goes
         return is_a(da.elements, elem_of(db, bmap), ctx)
      end
      if an == "record" or an == "interface" then return record_is_a(da, amap, db, bmap, ctx) end
      return false
   end
   return an == bn
end
ops.is_a = is_a

-- Why a literal table is not a record: the reason, and whether the whole types are worth showing.
function ops.literal_reason(a, b)
   local da = deref(a)
   local db, bmap = deref(b)
   if da.typename == "literal_table" and (db.typename == "record" or db.typename == "interface") then
      local ok, why, show_types = literal_is_record(da, db, bmap)
      if not ok then return why, show_types end
   end
   return nil
end

-- Where a function given for a function type does not fit: "return i: ..." or "argument i: ...".
function ops.function_mismatch(got, want)
   local fa, fb = deref(got), deref(want)
   if fa.typename ~= "function" or fb.typename ~= "function" or fa.any_function or fb.any_function then return nil end
   local loose = fa.typeargs or fb.typeargs
   for i = 1, math.min(#fa.args, #fb.args) do
      local a, b = fa.args[i].type, fb.args[i].type
      if (not loose or not (has_typevar(a) or has_typevar(b))) and not (is_a(b, a) or is_a(a, b)) then
         return "argument " .. i .. ": " .. ops.mismatch_text(a, b)
      end
   end
   if loose then return nil end
   local ra, rb = fa.rets and fa.rets.types or {}, fb.rets and fb.rets.types or {}
   for i = 1, math.min(#ra, #rb) do
      if not is_a(ra[i], rb[i]) then return "return " .. i .. ": " .. ops.mismatch_text(ra[i], rb[i]) end
   end
   return nil
end

-- "got A, expected B", or the closer reason for a literal that does not fit.
function ops.mismatch_text(got, want)
   local gd, wd = deref(got), deref(want)
   if gd.typename == "function" and wd.typename == "function" and not (gd.any_function or wd.any_function)
      and not (gd.typeargs or wd.typeargs) then
      -- a function that gives fewer values than the function type it goes to
      local ra, rb = gd.rets and gd.rets.types or {}, wd.rets and wd.rets.types or {}
      if #ra < #rb - ((wd.rets and wd.rets.is_va) and 1 or 0) and not (gd.rets and gd.rets.is_va) then
         local function listed(ts)
            local parts = {}
            for i, t in ipairs(ts) do parts[i] = ops.show(t) end
            return #ts .. " (" .. table.concat(parts, ", ") .. ")"
         end
         return "incompatible number of returns: got " .. listed(ra) .. ", expected " .. listed(rb)
      end
   end
   if wd.typename == "enum" and gd.typename == "string" and gd.literal then
      return "string \"" .. gd.literal .. "\" is not a member of " .. ops.show(want)
   end
   local why, show_types = ops.literal_reason(got, want)
   if why and show_types then return why .. " (got " .. ops.show(got) .. ", expected " .. ops.show(want) .. ")" end
   if why then return why end
   if gd.typename == "literal_table" and wd.typename == "tuple" and #gd.items > #wd.types then
      return "unexpected index " .. (#wd.types + 1) .. " in tuple " .. ops.show(want)
   end
   if (gd.typename == "record" or gd.typename == "interface") and (wd.typename == "record" or wd.typename == "interface")
      and gd.declname and wd.declname then
      return ops.show(got) .. " is not a " .. ops.show(want)
   end
   -- a string literal keeps its value in the text: `got string "hi", expected number`
   local shown = gd.typename == "string" and gd.literal and got or ops.widen(got)
   return "got " .. ops.show(shown) .. ", expected " .. ops.show(want)
end

---------------------------------------------------------------------------------------------------
-- text of types
---------------------------------------------------------------------------------------------------

local show
local showing = {} -- the anonymous records being shown, against showing one inside itself

local function show_list(list, key)
   local parts = {}
   for i, v in ipairs(list) do parts[i] = show(key and v[key] or v) end
   return table.concat(parts, ", ")
end

show = function(t, depth)
   if not t then return "nil" end
   depth = (depth or 0) + 1
   if depth > 8 then return "..." end
   local tn = t.typename
   if tn == "nominal" then
      -- `self` in a record's own declaration is the record
      local r = t.resolved
      if #t.names == 1 and t.names[1] == "self" and r and r.typename == "typedecl" and r.def and r.def.declname then
         return r.def.declname
      end
      local s = table.concat(t.names, ".")
      if t.typevals then s = s .. "<" .. show_list(t.typevals) .. ">" end
      return s
   elseif tn == "require" then
      return t.module .. (#t.names > 0 and ("." .. table.concat(t.names, ".")) or "")
   elseif tn == "unknown" then
      if t.unresolved then return t.unresolved.typevar .. " (unresolved generic)" end
      return "<unknown type>"
   elseif tn == "emptytable" then
      return "{}"
   elseif tn == "array" then
      return "{" .. show(t.elements, depth) .. "}"
   elseif tn == "map" then
      return "{" .. show(t.keys, depth) .. " : " .. show(t.values, depth) .. "}"
   elseif tn == "tuple" then
      return "{" .. show_list(t.types) .. "}"
   elseif tn == "union" then
      local parts = {}
      for i, v in ipairs(t.types) do parts[i] = show(v, depth) end
      return table.concat(parts, " | ")
   elseif tn == "poly" then
      local parts = {}
      for i, v in ipairs(t.types) do parts[i] = show(v, depth) end
      return table.concat(parts, " and ")
   elseif tn == "tuple_list" then
      return "(" .. show_list(t.types) .. ")"
   elseif tn == "function" then
      if t.any_function then return "function" end
      local parts = {}
      for i, a in ipairs(t.args) do
         if a.name == "..." then parts[i] = show(a.type, depth) .. "..."
         else parts[i] = (a.opt and "? " or "") .. show(a.type, depth) end
      end
      local s = "function(" .. table.concat(parts, ", ") .. ")"
      local rets = t.rets and t.rets.types or {}
      if #rets > 0 then
         local rs = {}
         for i, r in ipairs(rets) do rs[i] = show(r, depth) end
         local r = table.concat(rs, ", ") .. (t.rets.is_va and "..." or "")
         s = s .. ": " .. (#rets > 1 and ("(" .. r .. ")") or r)
      end
      return s
   elseif tn == "record" or tn == "interface" then
      if t.declname then return t.declname end
      -- an anonymous record shown inside itself (a method's self) is "..."
      if showing[t] then return "..." end
      showing[t] = true
      local parts = {}
      for i, n in ipairs(t.field_order) do
         -- a field a table literal wrote as a string shows that string, as its value's type did
         local f, lit = t.fields[n], t.field_literals and t.field_literals[n]
         parts[i] = n .. ": " .. show((lit and f.typename == "string") and lit or f, depth)
      end
      showing[t] = nil
      return "record (" .. table.concat(parts, "; ") .. ")"
   elseif tn == "literal_table" then
      local parts = {}
      for _, n in ipairs(t.field_order) do parts[#parts + 1] = n .. ": " .. show(ops.widen(t.fields[n]), depth) end
      for _, it in ipairs(t.items) do parts[#parts + 1] = show(ops.widen(it), depth) end
      for _, kv in ipairs(t.keyed) do parts[#parts + 1] = "[" .. show(ops.widen(kv[1]), depth) .. "]: " .. show(ops.widen(kv[2]), depth) end
      return "{" .. table.concat(parts, ", ") .. "}"
   elseif tn == "enum" then
      return t.declname or "enum"
   elseif tn == "typedecl" then
      local d = t.def
      if d and (d.typename == "record" or d.typename == "interface" or d.typename == "enum") and d.declname then
         return "type " .. d.declname
      end
      return "type " .. show(d, depth)
   elseif tn == "typevar" then
      return t.typevar
   elseif tn == "string" and t.literal then
      return "string " .. string.format("%q", t.literal)
   end
   return tn
end
ops.show = show

return ops
