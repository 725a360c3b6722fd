# 3M calls of a function of three integer arguments.
def add3(a, b, c):
    return a + b - c
s = 0
i = 0
while i < 3000000:
    s = add3(i, 1, s)
    i = i + 1
