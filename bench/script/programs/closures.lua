local function make(k) return function(x) return x + k end end
local acc = 0
for i = 0, 1999999 do local f = make(i % 10); acc = (acc + f(i)) % 100000 end
print(acc)
