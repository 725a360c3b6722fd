# 3M additions of 1.25 into a DECIMAL sum (the C decimal module).
from decimal import Decimal
s = Decimal("0.00")
d = Decimal("1.25")
i = 0
while i < 3000000:
    s = s + d
    i = i + 1
