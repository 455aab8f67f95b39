// the shell hands the script's arguments over in ARGS
print(ARGS.len() + "\n")
foreach (a in ARGS) print(a + "\n")
print(vargc + "\n")
