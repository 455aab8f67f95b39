local Point = {}
Point.__index = Point
function Point.new(a, b) return setmetatable({x = a, y = b}, Point) end
function Point:add(o) self.x = (self.x + o.x) % 1000; self.y = (self.y + o.y) % 1000; return self end
function Point:len2() return self.x * self.x + self.y * self.y end
local p, d = Point.new(0, 0), Point.new(1, 2)
local acc = 0
for i = 0, 2999999 do p:add(d); acc = (acc + p:len2()) % 1000 end
print(acc)
