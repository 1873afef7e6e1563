-- types.lua: type objects, the values type annotations parse into and the checker attaches.
--
-- Every type is a table with `typename` and its source position `y`, `x`:
--   primitives    "any" "number" "integer" "string" "boolean" "nil" "thread" "userdata"
--   "nominal"     names (dotted path, {"http", "Response"}), typevals (type arguments or nil)
--   "array"       elements
--   "tuple"       types (a table type {A, B})
--   "map"         keys, values
--   "function"    typeargs, args ({type, name, opt}), is_va (last arg is `...`), rets ({types, is_va}),
--                 is_method (declared with `:`); a bare `function` has no args (any_function = true)
--   "union"       types
--   "record" / "interface"  typeargs, interface_list, fields, field_order, meta_fields,
--                 meta_field_order, elements (array part), is_userdata, where_exp (the `where` clause),
--                 macroexps (field name -> macroexp node)
--   "enum"        enumset (value -> true), values (in order)
--   "typedecl"    def (the declared type); what a type name stands for
--   "require"     module, names: the type of `require("m").A.B`
--   "typevar"     typevar, constraint: a generic's type variable
--   "tuple_list"  types, is_va: multiple values (returns, `as (A, B)`)
-- The checker of this stage only resolves names; the type rules read and refine these objects.

local types = {}

types.primitive = {
   any = true, number = true, integer = true, string = true, boolean = true,
   ["nil"] = true, thread = true, userdata = true,
}

function types.new(typename, y, x)
   return { typename = typename, y = y, x = x }
end

-- Text of a type for messages.
function types.show(t)
   if not t then return "?" end
   local tn = t.typename
   if types.primitive[tn] then return tn end
   if tn == "nominal" then
      local s = table.concat(t.names, ".")
      if t.typevals then
         local parts = {}
         for i, v in ipairs(t.typevals) do parts[i] = types.show(v) end
         s = s .. "<" .. table.concat(parts, ", ") .. ">"
      end
      return s
   elseif tn == "array" then
      return "{" .. types.show(t.elements) .. "}"
   elseif tn == "map" then
      return "{" .. types.show(t.keys) .. " : " .. types.show(t.values) .. "}"
   elseif tn == "tuple" or tn == "union" or tn == "tuple_list" then
      local parts = {}
      for i, v in ipairs(t.types) do parts[i] = types.show(v) end
      if tn == "union" then return table.concat(parts, " | ") end
      if tn == "tuple" then return "{" .. table.concat(parts, ", ") .. "}" end
      return "(" .. table.concat(parts, ", ") .. ")"
   elseif tn == "function" then
      if t.any_function then return "function" end
      local parts = {}
      for i, a in ipairs(t.args) do parts[i] = (a.opt and "? " or "") .. types.show(a.type) end
      local s = "function(" .. table.concat(parts, ", ") .. ")"
      if #t.rets.types > 0 then s = s .. ": " .. types.show({ typename = "tuple_list", types = t.rets.types }) end
      return s
   elseif tn == "typedecl" then
      return "type " .. types.show(t.def)
   elseif tn == "typevar" then
      return t.typevar
   end
   return tn
end

-- The text of the diagnostic for a Lua error raised inside the parser or the checker: such an
-- error is reported at the position being read, never raised to the caller.
function types.internal_error_text(err)
   local text = tostring(err)
   if text:find("stack overflow", 1, true) then return "expression or block nested too deeply" end
   return "internal compiler error: " .. text
end

return types
