local sum = 0
for i = 0, 9999999 do sum = sum + ((i % 1000) * (i % 1000)) % 7; if sum > 1000000 then sum = sum - 1000000 end end
print(sum)
