m = { a = 1, "b" = [for v in [1, 2]: v * 2] }
c = 1 > 2 ? "x" : "y"
# note
/* block */ n = -1.5e3
