-- quarlo/test_net.lua: quarlo.test.net, networked tests: a server and 1 to 16 clients of the game, each
-- in a Lua state of its own, over the simulated network, stepped together one frame per host frame.
-- The primitives return plain results; every argument check and every message is here, raised at
-- the line of the test that called the public function. Peer 0 is the server, 1..n the clients.
local prim, test = ...

local type, tostring, error, ipairs, pairs, setmetatable = type, tostring, error, ipairs, pairs, setmetatable
local format, floor, mathtype = string.format, math.floor, math.type
local yield = coroutine.yield

local FPS = 60              -- frames per second of a simulation
local JOIN_FRAMES = 300     -- how long the joins may take: 5 s of sim time
local MAX_SECONDS = 3600    -- the longest step or soak
local MAX_CLIENTS = 16

-- Raised at the line that called the public function: `depth` counts the calls between that public
-- function and this one (1 when it calls arg_error itself).
local function arg_error(fname, pos, pname, detail, depth)
   error(format("quarlo.test.net.%s: argument %d (%s) %s", fname, pos, pname, detail), (depth or 1) + 2)
end

local function need_table(v, fname, pos, pname)
   if type(v) ~= "table" then
      arg_error(fname, pos, pname, "expected table, got " .. type(v), 2)
   end
end

-- Whole frames for seconds, halves going up.
local function frames_of(seconds, fname, pos)
   if type(seconds) ~= "number" or not (seconds >= 0 and seconds <= MAX_SECONDS) then
      arg_error(fname, pos, "seconds", "expected 0.." .. MAX_SECONDS .. ", got " .. tostring(seconds), 2)
   end
   return floor(seconds * FPS + 0.5)
end

local function need_peer(sim, i, fname)
   if mathtype(i) ~= "integer" or i < 0 or i > sim.n then
      arg_error(fname, 1, "i", "expected a peer 0.." .. sim.n .. " (0 = the server), got " .. tostring(i), 2)
   end
end

local function need_yield(fname)
   if not prim.in_test() then
      error("quarlo.test.net." .. fname .. ": called outside a test function", 3)
   end
end

-- Steps one frame at a time until every client (or client `only`) is a client; called by the public
-- function itself.
local function wait_joins(sim, fname, only)
   for _ = 1, JOIN_FRAMES do
      local all, failure = prim.joined(sim.id, only)
      if all then return end
      if failure ~= nil then
         error("quarlo.test.net." .. fname .. ": " .. failure, 3)
      end
      yield(sim.driver, 1)
   end
   if only ~= nil then
      error(format("quarlo.test.net.%s: client %d did not join within 5 s of sim time", fname, only), 3)
   end
   error("quarlo.test.net." .. fname .. ": not every client joined within 5 s of sim time", 3)
end

local Sim = {}
Sim.__index = Sim

function Sim:step(seconds)
   local frames = frames_of(seconds, "step", 1)
   need_yield("step")
   if frames > 0 then
      yield(self.driver, frames)
   end
end

function Sim:press(i, name, seconds)
   need_peer(self, i, "press")
   local frames
   if seconds ~= nil then frames = frames_of(seconds, "press", 3) end
   local ok, message = prim.press(self.id, i, name, frames)
   if not ok then arg_error("press", 2, "name", message) end
end

function Sim:release(i, name)
   need_peer(self, i, "release")
   local ok, message = prim.release(self.id, i, name)
   if not ok then arg_error("release", 2, "name", message) end
end

function Sim:find(i, label)
   need_peer(self, i, "find")
   local node, message = prim.find(self.id, i, label)
   if node == nil then arg_error("find", 2, "label", message) end
   return node
end

-- The pointer onto the element's centre for one frame, so it hovers, then a one-frame hold of mouse1
-- there: one click, over three frames of the simulation.
function Sim:click(i, label)
   need_peer(self, i, "click")
   need_yield("click")
   local node, message = prim.find(self.id, i, label)
   if node == nil then arg_error("click", 2, "label", message) end
   prim.pointer(self.id, i, node.rect.x + node.rect.w / 2, node.rect.y + node.rect.h / 2)
   yield(self.driver, 1)
   prim.press(self.id, i, "mouse1", 1)
   yield(self.driver, 2)
end

function Sim:state(i)
   need_peer(self, i, "state")
   return prim.state(self.id, i)
end

function Sim:table(i, name)
   need_peer(self, i, "table")
   local copy, message = prim.table(self.id, i, name)
   if copy == nil and message ~= nil then arg_error("table", 2, "name", message) end
   return copy
