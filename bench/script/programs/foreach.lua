local a = {}
for i = 0, 99999 do a[#a + 1] = i end
local t = {}
for i = 0, 999 do t["k" .. i] = i end
local s = 0
for r = 1, 30 do for i, v in ipairs(a) do s = (s + v + i - 1) % 1000003 end end
for r = 1, 3000 do for k, v in pairs(t) do s = (s + v) % 1000003 end end
print(s)
