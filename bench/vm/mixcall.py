# 1M calls of a function of five arguments: an integer, a decimal amount,
# two strings and an integer; the result printed after the loop.
from decimal import Decimal
def mix(a, d, c, v, b):
    return a - b
price = Decimal("12.34")
code = "AB-1234   "
name = "blue widget"
s = 0
i = 0
while i < 1000000:
    s = mix(i, price, code, name, s)
    i = i + 1
print(s)
