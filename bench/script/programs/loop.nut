var sum = 0
for (var i = 0; i < 10000000; i++) { sum += ((i % 1000) * (i % 1000)) % 7; if (sum > 1000000) sum -= 1000000 }
print(sum + "\n")
