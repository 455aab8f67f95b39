print("hello from " + greeting + "\n")
return 42
