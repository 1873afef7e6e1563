-- The flood probe: a host that answers "ping", and a client that calls it every 0.2 s and prints the
-- round trip of each reply as "at <unix time> rtt <ms> ms".
local quarlo = require("quarlo")
local net = quarlo.net

local Game = {}
local last, n = 0.0, 0
local sent = {}

function Game.load()
  net.schema("Ping", { n = net.int(0, 1000000) })
  net.rpc("ping", function(_from, p) return p.n end, { schema = "Ping", rate = 50 })
  net.start()
end

function Game.update(_dt)
  if net.role() ~= "client" or net.me() == 0 then return end
  local now = quarlo.time.clock()
  if now - last < 0.2 then return end
  last, n = now, n + 1
  sent[n] = now
  net.call("ping", { n = n }, {
    reply = function(k)
      if type(k) == "number" and sent[k] then
        print(string.format("at %.3f rtt %.1f ms", quarlo.time.unix(), (quarlo.time.clock() - sent[k]) * 1000))
        sent[k] = nil
      end
    end,
  })
end

return Game
