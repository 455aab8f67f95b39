local function count(n) return coroutine.wrap(function() for i = 0, n - 1 do coroutine.yield(i) end end) end
local s = 0
for v in count(1000000) do s = (s + v) % 1000003 end
local g = count(1000000)
for i = 0, 999999 do s = (s + g()) % 1000003 end
print(s)
