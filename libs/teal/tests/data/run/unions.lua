local function show(v)
   if type(v) == "string" then
      return "string " .. v
   elseif math.type(v) == "integer" then
      return "integer " .. tostring(v)
   elseif type(v) == "number" then
      return "number " .. tostring(v)
   elseif type(v) == "boolean" then
      return "boolean " .. tostring(v)
   else
      return "list " .. table.concat(v, ",")
   end
end
local speeds = { fast = 10, slow = 1 }
local m = "slow"
print(show("a"), show(3), show(2.5), show(false), show({ "x", "y" }), speeds[m])
local maybe = nil
print(maybe == nil, type(maybe) == "string")

local function kind(v)
   if not (type(v) == "number") then
      return "text"
   end
   return "number " .. tostring(v + 1)
end
local box = { v = 2 }
print(kind("a"), kind(1), not (type(box.v) == "string"), not (maybe == nil) and "set" or "unset")
