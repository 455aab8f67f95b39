return "utf8 " + "é".len()
