# Three passes over the 100,000 rows of items with the stdlib sqlite3 module,
# summing the DECIMAL(10,2) column as decimal.Decimal.
import sqlite3, sys
from decimal import Decimal
con = sqlite3.connect(sys.argv[1])
total = Decimal("0.00")
n = 0
for _ in range(3):
    for id, name, price in con.execute("select id, name, price from items"):
        total += Decimal(str(price))
        n += 1
print(n, total)
