local a = {}
for i = 0, 299999 do a[#a + 1] = (i * 31) % 100003 end
local b = table.move(a, 1, 30000, 1, {})
local s = 0
for r = 0, 9 do for i = 1, #a do a[i] = (a[i] + r) % 100003; s = (s + a[i]) % 1000003 end end
table.sort(a)
table.sort(b, function(x, y) return y < x end)
print(s .. " " .. a[1] .. " " .. a[#a] .. " " .. b[1] .. " " .. b[#b])
