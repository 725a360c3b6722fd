# 1M additions of a Decimal variable into a Decimal sum (the C decimal module).
from decimal import Decimal
def main():
    d = Decimal("0.00")
    x = Decimal("1.25")
    for i in range(1, 1000001):
        d = d + x
    print(d)
main()
