-- generator.lua: syntax tree to Lua 5.4 source with every type erased.
--
-- Tokens are written at their source positions: with `preserve_newlines` the output moves to a
-- token's source line before writing it, so a run-time error in the generated code names the line of
-- the Teal source; with `preserve_indent` the first token of a line keeps its column. Two tokens that
-- touched in the source touch in the output; any other pair gets one blank. Code with no source
-- position (type tests, expanded macro expressions) is written where the output stands.
--
-- Declarations that are types only (enums, aliases, macro expressions, global forward declarations)
-- produce no code; a record or interface produces the table that holds its functions, with one
-- nested table per nested record.

local generator = {}

local rep, concat, gsub = string.rep, table.concat, string.gsub

function generator.generate(ast, gen_target, opts)
   opts = opts or {}
   local preserve_newlines = opts.preserve_newlines ~= false
   local preserve_indent = opts.preserve_indent ~= false
   local out, n = {}, 0
   local cur_y = 1
   local last_y, last_x = 0, 0 -- where the previous token ended in the source (x: one past its end)
   local at_line_start = true
   local glue_next = false -- the next token follows an opening bracket written without a position
   local nopos = 0 -- above 0 while writing code without source positions
   local depth = 0

   local function put(s)
      n = n + 1
      out[n] = s
   end

   local function emit(s, y, x)
      if nopos > 0 then y = nil end
      if y and preserve_newlines and y > cur_y then
         put(rep("\n", y - cur_y))
         cur_y = y
         if preserve_indent and x and x > 1 then put(rep(" ", x - 1)) end
      elseif not at_line_start and not glue_next and not (y and y == last_y and x == last_x) then
         put(" ")
      end
      put(s)
      at_line_start = false
      glue_next = false
      if y then last_y, last_x = y, x + #s else last_y, last_x = 0, 0 end
   end
   -- A token that may span lines (long strings, strings with escaped newlines).
   local function emit_multiline(s, y, x)
      emit(s, y, x)
      local _, nl = gsub(s, "\n", "")
      if nl > 0 then
         cur_y = cur_y + nl
         last_y, last_x = 0, 0
      end
   end
   local function emit_glued(s) -- punctuation written right after the previous token
      put(s)
      at_line_start = false
      glue_next = false
   end
   local function emit_open(s) -- an opening bracket glued to both neighbours
      put(s)
      at_line_start = false
      glue_next = true
   end
   local function statement_start(y, x)
      if not preserve_newlines then
         if n > 0 then put("\n") end
         if preserve_indent then put(rep("   ", depth)) end
         at_line_start = true
      end
   end

   local gen_exp, gen_block, gen_explist

   -- A node's body and its closing `end`.
   local function gen_body_end(node)
      gen_block(node.body)
      emit("end", node.end_y, node.end_x)
   end
   -- `kw` at (y, x), then the body and `end` (do, while, for).
   local function gen_body(kw, y, x, node)
      emit(kw, y, x)
      gen_body_end(node)
   end

   local function gen_args(args, is_va)
      for i, a in ipairs(args) do
         if i > 1 then emit_glued(",") end
         emit(a.tk, a.y, a.x)
      end
   end

   local function gen_funcbody(node)
      emit_open("(")
      gen_args(node.args)
      if node.close then emit(")", node.close.y, node.close.x) else emit_glued(")") end
      gen_body_end(node)
   end

   -- Code for a record table: `{}` with one entry per nested record or interface.
   local function record_table(def)
      local parts = {}
      for _, fname in ipairs(def.field_order) do
         local f = def.fields[fname]
         if f.typename == "typedecl" and (f.def.typename == "record" or f.def.typename == "interface") then
            parts[#parts + 1] = fname .. " = " .. record_table(f.def)
         end
      end
      if #parts == 0 then return "{}" end
      return "{ " .. concat(parts, ", ") .. " }"
   end

   -- Expands a macro expression: its body with each parameter replaced by the argument's code.
   -- Arguments are written with the substitution of the code around them (`outer`), so a macro
   -- expression used inside another one expands both.
   local function expand_macroexp(m, args, outer)
      local subst = {}
      for i, a in ipairs(m.args) do
         subst[a.tk] = { kind = "paren_subst", e1 = args[i] or { kind = "nil", tk = "nil" }, subst = outer }
      end
      nopos = nopos + 1
      emit("(", nil); glue_next = true
      gen_exp(m.exp, subst)
      emit_glued(")")
      nopos = nopos - 1
   end

   -- A run-time test for `e is T`.
   local function type_test(e, t, subst)
      local tn = t.typename
      while (tn == "nominal" and t.resolved) or tn == "typedecl" do
         t = tn == "nominal" and t.resolved or t.def
         tn = t.typename
      end
      local function with_type(name)
         emit("type", nil); emit_open("("); gen_exp(e, subst); emit_glued(")"); emit("==", nil); emit('"' .. name .. '"', nil)
      end
      if tn == "union" then
         emit("(", nil); glue_next = true
         for i, u in ipairs(t.types) do
            if i > 1 then emit("or", nil) end
            type_test(e, u, subst)
         end
         emit_glued(")")
      elseif tn == "nil" then
         gen_exp(e, subst); emit("==", nil); emit("nil", nil)
      elseif tn == "any" then
         emit("true", nil)
      elseif tn == "integer" then
         emit("math.type", nil); emit_open("("); gen_exp(e, subst); emit_glued(")"); emit("==", nil); emit('"integer"', nil)
      elseif tn == "string" or tn == "number" or tn == "boolean" or tn == "thread" or tn == "userdata" or tn == "function" then
         with_type(tn)
      elseif tn == "enum" then
         with_type("string")
      elseif (tn == "record" or tn == "interface") and t.meta_macroexps and t.meta_macroexps.__is then
         expand_macroexp(t.meta_macroexps.__is, { e }, subst)
      elseif (tn == "record" or tn == "interface") and t.where_exp then
         emit("(", nil); glue_next = true
         nopos = nopos + 1
         gen_exp(t.where_exp, { self = e })
         nopos = nopos - 1
         emit_glued(")")
      elseif (tn == "record" or tn == "interface") and t.is_userdata then
         with_type("userdata")
      else
         with_type("table")
      end
   end

   local exp_gen = {}
   -- Expressions that need no parentheses where a macro expression's argument goes.
   local simple_kinds = { variable = true, paren = true, call = true, method_call = true, dot = true, index = true,
      number = true, string = true, ["nil"] = true, boolean = true, paren_subst = true }

   gen_exp = function(node, subst)
      local k = node.kind
      if k == "variable" then
         local s = subst and subst[node.tk]
         if s then
            nopos = nopos + 1
            gen_exp(s, nil)
            nopos = nopos - 1
         else
            emit(node.tk, node.y, node.x)
         end
      elseif k == "string" then
         emit_multiline(node.tk, node.y, node.x)
      elseif k == "number" or k == "nil" or k == "boolean" or k == "..." then
         emit(node.tk, node.y, node.x)
      elseif k == "paren_subst" then
         local simple = simple_kinds[node.e1.kind]
         if not simple then emit("(", nil); glue_next = true end
         gen_exp(node.e1, node.subst)
         if not simple then emit_glued(")") end
      else
         exp_gen[k](node, subst)
      end
   end

   gen_explist = function(list, subst)
      for i, e in ipairs(list) do
         if i > 1 then emit_glued(",") end
         gen_exp(e, subst)
      end
   end

   exp_gen["binop"] = function(node, subst)
      if node.macroexp then return expand_macroexp(node.macroexp, node.macro_args, subst) end
      gen_exp(node.e1, subst)
      emit(node.op, node.op_y, node.op_x)
      gen_exp(node.e2, subst)
   end
   exp_gen["unop"] = function(node, subst)
      if node.macroexp then return expand_macroexp(node.macroexp, node.macro_args, subst) end
      emit(node.op, node.op_y, node.op_x)
      if node.op == "-" and node.e1.kind == "unop" and node.e1.op == "-" then emit(" ", nil) end
      gen_exp(node.e1, subst)
   end
   exp_gen["paren"] = function(node, subst)
      emit("(", node.y, node.x)
      gen_exp(node.e1, subst)
      emit(")", node.end_y, node.end_x)
   end
   exp_gen["dot"] = function(node, subst)
      gen_exp(node.e1, subst)
      if node.name_y and nopos == 0 then
         emit(".", node.name_y, node.name_x - 1)
         emit(node.name, node.name_y, node.name_x)
      else
         emit_glued(".")
         emit_glued(node.name)
      end
   end
   exp_gen["index"] = function(node, subst)
      gen_exp(node.e1, subst)
      emit("[", node.open_y, node.open_x)
      gen_exp(node.e2, subst)
      emit("]", node.end_y, node.end_x)
   end
   local function gen_call_args(node, subst)
      if node.close then
         emit("(", node.open_y, node.open_x)
         gen_explist(node.args, subst)
         emit(")", node.close.y, node.close.x)
      else
         gen_exp(node.args[1], subst)
      end
   end
   exp_gen["call"] = function(node, subst)
      local m = node.e1.macroexp
      if m and not (subst and subst[node.e1.tk]) then
         expand_macroexp(m, node.args, subst)
         return
      end
      gen_exp(node.e1, subst)
      gen_call_args(node, subst)
   end
   exp_gen["method_call"] = function(node, subst)
      if node.macroexp then
         local args = { node.e1 }
         for _, a in ipairs(node.args) do args[#args + 1] = a end
         expand_macroexp(node.macroexp, args, subst)
         return
      end
      gen_exp(node.e1, subst)
      emit(":", node.name_y, node.name_x - 1)
      emit(node.name, node.name_y, node.name_x)
      gen_call_args(node, subst)
   end
   exp_gen["cast"] = function(node, subst)
      gen_exp(node.e1, subst)
   end
   exp_gen["is"] = function(node, subst)
      emit("(", nil); glue_next = true
      nopos = nopos + 1
      type_test(node.e1, node.istype, subst)
      nopos = nopos - 1
      emit_glued(")")
   end
   exp_gen["function"] = function(node, subst)
      emit("function", node.y, node.x)
      gen_funcbody(node)
   end
   exp_gen["table_literal"] = function(node, subst)
      emit("{", node.y, node.x)
      for _, item in ipairs(node) do
         if item.key_kind == "name" then
            emit(item.name, item.y, item.x)
            emit("=", item.eq_y, item.eq_x)
         elseif item.key_kind == "index" then
            emit("[", item.y, item.x)
            gen_exp(item.key, subst)
            emit_glued("]")
            emit("=", item.eq_y, item.eq_x)
         end
         gen_exp(item.value, subst)
         if item.sep then emit(item.sep, item.sep_y, item.sep_x) end
      end
      emit("}", node.end_y, node.end_x)
   end

   local stat_gen = {}

   local function starts_with_paren(e)
      while e.kind == "call" or e.kind == "method_call" or e.kind == "dot" or e.kind == "index" do e = e.e1 end
      return e.kind == "paren"
   end

   local function gen_names(vars)
      for i, v in ipairs(vars) do
         if i > 1 then emit_glued(",") end
         emit(v.tk, v.y, v.x)
         if v.attribute and v.attribute ~= "total" then emit("<" .. v.attribute .. ">", nil) end
      end
   end

   stat_gen["local_declaration"] = function(node)
      emit("local", node.y, node.x)
      gen_names(node.vars)
      if node.exps then
         emit("=", node.eq_y, node.eq_x)
         gen_explist(node.exps)
      end
   end
   stat_gen["global_declaration"] = function(node)
      if not node.exps then return end
      for i, v in ipairs(node.vars) do
         if i > 1 then emit_glued(",") end
         emit(v.tk, v.y, v.x)
      end
      emit("=", node.eq_y, node.eq_x)
      gen_explist(node.exps)
   end
   local function type_declaration(node, is_local)
      local def = node.value and node.value.def
      if not def or node.no_value then return end
      local value
      if def.typename == "record" or def.typename == "interface" then
         value = record_table(def)
      elseif def.typename == "nominal" and node.alias_value then
         value = node.alias_value -- an alias of a record names the record's table
      else
         return
      end
      if is_local then emit("local", node.y, node.x) end
      emit(node.var.tk, node.var.y, node.var.x)
      emit("=", nil)
      emit(value, nil)
   end
   stat_gen["local_type"] = function(node) type_declaration(node, true) end
   stat_gen["global_type"] = function(node) type_declaration(node, false) end
   stat_gen["local_macroexp"] = function() end
   stat_gen["local_function"] = function(node)
      emit("local", node.y, node.x)
      emit("function", node.fn_y, node.fn_x)
      emit(node.name, node.name_y, node.name_x)
      gen_funcbody(node)
   end
   stat_gen["global_function"] = function(node)
      emit("function", node.fn_y, node.fn_x)
      emit(node.name, node.name_y, node.name_x)
      gen_funcbody(node)
   end
   local function function_statement(node)
      emit("function", node.y, node.x)
      local path = node.path
      local s = path[1]
      for k = 2, #path do
         s = s .. ((k == #path and node.is_method) and ":" or ".") .. path[k]
      end
      emit(s, node.name_y, node.name_x)
      last_y, last_x = node.last_y, node.last_x + #path[#path]
      gen_funcbody(node)
   end
   stat_gen["function_statement"] = function_statement
   stat_gen["record_function"] = function_statement
   stat_gen["assignment"] = function(node)
      if starts_with_paren(node.vars[1]) then emit(";", nil) end
      gen_explist(node.vars)
      emit("=", node.eq_y, node.eq_x)
      gen_explist(node.exps)
   end
   stat_gen["call_statement"] = function(node)
      if starts_with_paren(node.e1) then emit(";", nil) end
      gen_exp(node.e1)
   end
   stat_gen["if"] = function(node)
      for i, b in ipairs(node.if_blocks) do
         emit(b.kw or "if", b.y, b.x)
         if b.exp then
            gen_exp(b.exp)
            emit("then", b.then_y, b.then_x)
         end
         gen_block(b.body)
      end
      emit("end", node.end_y, node.end_x)
   end
   stat_gen["while"] = function(node)
      emit("while", node.y, node.x)
      gen_exp(node.exp)
      gen_body("do", node.do_y, node.do_x, node)
   end
   stat_gen["repeat"] = function(node)
      emit("repeat", node.y, node.x)
      gen_block(node.body)
      emit("until", node.until_y, node.until_x)
      gen_exp(node.exp)
   end
   stat_gen["do"] = function(node) gen_body("do", node.y, node.x, node) end
   stat_gen["fornum"] = function(node)
      emit("for", node.y, node.x)
      emit(node.var.tk, node.var.y, node.var.x)
      emit("=", nil)
      gen_exp(node.from)
      emit_glued(",")
      gen_exp(node.to)
      if node.step then emit_glued(","); gen_exp(node.step) end
      gen_body("do", node.do_y, node.do_x, node)
   end
   stat_gen["forin"] = function(node)
      emit("for", node.y, node.x)
      gen_names(node.vars)
      emit("in", node.in_y, node.in_x)
      gen_explist(node.exps)
      gen_body("do", node.do_y, node.do_x, node)
   end
   stat_gen["return"] = function(node)
      emit("return", node.y, node.x)
      gen_explist(node.exps)
   end
   stat_gen["break"] = function(node) emit("break", node.y, node.x) end
   stat_gen["goto"] = function(node)
      emit("goto", node.y, node.x)
      emit(node.label, node.label_y, node.label_x)
   end
   stat_gen["label"] = function(node) emit("::" .. node.label .. "::", node.y, node.x) end
   stat_gen["semicolon"] = function(node) emit(";", node.y, node.x) end

   gen_block = function(block)
      depth = depth + 1
      for _, st in ipairs(block) do
         statement_start(st.y, st.x)
         stat_gen[st.kind](st)
      end
      depth = depth - 1
   end

   if ast.hashbang and opts.preserve_hashbang then
      put(ast.hashbang)
      at_line_start = false
   end
   depth = -1
   gen_block(ast)
   if n > 0 then put("\n") end
   return concat(out)
end

return generator
