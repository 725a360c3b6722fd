# 1M calls of a function of four integer arguments, the result printed after the loop.
def f(a, b, c, d):
    return a - b + c - d
def main():
    s = 0
    for i in range(1, 1000001):
        s = f(i, s, 3, 2)
    print(s)
main()
