# 1M turns of appending one character, measuring the length, restarting at 100.
s = ""
i = 0
while i < 1000000:
    s = s + "x"
    if not (len(s) < 100):
        s = ""
    i = i + 1
