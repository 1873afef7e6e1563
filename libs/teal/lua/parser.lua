-- parser.lua: tokens to the syntax tree of a Teal (or plain Lua) chunk.
--
-- Nodes are tables with `kind` and the position `y`, `x` of their first token (binary operators also
-- carry `op_y`, `op_x`, the operator's own position). Blocks are kind "statements" with the statements
-- in the array part. Type annotations parse straight into type objects (types.lua). Nodes keep the
-- positions of the keywords that close them (`end_y`/`end_x`, ...) so the generator can put every
-- token back on its source line.
--
-- The parser stops at the first syntax error (a missing `end` comes with a hint before it: the first
-- construct whose `end` stood out of its column); the error list also holds every lexer error. Teal's
-- contextual words (record, enum, type, interface, global, macroexp, userdata, metamethod, where,
-- as, is) stay usable as names wherever Lua allows a name.

local lexer = require("tl.lexer")
local types = require("tl.types")

local parser = {}

-- Binary operators: left and right priority (Lua's scheme; `is` sits between `and` and comparison).
local binop = {
   ["or"] = { 1, 1 }, ["and"] = { 2, 2 },
   ["<"] = { 4, 4 }, [">"] = { 4, 4 }, ["<="] = { 4, 4 }, [">="] = { 4, 4 }, ["~="] = { 4, 4 }, ["=="] = { 4, 4 },
   ["|"] = { 5, 5 }, ["~"] = { 6, 6 }, ["&"] = { 7, 7 }, ["<<"] = { 8, 8 }, [">>"] = { 8, 8 },
   [".."] = { 10, 9 }, ["+"] = { 11, 11 }, ["-"] = { 11, 11 },
   ["*"] = { 12, 12 }, ["/"] = { 12, 12 }, ["//"] = { 12, 12 }, ["%"] = { 12, 12 },
   ["^"] = { 15, 14 },
}
local IS_PRIORITY = 3
local UNARY_PRIORITY = 13
local unop = { ["not"] = true, ["-"] = true, ["#"] = true, ["~"] = true }

local attributes = { const = true, close = true, total = true }

local block_end = { ["end"] = true, ["else"] = true, ["elseif"] = true, ["until"] = true, ["$EOF$"] = true }

local SYNTAX = {}

-- The state one parse shares: the error list, the file, the modules literal `require`s name (in
-- source order), per enclosing function whether it takes `...`, and the pragmas in force.
local function new_parse_state(tokens, errs, filename, required)
   return {
      errors = errs,
      filename = filename,
      required = required or {},
      vararg_stack = { true }, -- the main chunk is a vararg function
      pragmas = tokens.pragmas or {},
      next_pragma = 1,         -- the first pragma not yet in force
      arity = true,            -- false after `--#pragma arity off`: parameters declared are optional
      assigning = {},          -- the `assigns` sets of the loops and function values being parsed
      end_hint = nil,          -- the first construct whose `end` is not in the column its line starts at
   }
end

-- A loop or a function value notes in `node.assigns` (name -> true) the variables assigned anywhere
-- inside it, nested functions included: the checker forgets what it narrowed about them there.
local function open_assigns(ps, node)
   node.assigns = {}
   ps.assigning[#ps.assigning + 1] = node.assigns
end
local function close_assigns(ps) ps.assigning[#ps.assigning] = nil end
local function note_assigned(ps, vars)
   for _, v in ipairs(vars) do
      if v.kind == "variable" then
         for _, set in ipairs(ps.assigning) do set[v.tk] = true end
      end
   end
end

-- Puts in force the pragmas written before `tok`.
local function update_pragmas(ps, tok)
   local list = ps.pragmas
   while list[ps.next_pragma] and list[ps.next_pragma].y < tok.y do
      local p = list[ps.next_pragma]
      if p.name == "arity" then ps.arity = p.value ~= "off" end
      ps.next_pragma = ps.next_pragma + 1
   end
end

-- Records a syntax error at `tok` (or at `at`, the current token) and stops the parse.
local function fail(ps, at, msg, tok)
   tok = tok or at
   local errors = ps.errors
   errors[#errors + 1] = { filename = ps.filename, y = tok.y, x = tok.x, msg = msg }
   error(SYNTAX)
end

-- A parser: the parsing functions, made once and used by every parse it runs; the returned
-- function parses one token list.
local function new_parser()
   -- Sections, in order (each opens with a banner):
   --   tokens        the cursor: advance, peek, accept, expect, names, closing `end`s
   --   types         type annotations: nominal, function, record, enum and alias bodies
   --   expressions   operands, suffixes, table literals, function bodies, operator priorities
   --   statements    declarations, assignments, calls, control flow, blocks
   -- The context record `ps` (new_parse_state above) holds what the sections share; the cursor
   -- (the token list, `i` and the current token `t`) stays in upvalues, since every function reads
   -- it. All four are set when a parse starts.
   local tokens, ps, i, t

   ---------------------------------------------------------------------------------------------
   -- tokens
   ---------------------------------------------------------------------------------------------

   local function advance()
      i = i + 1
      t = tokens[i]
   end
   local function peek(n) return tokens[i + n] end
   local function is(tk) return t.tk == tk and t.kind ~= "string" end
   local function accept(tk)
      if t.tk == tk and t.kind ~= "string" then advance(); return true end
      return false
   end
   local function expect(tk, what)
      if t.tk == tk and t.kind ~= "string" then
         local tok = t
         advance()
         return tok
      end
      fail(ps, t, "syntax error, expected '" .. tk .. "'" .. (what or ""))
   end
   -- The column of the first token on line `y` (tokens are in source order).
   local function line_start_x(y)
      local lo, hi = 1, #tokens
      while lo < hi do
         local mid = (lo + hi) // 2
         if tokens[mid].y < y then lo = mid + 1 else hi = mid end
      end
      return tokens[lo].x
   end
   local function where(tok) return (ps.filename or "") .. ":" .. tok.y .. ":" .. tok.x .. ":" end
   -- The construct that `start` names (its name, or its keyword) lacks its `end`. The first
   -- construct seen whose `end` stood in another column than the one its opening line starts at is
   -- the likely culprit: it is reported first, as a hint.
   local function missing_end(start)
      local hint = ps.end_hint
      if hint then
         ps.errors[#ps.errors + 1] = { filename = ps.filename, y = hint.y, x = hint.x,
            msg = "syntax error hint: construct starting here is not aligned with its 'end' at " .. hint.at }
      end
      fail(ps, t, "syntax error, expected 'end' to close construct started at " .. where(start))
   end
   local function expect_end(opener, start)
      if t.tk == "end" and t.kind == "keyword" then
         local tok = t
         advance()
         if not ps.end_hint and tok.y ~= opener.y and tok.x ~= line_start_x(opener.y) then
            local s = start or opener
            ps.end_hint = { y = s.y, x = s.x, at = where(tok) }
         end
         return tok
      end
      missing_end(start or opener)
   end
   -- Reads the `end` that closes the construct begun at `opener` (named by `start`, by default the
   -- opener itself) and records its position on `node`.
   local function close_end(node, opener, start)
      local e = expect_end(opener, start)
      node.end_y, node.end_x = e.y, e.x
      return node
   end
   local function name()
      if t.kind ~= "name" then
         fail(ps, t, "syntax error, expected identifier")
      end
      local tok = t
      advance()
      return tok
   end
   -- Splits a `>>` or `>=` token so that `Map<K, List<V>>` and `x: T<U>= v` close their type arguments.
   local function expect_close_angle()
      if t.tk == ">" then advance(); return end
      if t.tk == ">>" or t.tk == ">=" then
         local rest = t.tk:sub(2)
         tokens[i] = { kind = "op", tk = rest, y = t.y, x = t.x + 1 }
         t = tokens[i]
         return
      end
      fail(ps, t, "syntax error, expected '>'")
   end
   -- After an item of a list that `close` ends, a token that is neither `,` nor `close` (the end of
   -- the text is left to the `close` expected next).
   local function check_list_end(close)
      if is(",") or is(close) or t.kind == "$EOF$" then return end
      if close == ")" and is("=") then
         fail(ps, t, "syntax error, cannot perform an assignment here (did you mean '=='?)")
      end
      fail(ps, t, "syntax error, expected one of: '" .. close .. "', ','")
   end

   local parse_expression, parse_block, parse_type, parse_statement
   local parse_function_type, parse_record_body, parse_enum_body, parser_newtype, old_style_type_body

   ---------------------------------------------------------------------------------------------
   -- types
   ---------------------------------------------------------------------------------------------

   local type_nesting = 0 -- open brackets around the type being read

   local function parse_typeargs()
      local list = {}
      expect("<")
      repeat
         local tok = name()
         local tv = { typename = "typevar", typevar = tok.tk, y = tok.y, x = tok.x }
         if t.tk == "is" and t.kind == "name" then
            advance()
            tv.constraint = parse_type()
         end
         list[#list + 1] = tv
      until not accept(",")
      expect_close_angle()
      return list
   end

   local function parse_nominal()
      local first = t
      local nt = { typename = "nominal", names = { name().tk }, y = first.y, x = first.x }
      while is(".") do
         advance()
         nt.names[#nt.names + 1] = name().tk
      end
      if is("<") then
         advance()
         local vals = {}
         repeat vals[#vals + 1] = parse_type() until not accept(",")
         expect_close_angle()
         nt.typevals = vals
      end
      return nt
   end

   local function parse_base_type()
      local tok = t
      if tok.kind == "name" then
         if types.primitive[tok.tk] and not (peek(1).tk == "." and peek(1).kind == "op") then
            advance()
            return types.new(tok.tk, tok.y, tok.x)
         end
         return parse_nominal()
      elseif tok.tk == "nil" and tok.kind == "keyword" then
         advance()
         return types.new("nil", tok.y, tok.x)
      elseif tok.tk == "function" and tok.kind == "keyword" then
         return parse_function_type()
      elseif tok.tk == "{" and tok.kind == "op" then
         advance()
         type_nesting = type_nesting + 1
         local first = parse_type()
         local r
         if accept(":") then
            r = { typename = "map", keys = first, values = parse_type(), y = tok.y, x = tok.x }
         elseif is(",") then
            r = { typename = "tuple", types = { first }, y = tok.y, x = tok.x }
            while accept(",") do r.types[#r.types + 1] = parse_type() end
         else
            r = { typename = "array", elements = first, y = tok.y, x = tok.x }
         end
         type_nesting = type_nesting - 1
         expect("}")
         return r
      elseif tok.tk == "(" and tok.kind == "op" then
         -- Inside parentheses a function type's returns run to the `)`: `(function(): A, B)`.
         advance()
         local outer = type_nesting
         type_nesting = 0
         local inner = parse_type()
         type_nesting = outer
         expect(")")
         return inner
      end
      fail(ps, t, "syntax error, expected a type")
   end

   parse_type = function()
      local first = parse_base_type()
      if t.tk ~= "|" or t.kind ~= "op" then return first end
      local u = { typename = "union", types = { first }, y = first.y, x = first.x }
      while accept("|") do u.types[#u.types + 1] = parse_base_type() end
      return u
   end

   -- A return list: `(A, B...)`, or `A, B...` (a single type when nested inside a type list, so that
   -- `function(function(): A, B)` keeps B as an argument).
   local function parse_retlist(nested)
      local rets = { types = {} }
      if is("(") then
         advance()
         if not is(")") then
            repeat
               rets.types[#rets.types + 1] = parse_type()
               if accept("...") then rets.is_va = true; break end
            until not accept(",")
         end
         expect(")")
         return rets
      end
      repeat
         rets.types[#rets.types + 1] = parse_type()
         if accept("...") then rets.is_va = true; break end
         -- `, name:` starts the next parameter: `function f(g: function(x): y, v: x)`
         if is(",") and peek(1).kind == "name" and peek(2).tk == ":" and peek(2).kind == "op" then break end
      until nested or not accept(",")
      return rets
   end

   parse_function_type = function()
      update_pragmas(ps, t)
      local tok = expect("function")
      local ft = { typename = "function", args = {}, rets = { types = {} }, y = tok.y, x = tok.x }
      if is("<") then ft.typeargs = parse_typeargs() end
      if not is("(") then
         ft.any_function = true
         return ft
      end
      advance()
      type_nesting = type_nesting + 1
      if not is(")") then
         repeat
            local arg = {}
            if is("...") then
               local dots = t
               advance()
               ft.is_va = true
               if not is(":") then fail(ps, dots, "cannot have untyped '...' when declaring the type of an argument") end
               advance()
               arg.type = parse_type()
               arg.name = "..."
               ft.args[#ft.args + 1] = arg
               break
            end
            if t.kind == "name" and (peek(1).tk == ":" or (peek(1).tk == "?" and peek(2).tk == ":")) and peek(1).kind == "op" then
               arg.name = name().tk
               if accept("?") then arg.opt = true end
               expect(":")
            elseif accept("?") then
               arg.opt = true
            end
            if not ps.arity then arg.opt = true end
            arg.type = parse_type()
            ft.args[#ft.args + 1] = arg
            if is("...") then -- unnamed varargs: `function(string, any...)`
               advance()
               ft.is_va = true
               arg.name = "..."
               break
            end
         until not accept(",")
      end
      expect(")")
      type_nesting = type_nesting - 1
      if accept(":") then ft.rets = parse_retlist(type_nesting > 0) end
      return ft
   end

   local function parse_typelist()
      local list = {}
      repeat list[#list + 1] = parse_type() until not accept(",")
      return list
   end

   local function record_key()
      if t.kind == "name" then return name() end
      if is("[") then
         advance()
         if t.kind ~= "string" then fail(ps, t, "syntax error, expected string") end
         local s = t
         advance()
         expect("]")
         return { tk = lexer.unquote(s.tk), y = s.y, x = s.x }
      end
      fail(ps, t, "syntax error, expected a field name")
   end

   local parse_macroexp_body

   -- recordbody ::= [typeargs] [is interfacelist] [where exp] {recordentry} end
   -- (`start`, the record's name where it has one, is what a missing `end` names)
   parse_record_body = function(kindtok, rt, start)
      rt = rt or { y = kindtok.y, x = kindtok.x }
      rt.typename = kindtok.tk == "interface" and "interface" or "record"
      rt.fields, rt.field_order, rt.meta_fields, rt.meta_field_order = {}, {}, {}, {}
      if is("<") then rt.typeargs = parse_typeargs() end
      if is("{") then
         -- `record R {T}`: the array part, which an `is` list may follow
         local at = parse_base_type()
         if at.typename ~= "array" then fail(ps, t, "syntax error, expected an array type", at) end
         rt.elements = at
      end
      if t.tk == "is" and t.kind == "name" then
         advance()
         rt.interface_list = { rt.elements }
         repeat
            if is("{") then
               if rt.elements then fail(ps, t, "duplicated declaration of array element type") end
               local at = parse_base_type()
               if at.typename ~= "array" then fail(ps, t, "syntax error, expected an array type", at) end
               rt.elements = at
               rt.interface_list[#rt.interface_list + 1] = at
            elseif t.tk == "userdata" and t.kind == "name" then
               if rt.is_userdata then fail(ps, t, "duplicated 'userdata' declaration") end
               advance()
               rt.is_userdata = true
            else
               rt.interface_list[#rt.interface_list + 1] = parse_nominal()
            end
         until not accept(",")
      end
      local function add_field(key, ftype, meta)
         local fields = meta and rt.meta_fields or rt.fields
         local order = meta and rt.meta_field_order or rt.field_order
         local prev_type = fields[key.tk] and fields[key.tk].typename
         if prev_type and not (ftype.typename == "function" and (prev_type == "function" or prev_type == "poly")) then
            fail(ps, t, "attempt to redeclare field '" .. key.tk .. "' (only functions can be overloaded)", key)
         end
         if fields[key.tk] then
            local prev = fields[key.tk]
            local poly = prev.typename == "poly" and prev or { typename = "poly", types = { prev }, y = prev.y, x = prev.x }
            poly.types[#poly.types + 1] = ftype
            fields[key.tk] = poly
         else
            fields[key.tk] = ftype
            order[#order + 1] = key.tk
         end
      end
      -- "= macroexp ... end" after a field's type: its body, kept in rt[into] by the field's name.
      local function accept_macroexp(into, key)
         if accept("=") then
            local m = expect("macroexp")
            rt[into] = rt[into] or {}
            rt[into][key.tk] = parse_macroexp_body(m)
         end
      end
      while true do
         local tok = t
         local nxt = peek(1)
         local word = tok.kind == "name" and tok.tk
         if tok.tk == "end" and tok.kind == "keyword" then
            break
         elseif word and nxt.tk == ":" and nxt.kind == "op" then
            local key = name()
            advance()
            local ft = parse_type()
            add_field(key, ft, false)
            accept_macroexp("macroexps", key)
         elseif word == "userdata" then
            if rt.is_userdata then fail(ps, tok, "duplicated 'userdata' declaration") end
            advance()
            rt.is_userdata = true
         elseif word == "where" then
            advance()
            rt.where_exp = parse_expression()
         elseif (word == "record" or word == "interface" or word == "enum") and nxt.kind == "name" then
            advance()
            local nm = name()
            local def
            if word == "enum" then
               def = parse_enum_body(tok, nm)
            else
               def = parse_record_body(tok, nil, nm)
            end
            def.declname = nm.tk
            add_field(nm, { typename = "typedecl", def = def, y = nm.y, x = nm.x }, false)
         elseif word == "type" and nxt.kind == "name" then
            advance()
            local nm = name()
            expect("=")
            local def = parser_newtype()
            add_field(nm, { typename = "typedecl", def = def, y = nm.y, x = nm.x }, false)
         elseif word == "metamethod" and (nxt.kind == "name" or nxt.tk == "[") then
            advance()
            local key = record_key()
            expect(":")
            local ft = parse_type()
            add_field(key, ft, true)
            accept_macroexp("meta_macroexps", key)
         elseif word then
            fail(ps, t, "syntax error: expected ':' for an attribute", nxt)
         elseif tok.tk == "[" and tok.kind == "op" then
            local key = record_key()
            expect(":")
            add_field(key, parse_type(), false)
         elseif tok.tk == "{" and tok.kind == "op" then
            local at = parse_base_type()
            if at.typename ~= "array" then fail(ps, t, "syntax error, expected an array type", at) end
            if rt.elements then fail(ps, t, "duplicate array declaration", at) end
            rt.elements = at
         else
            missing_end(start or kindtok)
         end
      end
      return close_end(rt, kindtok, start)
   end

   parse_enum_body = function(kindtok, start)
      local et = { typename = "enum", enumset = {}, values = {}, y = kindtok.y, x = kindtok.x }
      while t.kind == "string" do
         local v = lexer.unquote(t.tk)
         if et.enumset[v] then fail(ps, t, "duplicate enum value '" .. v .. "'") end
         et.enumset[v] = true
         et.values[#et.values + 1] = v
         advance()
      end
      if not (t.tk == "end" and t.kind == "keyword") and t.kind ~= "$EOF$" then
         fail(ps, t, "syntax error, expected string")
      end
      return close_end(et, kindtok, start)
   end

   -- newtype ::= record recordbody | interface recordbody | enum enumbody | type | require(s){.Name}
   parser_newtype = function()
      local tok = t
      if tok.kind == "name" and (tok.tk == "record" or tok.tk == "interface") then
         advance()
         return parse_record_body(tok)
      elseif tok.kind == "name" and tok.tk == "enum" then
         advance()
         return parse_enum_body(tok)
      elseif tok.kind == "name" and tok.tk == "require" and peek(1).tk == "(" then
         advance()
         advance()
         if t.kind ~= "string" then fail(ps, t, "syntax error, expected string") end
         local rq = { typename = "require", module = lexer.unquote(t.tk), names = {}, y = tok.y, x = tok.x }
         advance()
         expect(")")
         while accept(".") do rq.names[#rq.names + 1] = name().tk end
         return rq
      end
      return parse_type()
   end

   ---------------------------------------------------------------------------------------------
   -- expressions
   ---------------------------------------------------------------------------------------------

   local function parse_explist()
      local list = { parse_expression() }
      while accept(",") do list[#list + 1] = parse_expression() end
      return list
   end

   -- parlist ::= parname {, parname} [, ... [: type]] | ... [: type]
   local function parse_parlist()
      local args = {}
      local is_va = false
      update_pragmas(ps, t)
      expect("(")
      if not is(")") then
         repeat
            if is("...") then
               local tok = t
               advance()
               local a = { tk = "...", y = tok.y, x = tok.x, is_va = true }
               if accept(":") then a.decltype = parse_type() end
               args[#args + 1] = a
               is_va = true
               break
            end
            local tok = name()
            local a = { tk = tok.tk, y = tok.y, x = tok.x }
            if accept("?") or not ps.arity then a.opt = true end
            if accept(":") then a.decltype = parse_type() end
            args[#args + 1] = a
            check_list_end(")")
         until not accept(",")
      end
      local close = expect(")")
      return args, is_va, close
   end

   -- funcbody ::= [typeargs] ( [parlist] ) [: retlist] block end
   local function parse_function_body(node, opener, start)
      if is("<") then node.typeargs = parse_typeargs() end
      node.args, node.is_va, node.close = parse_parlist()
      if accept(":") then node.rets = parse_retlist(false) end
      ps.vararg_stack[#ps.vararg_stack + 1] = node.is_va
      node.body = parse_block()
      ps.vararg_stack[#ps.vararg_stack] = nil
      return close_end(node, opener, start)
   end

   parse_macroexp_body = function(opener)
      local node = { kind = "macroexp", y = opener.y, x = opener.x }
      if is("<") then node.typeargs = parse_typeargs() end
      node.args, node.is_va = parse_parlist()
      if accept(":") then node.rets = parse_retlist(false) end
      local r = expect("return")
      node.exp = parse_expression()
      node.return_y = r.y
      return close_end(node, opener)
   end

   -- Whether the current token opens a type body where a value goes (`x = record ... end`, Teal's
   -- old form of a type declaration): `record`, `interface` or `enum` ending its line or taking
   -- type arguments.
   old_style_type_body = function()
      if t.kind ~= "name" or not (t.tk == "record" or t.tk == "enum" or t.tk == "interface") then return false end
      local nxt = peek(1)
      return nxt.y > t.y or (nxt.tk == "<" and nxt.kind == "op") or nxt.kind == "$EOF$"
   end

   -- `{ s:upper() }` holds a method call, `{ s: string = v }` a typed field.
   local function is_method_call_ahead()
      local a, b = peek(2), peek(3)
      return a.kind == "name" and (b.kind == "string" or (b.kind == "op" and (b.tk == "(" or b.tk == "{")))
   end

   local function parse_table_literal()
      local open = expect("{")
      local node = { kind = "table_literal", y = open.y, x = open.x }
      while not is("}") do
         local tok = t
         local entry
         if is("[") then
            advance()
            local key = parse_expression()
            expect("]")
            local eq = expect("=")
            entry = { kind = "table_item", key_kind = "index", key = key, value = parse_expression(), y = tok.y, x = tok.x, eq_y = eq.y, eq_x = eq.x }
         elseif tok.kind == "name" and peek(1).kind == "op" and (peek(1).tk == "=" or (peek(1).tk == ":" and not is_method_call_ahead())) then
            local nm = name()
            local decltype
            if accept(":") then decltype = parse_type() end
            local eq = expect("=")
            if old_style_type_body() and t.tk ~= "enum" then
               fail(ps, t, t.tk == "record" and "syntax error: this syntax is no longer valid; declare nested record inside a record"
                  or "syntax error: cannot declare interface inside a table; use a statement")
            end
            entry = { kind = "table_item", key_kind = "name", name = nm.tk, decltype = decltype, value = parse_expression(), y = tok.y, x = tok.x, eq_y = eq.y, eq_x = eq.x }
         else
            entry = { kind = "table_item", key_kind = "implicit", value = parse_expression(), y = tok.y, x = tok.x }
         end
         node[#node + 1] = entry
         if is(",") or is(";") then
            entry.sep = t.tk
            entry.sep_y, entry.sep_x = t.y, t.x
            advance()
         elseif not is("}") then
            fail(ps, t, "syntax error, expected one of: '}', ','")
         end
      end
      local close = expect("}")
      node.end_y, node.end_x = close.y, close.x
      return node
   end

   local function parse_args()
      local tok = t
      if tok.kind == "string" then
         advance()
         return { { kind = "string", tk = tok.tk, y = tok.y, x = tok.x } }, tok, nil
      elseif is("{") then
         return { parse_table_literal() }, tok, nil
      elseif is("(") then
         advance()
         local args = {}
         if not is(")") then
            args = parse_explist()
            check_list_end(")")
         end
         local close = expect(")")
         return args, tok, close
      end
      fail(ps, t, "syntax error, expected arguments")
   end

   local function parse_primary()
      local tok = t
      if tok.kind == "name" then
         advance()
         return { kind = "variable", tk = tok.tk, y = tok.y, x = tok.x }
      elseif is("(") then
         advance()
         local e = parse_expression()
         local close = expect(")")
         return { kind = "paren", e1 = e, y = tok.y, x = tok.x, end_y = close.y, end_x = close.x }
      end
      -- a token that cannot start an expression is a plain syntax error; the text's end is not
      fail(ps, t, t.kind == "$EOF$" and "syntax error, expected an expression" or "syntax error")
   end

   local function parse_suffixed()
      local e = parse_primary()
      while true do
         local tok = t
         if tok.kind == "op" then
            local tk = tok.tk
            if tk == "." then
               advance()
               local nm = name()
               e = { kind = "dot", e1 = e, name = nm.tk, y = e.y, x = e.x, name_y = nm.y, name_x = nm.x }
            elseif tk == "[" then
               advance()
               local k = parse_expression()
               local close = expect("]")
               e = { kind = "index", e1 = e, e2 = k, y = e.y, x = e.x, open_y = tok.y, open_x = tok.x, end_y = close.y, end_x = close.x }
            elseif tk == ":" then
               advance()
               if (t.tk == "function" and t.kind == "keyword") or is("{") then
                  -- `foo: function(): integer = ...`: a declaration's type written where only calls go
                  fail(ps, t, "syntax error, cannot declare a type here (missing 'local' or 'global'?)")
               end
               local nm = name()
               if is("=") then
                  -- `M.x: number = 1`: a declaration's type written where only calls go
                  fail(ps, t, "syntax error, cannot perform an assignment here (missing 'local' or 'global'?)")
               end
               local args, open, close = parse_args()
               e = { kind = "method_call", e1 = e, name = nm.tk, args = args, y = e.y, x = e.x, name_y = nm.y, name_x = nm.x,
                     open_y = open.y, open_x = open.x, close = close }
            elseif tk == "(" and tokens[i - 1].y < tok.y then
               return e -- a line that begins with `(` starts a new statement
            elseif tk == "(" or tk == "{" then
               local args, open, close = parse_args()
               if e.kind == "variable" and e.tk == "require" and #args == 1 and args[1].kind == "string" then
                  ps.required[#ps.required + 1] = lexer.unquote(args[1].tk)
               elseif e.kind == "variable" and e.tk == "pcall" and #args == 2 and args[1].kind == "variable"
                  and args[1].tk == "require" and args[2].kind == "string" then
                  ps.required[#ps.required + 1] = lexer.unquote(args[2].tk)
               end
               e = { kind = "call", e1 = e, args = args, y = e.y, x = e.x, open_y = open.y, open_x = open.x, close = close }
            else
               return e
            end
         elseif tok.kind == "string" then
            local args, open = parse_args()
            if e.kind == "variable" and e.tk == "require" then ps.required[#ps.required + 1] = lexer.unquote(args[1].tk) end
            e = { kind = "call", e1 = e, args = args, y = e.y, x = e.x, open_y = open.y, open_x = open.x }
         else
            return e
         end
      end
   end

   local function parse_simple()
      local tok = t
      local k, tk = tok.kind, tok.tk
      if k == "number" then
         advance()
         return { kind = "number", tk = tk, y = tok.y, x = tok.x }
      elseif k == "string" then
         advance()
         return { kind = "string", tk = tk, y = tok.y, x = tok.x }
      elseif k == "keyword" then
         if tk == "nil" then
            advance(); return { kind = "nil", tk = tk, y = tok.y, x = tok.x }
         elseif tk == "true" or tk == "false" then
            advance(); return { kind = "boolean", tk = tk, y = tok.y, x = tok.x }
         elseif tk == "function" then
            advance()
            local node = { kind = "function", y = tok.y, x = tok.x }
            open_assigns(ps, node)
            parse_function_body(node, tok)
            close_assigns(ps)
            return node
         end
      elseif k == "op" then
         if tk == "..." then
            if not ps.vararg_stack[#ps.vararg_stack] then
               fail(ps, t, "cannot use '...' outside a vararg function")
            end
            advance()
            return { kind = "...", tk = tk, y = tok.y, x = tok.x }
         elseif tk == "{" then
            return parse_table_literal()
         end
      end
      return parse_suffixed()
   end

   local function parse_as(e)
      while t.tk == "as" and t.kind == "name" do
         local tok = t
         advance()
         local ct
         if is("(") then
            advance()
            ct = { typename = "tuple_list", types = parse_typelist(), y = tok.y, x = tok.x }
            if accept("...") then ct.is_va = true end
            expect(")")
         else
            ct = parse_type()
         end
         e = { kind = "cast", e1 = e, casttype = ct, y = e.y, x = e.x, op_y = tok.y, op_x = tok.x }
      end
      return e
   end

   -- e `is` type, with the current token the `is`.
   local function parse_is(e)
      local op = t
      advance()
      return { kind = "is", e1 = e, istype = parse_type(), y = e.y, x = e.x, op_y = op.y, op_x = op.x }
   end

   local function parse_subexpr(limit)
      local e
      local tok = t
      if unop[tok.tk] and tok.kind ~= "string" and tok.kind ~= "name" then
         advance()
         local operand = parse_subexpr(UNARY_PRIORITY)
         if tok.tk == "not" then
            -- `is` binds tighter than `not`: `not x is T` reads `not (x is T)`.
            while t.tk == "is" and t.kind == "name" do operand = parse_is(operand) end
         end
         e = { kind = "unop", op = tok.tk, e1 = operand, y = tok.y, x = tok.x, op_y = tok.y, op_x = tok.x }
      else
         e = parse_as(parse_simple())
      end
      while true do
         local op = t
         local tk = op.tk
         if op.kind == "name" and tk == "is" then
            if IS_PRIORITY <= limit then break end
            e = parse_is(e)
         else
            local prio = (op.kind == "op" or op.kind == "keyword") and binop[tk]
            if not prio or prio[1] <= limit then break end
            advance()
            local e2 = parse_subexpr(prio[2])
            e = { kind = "binop", op = tk, e1 = e, e2 = e2, y = e.y, x = e.x, op_y = op.y, op_x = op.x }
         end
      end
      return e
   end

   parse_expression = function()
      return parse_subexpr(0)
   end

   ---------------------------------------------------------------------------------------------
   -- statements
   ---------------------------------------------------------------------------------------------

   local function parse_attnamelist()
      local vars = {}
      repeat
         local tok = name()
         local v = { tk = tok.tk, y = tok.y, x = tok.x }
         if is("<") then
            advance()
            local a = name()
            if not attributes[a.tk] then fail(ps, t, "unknown variable annotation: " .. a.tk) end
            expect_close_angle()
            v.attribute = a.tk
         end
         vars[#vars + 1] = v
      until not accept(",")
      return vars
   end

   local function parse_variable_declaration(kind, tok, need_type)
      local node = { kind = kind, y = tok.y, x = tok.x }
      node.vars = parse_attnamelist()
      if accept(":") then
         node.decltypes = parse_typelist()
      elseif need_type and not is("=") then
         fail(ps, t, "syntax error, expected ':' or '='")
      end
      if is("=") then
         local eq = t
         advance()
         node.eq_y, node.eq_x = eq.y, eq.x
         -- `local R = record ... end`: the old form of a type declaration
         if #node.vars == 1 and old_style_type_body() then
            local scope = kind == "global_declaration" and "global" or "local"
            fail(ps, t, "syntax error: this syntax is no longer valid; use '" .. scope .. " " .. t.tk .. " " .. node.vars[1].tk .. "'")
         end
         node.exps = parse_explist()
      end
      return node
   end

   -- `local`/`global` followed by record, interface, enum, type, macroexp or function.
   local function parse_declaration(scope, tok)
      local w = t
      local nxt = peek(1)
      if w.tk == "function" and w.kind == "keyword" then
         advance()
         local nm = name()
         local node = { kind = scope .. "_function", name = nm.tk, name_y = nm.y, name_x = nm.x, y = tok.y, x = tok.x, fn_y = w.y, fn_x = w.x }
         return parse_function_body(node, tok, nm)
      end
      if w.kind == "name" and nxt.kind == "name" then
         if w.tk == "record" or w.tk == "interface" or w.tk == "enum" then
            advance()
            local nm = name()
            local def
            if w.tk == "enum" then def = parse_enum_body(w, nm) else def = parse_record_body(w, nil, nm) end
            def.declname = nm.tk
            return { kind = scope .. "_type", var = nm, value = { typename = "typedecl", def = def, y = nm.y, x = nm.x },
                     y = tok.y, x = tok.x, end_y = def.end_y, end_x = def.end_x }
         elseif w.tk == "type" then
            advance()
            local nm = name()
            local node = { kind = scope .. "_type", var = nm, y = tok.y, x = tok.x }
            local typeargs
            if is("<") then typeargs = parse_typeargs() end
            if scope == "global" and not is("=") then
               return node -- a forward declaration
            end
            expect("=")
            local def = parser_newtype()
            if typeargs and def.typeargs then
               fail(ps, t, "cannot declare type arguments twice in type declaration", nm)
            end
            if def.typename == "record" or def.typename == "interface" or def.typename == "enum" then def.declname = nm.tk end
            -- `type R<T> = record ... end` declares the generic record `record R<T> ... end`
            if typeargs and not def.typeargs and (def.typename == "record" or def.typename == "interface") then
               def.typeargs, typeargs = typeargs, nil
            end
            node.value = { typename = "typedecl", def = def, typeargs = typeargs, y = nm.y, x = nm.x }
            return node
         elseif w.tk == "macroexp" and scope == "local" then
            advance()
            local nm = name()
            local m = parse_macroexp_body(w)
            return { kind = "local_macroexp", name = nm.tk, name_y = nm.y, name_x = nm.x, macroexp = m, y = tok.y, x = tok.x }
         end
      end
      return nil
   end

   local function parse_funcname_statement(tok)
      advance()
      local first = name()
      local owner = { kind = "variable", tk = first.tk, y = first.y, x = first.x }
      local node = { kind = "function_statement", y = tok.y, x = tok.x }
      local path = { first.tk }
      local last = first
      while is(".") or is(":") do
         local sep = t.tk
         advance()
         local nm = name()
         path[#path + 1] = nm.tk
         if sep == ":" then
            node.is_method = true
            last = nm
            break
         end
         last = nm
      end
      node.path = path
      node.name_y, node.name_x = first.y, first.x
      node.last_y, node.last_x = last.y, last.x
      if #path == 1 then
         node.name = first.tk
      else
         node.kind = "record_function"
         local e = owner
         for k = 2, #path - 1 do
            e = { kind = "dot", e1 = e, name = path[k], y = owner.y, x = owner.x }
         end
         node.fn_owner = e
         node.name = path[#path]
      end
      return parse_function_body(node, tok, first)
   end

   local function no_assignment_in_condition()
      if is("=") then fail(ps, t, "syntax error, cannot perform an assignment here (did you mean '=='?)") end
   end

   local function parse_if(tok)
      advance()
      local node = { kind = "if", if_blocks = {}, y = tok.y, x = tok.x }
      local cond = parse_expression()
      no_assignment_in_condition()
      local th = expect("then")
      node.if_blocks[1] = { exp = cond, body = parse_block(), y = tok.y, x = tok.x, then_y = th.y, then_x = th.x }
      while true do
         local kw = t
         if accept("elseif") then
            local c = parse_expression()
            no_assignment_in_condition()
            local th2 = expect("then")
            node.if_blocks[#node.if_blocks + 1] = { kw = "elseif", exp = c, body = parse_block(), y = kw.y, x = kw.x, then_y = th2.y, then_x = th2.x }
         elseif accept("else") then
            node.if_blocks[#node.if_blocks + 1] = { kw = "else", body = parse_block(), y = kw.y, x = kw.x }
            break
         else
            break
         end
      end
      return close_end(node, tok)
   end

   -- `do` block `end`, the body of while and for loops.
   local function parse_do_block(node, tok)
      local d = expect("do")
      node.do_y, node.do_x = d.y, d.x
      node.body = parse_block()
      return close_end(node, tok)
   end

   local function parse_for(tok)
      advance()
      local first = name()
      if is("=") then
         advance()
         local node = { kind = "fornum", var = first, y = tok.y, x = tok.x }
         node.from = parse_expression()
         expect(",")
         node.to = parse_expression()
         if accept(",") then node.step = parse_expression() end
         open_assigns(ps, node)
         parse_do_block(node, tok)
         close_assigns(ps)
         return node
      end
      local node = { kind = "forin", vars = { first }, y = tok.y, x = tok.x }
      while accept(",") do node.vars[#node.vars + 1] = name() end
      local intok = expect("in")
      node.in_y, node.in_x = intok.y, intok.x
      node.exps = parse_explist()
      check_list_end("do")
      open_assigns(ps, node)
      parse_do_block(node, tok)
      close_assigns(ps)
      return node
   end

   parse_statement = function()
      local tok = t
      local k, tk = tok.kind, tok.tk
      if k == "keyword" then
         if tk == "local" then
            advance()
            if is("<") then fail(ps, t, "expected a local variable definition") end
            local d = parse_declaration("local", tok)
            if d then return d end
            return parse_variable_declaration("local_declaration", tok, false)
         elseif tk == "if" then
            return parse_if(tok)
         elseif tk == "for" then
            return parse_for(tok)
         elseif tk == "while" then
            advance()
            local node = { kind = "while", y = tok.y, x = tok.x }
            open_assigns(ps, node)
            node.exp = parse_expression()
            parse_do_block(node, tok)
            close_assigns(ps)
            return node
         elseif tk == "repeat" then
            advance()
            local node = { kind = "repeat", y = tok.y, x = tok.x }
            open_assigns(ps, node)
            node.body = parse_block()
            local u = expect("until", " to close 'repeat' at line " .. tok.y)
            node.until_y, node.until_x = u.y, u.x
            node.exp = parse_expression()
            close_assigns(ps)
            return node
         elseif tk == "do" then
            advance()
            local node = { kind = "do", y = tok.y, x = tok.x }
            node.body = parse_block()
            return close_end(node, tok)
         elseif tk == "function" then
            return parse_funcname_statement(tok)
         elseif tk == "return" then
            advance()
            local node = { kind = "return", exps = {}, y = tok.y, x = tok.x }
            if not block_end[t.tk] and not is(";") then node.exps = parse_explist() end
            accept(";")
            if not block_end[t.tk] or t.kind == "string" then
               fail(ps, t, "syntax error, expected 'end' after 'return'")
            end
            return node
         elseif tk == "break" then
            advance()
            return { kind = "break", y = tok.y, x = tok.x }
         elseif tk == "goto" then
            advance()
            local nm = name()
            return { kind = "goto", label = nm.tk, y = tok.y, x = tok.x, label_y = nm.y, label_x = nm.x }
         end
      elseif k == "op" then
         if tk == ";" then
            advance()
            return { kind = "semicolon", y = tok.y, x = tok.x }
         elseif tk == "::" then
            advance()
            local nm = name()
            expect("::")
            return { kind = "label", label = nm.tk, y = tok.y, x = tok.x }
         end
      elseif k == "name" and tk == "global" then
         local nxt = peek(1)
         if nxt.kind == "name" or (nxt.kind == "keyword" and nxt.tk == "function") then
            advance()
            local d = parse_declaration("global", tok)
            if d then return d end
            return parse_variable_declaration("global_declaration", tok, true)
         end
      end
      if k == "name" and peek(1).kind == "name" then
         -- a type declaration written without its scope
         if tk == "record" or tk == "enum" then
            fail(ps, tok, tk .. " needs to be declared with 'local " .. tk .. "' or 'global " .. tk .. "'")
         elseif tk == "type" then
            fail(ps, tok, "types need to be declared with 'local type' or 'global type'")
         end
      end
      -- call or assignment
      local e = parse_suffixed()
      if e.kind == "call" or e.kind == "method_call" then
         return { kind = "call_statement", e1 = e, y = tok.y, x = tok.x }
      end
      if is("=") or is(",") then
         local node = { kind = "assignment", vars = { e }, y = tok.y, x = tok.x }
         while accept(",") do node.vars[#node.vars + 1] = parse_suffixed() end
         for _, v in ipairs(node.vars) do
            if v.kind ~= "variable" and v.kind ~= "dot" and v.kind ~= "index" then
               fail(ps, t, "syntax error, cannot assign to this expression", v)
            end
         end
         local eq = expect("=")
         node.eq_y, node.eq_x = eq.y, eq.x
         node.exps = parse_explist()
         note_assigned(ps, node.vars)
         return node
      end
      -- an expression that is neither a call nor assigned to: the token after it is out of place
      fail(ps, t, "syntax error")
   end

   parse_block = function()
      local block = { kind = "statements", y = t.y, x = t.x }
      local n = 0
      while not (block_end[t.tk] and t.kind ~= "string" and t.kind ~= "name") do
         n = n + 1
         local st = parse_statement()
         block[n] = st
         if st.kind == "return" then break end
      end
      return block
   end

   local function parse_chunk()
      local b = parse_block()
      if t.kind ~= "$EOF$" then
         fail(ps, t, "syntax error, unexpected '" .. t.tk .. "'")
      end
      return b
   end

   return function(token_list, errs, filename, required)
      tokens, i, t = token_list, 1, token_list[1]
      ps = new_parse_state(token_list, errs, filename, required)
      type_nesting = 0
      local ok, ast = pcall(parse_chunk)
      if not ok then
         if ast ~= SYNTAX then
            -- a fault of the parser itself (or input nested too deep for it): reported, never raised
            local at = t or tokens[#tokens]
            local errors = ps.errors
            errors[#errors + 1] = { filename = ps.filename, y = at and at.y or 1, x = at and at.x or 1, msg = types.internal_error_text(ast) }
         end
         ast = { kind = "statements", y = 1, x = 1 }
      end
      tokens, ps, t = nil, nil, nil -- nothing of this parse stays
      return ast
   end
end

-- The parsers not running now. A parse takes one (or makes one when none is idle) and gives it back
-- when it ends.
local idle_parsers = {}

function parser.parse_tokens(tokens, errs, filename, required)
   local run = table.remove(idle_parsers) or new_parser()
   local ast = run(tokens, errs, filename, required)
   idle_parsers[#idle_parsers + 1] = run
   return ast
end

-- Parses a whole text; returns the tree, the syntax errors (sorted by position) and the names of the
-- modules that `require("...")` calls name, in source order.
function parser.parse(input, filename)
   local tokens, errs, hashbang = lexer.lex(input, filename)
   local required = {}
   local ast = parser.parse_tokens(tokens, errs, filename, required)
   ast.hashbang = hashbang
   ast.pragmas = tokens.pragmas
   table.sort(errs, function(a, b) return a.y < b.y or (a.y == b.y and a.x < b.x) end)
   return ast, errs, required
end

return parser
