-- lexer.lua: Teal source text to a token list; each token {kind, tk, y, x}, 1-based positions.
--
-- Kinds: "name" (identifiers and Teal's contextual words), "keyword" (Lua's reserved words), "op",
-- "number", "string" (tk is the literal as written, quotes included), "$EOF$". Comments are skipped.
-- Scanning works on byte offsets with anchored patterns, so it never walks single characters in Lua
-- code for names, numbers or plain strings; that keeps it well above a megabyte a second.

local lexer = {}

local find, sub, byte, match = string.find, string.sub, string.byte, string.match

local reserved = {}
for w in ("and break do else elseif end false for function goto if in local nil not or repeat return then true until while"):gmatch("%S+") do
   reserved[w] = true
end
lexer.reserved = reserved

-- Operators by length, longest first.
local ops2 = {
   ["=="] = true, ["~="] = true, ["<="] = true, [">="] = true, ["//"] = true, ["::"] = true,
   ["<<"] = true, [">>"] = true, [".."] = true,
}
local ops1 = {}
for c in ("+-*/%^#&~|<>=(){}[];:,.?"):gmatch(".") do ops1[c] = true end
-- The same by bytes, so that an operator is found without making substrings.
local op1_by_byte, op2_by_bytes = {}, {}
for o in pairs(ops1) do op1_by_byte[byte(o)] = o end
for o in pairs(ops2) do op2_by_bytes[byte(o, 1) * 256 + byte(o, 2)] = o end

-- The first byte of most tokens decides alone: 1 starts a name, 2 is a blank, 3 is an operator of
-- one character that starts no longer token.
local NAME_START, BLANK, SHORT_OP = 1, 2, 3
local byte_class = {}
for b = 65, 90 do byte_class[b] = NAME_START end
for b = 97, 122 do byte_class[b] = NAME_START end
byte_class[95] = NAME_START
for _, b in ipairs({ 32, 9, 11, 12 }) do byte_class[b] = BLANK end
for c in ("(){}];,+*%^#&|?"):gmatch(".") do byte_class[byte(c)] = SHORT_OP end

local B_NL, B_CR, B_DASH, B_LBRACK, B_QUOTE, B_DQUOTE, B_BACKSLASH = 10, 13, 45, 91, 39, 34, 92

-- Counts newlines in s[i..j] and returns the count and the offset of the last one.
local function newlines(s, i, j)
   local n, last = 0, nil
   while true do
      local p = find(s, "\n", i, true)
      if not p or p > j then return n, last end
      n, last, i = n + 1, p, p + 1
   end
end

-- Matches a long bracket opening at i ("[", "=" x level, "["); returns the level or nil.
local function long_open(s, i)
   local _, e = find(s, "^%[=*%[", i)
   if e then return e - i - 1, e end
end

-- Where the escape sequence at `p` (a backslash in a quoted string, not before a newline or `z`)
-- ends, or nil when Lua would reject it.
local simple_escape = { a = true, b = true, f = true, n = true, r = true, t = true, v = true, ["\\"] = true, ['"'] = true, ["'"] = true }
local function escape_end(s, p)
   local c = sub(s, p + 1, p + 1)
   if simple_escape[c] then return p + 2 end
   if c == "x" then
      if find(s, "^%x%x", p + 2) then return p + 4 end
      return nil
   end
   local _, de = find(s, "^%d%d?%d?", p + 1)
   if de then
      if tonumber(sub(s, p + 1, de)) > 255 then return nil end
      return de + 1
   end
   if c == "u" then
      local _, ue, hex = find(s, "^{(%x+)}", p + 2)
      if ue and #hex <= 8 and tonumber(hex, 16) < 2 ^ 31 then return ue + 1 end
      return nil
   end
   return nil
end

