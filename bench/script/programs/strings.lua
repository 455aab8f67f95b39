local total = 0
for i = 0, 299999 do
  local s = "item" .. i .. ":" .. (i * 2)
  local f = string.format("%d-%s-%.2f", i, s, i * 0.5)
  total = total + #s + #f
end
print(total)