end

function Sim:stats(i)
   need_peer(self, i, "stats")
   return prim.stats(self.id, i)
end

function Sim:role(i)
   need_peer(self, i, "role")
   return prim.role(self.id, i)
end

function Sim:me(i)
   need_peer(self, i, "me")
   return prim.me(self.id, i)
end

function Sim:link(i, opts)
   need_peer(self, i, "link")
   need_table(opts, "link", 2, "opts")
   local ok, message = prim.link(self.id, i, opts)
   if not ok then arg_error("link", 2, "opts", message) end
end

function Sim:drop(i)
   need_peer(self, i, "drop")
   if i == 0 then arg_error("drop", 1, "i", "the server (0) cannot drop; drop a client") end
   prim.drop(self.id, i)
end

function Sim:rejoin(i)
   need_peer(self, i, "rejoin")
   if i == 0 then arg_error("rejoin", 1, "i", "the server (0) cannot rejoin") end
   need_yield("rejoin")
   prim.rejoin(self.id, i)
   yield(self.driver, 1)
   wait_joins(self, "rejoin", i)
end

-- The soak's generator: xorshift over a 64-bit state from the simulation's seed. A state of 0 would
-- stay 0 and drive nothing, so it starts at 1 instead.
local function generator(seed)
   local state = seed * 2654435761 + 1
   if state == 0 then state = 1 end
   return function(k)
      state = state ~ (state << 13)
      state = state ~ (state >> 7)
      state = state ~ (state << 17)
      return (state >> 33) % k + 1
   end
end

-- Every client holds a random one of `actions` (or nothing) for 0.1 to 0.6 s at a time; the rates are
-- sampled once a second, the rest read at the end.
function Sim:soak(seconds, opts)
   local frames = frames_of(seconds, "soak", 1)
   if opts ~= nil then need_table(opts, "soak", 2, "opts") end
   need_yield("soak")
   local actions = (opts and opts.actions) or {}
   local id, n = self.id, self.n
   local rand = generator(prim.seed(id))
   local hold, down, snap, peak = {}, {}, {}, {}
   for i = 1, n do
      hold[i], down[i], snap[i], peak[i] = 0, 0, 0, 0
   end
   local samples = 0
   for f = 1, frames do
      for i = 1, n do
         if hold[i] <= 0 and #actions > 0 then
            for _, name in ipairs(actions) do prim.release(id, i, name) end
            local pick = rand(#actions + 1)
            if pick <= #actions then prim.press(id, i, actions[pick], nil) end
            hold[i] = 5 + rand(31)
         end
         hold[i] = hold[i] - 1
      end
      yield(self.driver, 1)
      if f % FPS == 0 then
         samples = samples + 1
         for i = 1, n do
            local s = prim.stats(id, i)
            down[i] = down[i] + s.down_bps
            snap[i] = snap[i] + s.snapshot_bps
            if s.down_bps > peak[i] then peak[i] = s.down_bps end
         end
      end
   end
   for i = 1, n do
      for _, name in ipairs(actions) do prim.release(id, i, name) end
   end
   local clients = {}
   local worst = { max_correction = 0, p99_correction = 0, down_bps = 0, input_misses = 0, jumps = 0, max_jump = 0 }
   for i = 1, n do
      local s = prim.stats(id, i)
      local c = {
         down_bps = samples > 0 and down[i] / samples or 0,
         down_bps_peak = peak[i],
         snapshot_bps = samples > 0 and snap[i] / samples or 0,
         max_correction = s.max_correction,
         p99_correction = s.p99_correction,
         corrections = s.corrections,
         input_misses = s.input_misses,
         jumps = s.jumps,
         max_jump = s.max_jump,
         rtt = s.rtt,
      }
      clients[i] = c
      for field in pairs(worst) do
         if c[field] > worst[field] then worst[field] = c[field] end
      end
   end
   return { seconds = seconds, clients = clients, worst = worst }
end

local net = {}

function net.clients(n, opts)
   if mathtype(n) ~= "integer" or n < 1 or n > MAX_CLIENTS then
      arg_error("clients", 1, "n", "expected 1.." .. MAX_CLIENTS .. " clients, got " .. tostring(n))
   end
   if opts ~= nil then need_table(opts, "clients", 2, "opts") end
   need_yield("clients")
   local id, message = prim.create(n, opts or {})
   if id == nil then error(message, 2) end
   local sim = setmetatable({ id = id, n = n, driver = prim.driver(id) }, Sim)
   wait_joins(sim, "clients")
   return sim
end

test.net = net
