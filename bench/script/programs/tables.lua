local a = {}
for i = 0, 199999 do a[#a + 1] = i end
local s = 0
for r = 1, 20 do for i = 1, #a do s = (s + a[i]) % 1000003 end end
local t = {}
for i = 0, 99999 do t["k" .. (i % 1000)] = i end
for k, v in pairs(t) do s = (s + v) % 1000003 end
print(s)
