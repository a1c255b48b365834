name = "web"
count = 3
zones = ["a", "b"]
