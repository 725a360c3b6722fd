# callout with the loop's size printed before the loop.
def f(a, b, c, d):
    return a - b + c - d
def main():
    print(1000000)
    s = 0
    for i in range(1, 1000001):
        s = f(i, s, 3, 2)
    print(s)
main()
