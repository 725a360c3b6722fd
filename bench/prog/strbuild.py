# 1M turns of building a text: a concatenation, cut or padded to 30 characters,
# whose length without trailing blanks is added up.
def main():
    a = "alpha beta gamma"
    b = " delta epsilon"
    n = 0
    c = ""
    for i in range(1, 1000001):
        s = a + b
        c = s[:30].ljust(30)
        n = n + len(c.rstrip(" "))
    print(n, c)
main()
