# 200,000 turns of string methods on a 37-character ASCII text.
s = "  the quick brown fox jumps over it  "
n = 0
u = ""
for i in range(1, 200001):
    t = s.strip(" ")
    u = t.upper()
    n = n + len(u) + len(t)
    u = u[4:9]
    n = n + t.find("fox") + 1
print(n, u)