function lexer.lex(input, filename)
   local tokens, errs = {}, {}
   local pragmas = {} -- `--#pragma name value` comments, in source order
   local nt = 0
   local i, n = 1, #input
   local y, line_start = 1, 1
   local hashbang

   local function add(kind, tk, ty, tx)
      nt = nt + 1
      tokens[nt] = { kind = kind, tk = tk, y = ty, x = tx }
   end
   local function fail(msg, ty, tx)
      errs[#errs + 1] = { filename = filename, y = ty, x = tx, msg = msg }
   end
   -- Skips a long bracket body whose opening ends at e; returns the offset past the closing bracket.
   local function long_body(level, e, what, ty, tx)
      local close = "]" .. string.rep("=", level) .. "]"
      local cs = find(input, close, e + 1, true)
      local stop = cs and (cs + #close - 1) or n
      local nl, last = newlines(input, e + 1, stop)
      if nl > 0 then y, line_start = y + nl, last + 1 end
      if not cs then
         fail("unfinished long " .. what, ty, tx)
         return n + 1
      end
      return stop + 1
   end

   if find(input, "^#!", 1) then
      local e = find(input, "\n", 1, true) or (n + 1)
      hashbang = sub(input, 1, e - 1)
      i = e
   end

   while i <= n do
      local c, c2 = byte(input, i, i + 1)
      local class = byte_class[c]
      if class == NAME_START then
         -- names are most tokens: one match for the word and the blanks after it, the token
         -- table written here
         local w, after = match(input, "^([%w_]+)[ \t\v\f]*()", i)
         nt = nt + 1
         tokens[nt] = { kind = reserved[w] and "keyword" or "name", tk = w, y = y, x = i - line_start + 1 }
         i = after
      elseif class == BLANK then
         i = find(input, "[^ \t\v\f]", i + 1) or (n + 1)
      elseif class == SHORT_OP then
         nt = nt + 1
         tokens[nt] = { kind = "op", tk = op1_by_byte[c], y = y, x = i - line_start + 1 }
         i = i + 1
      elseif c == B_NL then
         y, line_start, i = y + 1, i + 1, i + 1
      elseif c == B_CR then
         i = i + 1
         if byte(input, i) == B_NL then i = i + 1 end
         y, line_start = y + 1, i
      else
         local tx = i - line_start + 1
         if (c >= 48 and c <= 57) or (c == 46 and find(input, "^%.%d", i)) then
            local ns, ne
            local prefix_only -- `0x` or `0x.`: a hex prefix without digits is no number at all
            if find(input, "^0[xX]", i) then
               ns, ne = find(input, "^0[xX]%x*%.?%x*", i)
               if not find(sub(input, ns + 2, ne), "%x") then prefix_only = sub(input, ns, ne) end
               local _, pe = find(input, "^[pP][+-]?%d+", ne + 1)
               if pe then ne = pe end
            else
               ns, ne = find(input, "^%d*%.?%d*", i)
               local _, ee = find(input, "^[eE][+-]?%d+", ne + 1)
               if ee then ne = ee end
            end
            local _, ge = find(input, "^[%w_%.]+", ne + 1)
            if prefix_only then
               fail("invalid token '" .. prefix_only .. "'", y, tx)
               ne = ge or ne
            elseif ge then
               fail("malformed number", y, tx)
               ne = ge
            end
            add("number", sub(input, ns, ne), y, tx)
            i = ne + 1
         elseif c == B_QUOTE or c == B_DQUOTE then
            local q = c == B_QUOTE and "'" or '"'
            local ty = y
            local pat = c == B_QUOTE and "[\\'\n]" or '[\\"\n]'
            local j = i + 1
            local closed, malformed = false, false
            while true do
               local p = find(input, pat, j)
               if not p then break end
               local pc = byte(input, p)
               if pc == B_BACKSLASH then
                  local nc = byte(input, p + 1)
                  if nc == B_NL or nc == B_CR then
                     y, line_start = y + 1, p + 2
                     if nc == B_CR and byte(input, p + 2) == B_NL then line_start = p + 3; j = p + 3 else j = p + 2 end
                  elseif nc == 122 then -- \z skips the whitespace that follows, newlines included
                     local _, ze = find(input, "^%s*", p + 2)
                     local nl, last = newlines(input, p + 2, ze)
                     if nl > 0 then y, line_start = y + nl, last + 1 end
                     j = ze + 1
                  else
                     j = escape_end(input, p)
                     if not j then
                        if not malformed then fail("malformed string", ty, tx) end
                        malformed, j = true, p + 2
                     end
                  end
               elseif pc == B_NL then
                  break
               else
                  j, closed = p + 1, true
                  break
               end
            end
            if not closed then
               local stop = find(input, "\n", i, true) or (n + 1)
               fail("unfinished string", ty, tx)
               add("string", sub(input, i, stop - 1) .. q, ty, tx)
               i = stop
            else
               add("string", sub(input, i, j - 1), ty, tx)
               i = j
            end
         elseif c == B_DASH and c2 == B_DASH then
            local level, le = long_open(input, i + 2)
            if level then
               i = long_body(level, le, "comment", y, tx)
            else
               local stop = find(input, "\n", i, true) or (n + 1)
               local pname, pvalue
               if byte(input, i + 2) == 35 then -- '#'
                  pname, pvalue = match(sub(input, i, stop - 1), "^%-%-#pragma%s+([%w_]+)%s+([%w_]+)%s*$")
               end
               if pname then pragmas[#pragmas + 1] = { name = pname, value = pvalue, y = y, x = tx } end
               i = stop
            end
         elseif c == B_LBRACK and long_open(input, i) then
            local level, le = long_open(input, i)
            local ty = y
            local j = long_body(level, le, "string", ty, tx)
            add("string", sub(input, i, j - 1), ty, tx)
            i = j
         else
            local t2 = op2_by_bytes[c * 256 + (c2 or 0)]
            local t1 = op1_by_byte[c]
            if c == 46 and c2 == 46 and byte(input, i + 2) == 46 then
               add("op", "...", y, tx); i = i + 3
            elseif t2 then
               nt = nt + 1
               tokens[nt] = { kind = "op", tk = t2, y = y, x = tx }
               i = i + 2
            elseif t1 then
               nt = nt + 1
               tokens[nt] = { kind = "op", tk = t1, y = y, x = tx }
               i = i + 1
            else
               fail("invalid token '" .. sub(input, i, i) .. "'", y, tx)
               i = i + 1
            end
         end
      end
   end
   nt = nt + 1
   tokens[nt] = { kind = "$EOF$", tk = "$EOF$", y = y, x = i - line_start + 1 }
   tokens.pragmas = pragmas
   return tokens, errs, hashbang
end

-- The value of a short or long string literal as written in the source.
local escapes = { a = "\a", b = "\b", f = "\f", n = "\n", r = "\r", t = "\t", v = "\v", ["\\"] = "\\", ['"'] = '"', ["'"] = "'", ["\n"] = "\n" }
function lexer.unquote(tk)
   local q = sub(tk, 1, 1)
   if q == "[" then
      local _, e = find(tk, "^%[=*%[")
      local level = e - 2
      local body = sub(tk, e + 1, #tk - level - 2)
      if sub(body, 1, 2) == "\r\n" then body = sub(body, 3)
      elseif sub(body, 1, 1) == "\n" then body = sub(body, 2) end
      return body
   end
   local body = sub(tk, 2, -2)
   if not find(body, "\\", 1, true) then return body end
   return (body:gsub("\\(z%s*)", ""):gsub("\\(%d%d?%d?)", function(d) return string.char(tonumber(d) % 256) end)
      :gsub("\\x(%x%x)", function(h) return string.char(tonumber(h, 16)) end)
      :gsub("\\u{(%x+)}", function(h) return utf8.char(tonumber(h, 16)) end)
      :gsub("\\(.)", function(ch) return escapes[ch] or ch end))
end

return lexer
