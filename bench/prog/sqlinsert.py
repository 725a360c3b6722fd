# 100,000 INSERTs of (INTEGER, VARCHAR(30), DECIMAL(10,2)) in one transaction with
# the stdlib sqlite3 module (the Decimal bound as its text), then the count and
# the largest price read back.
import sqlite3, sys
from decimal import Decimal
con = sqlite3.connect(sys.argv[1])
con.execute("drop table if exists ins")
con.execute("create table ins (id integer, name varchar(30), price decimal(10,2))")
cur = con.cursor()
name = "blue widget"
price = Decimal("0.00")
step = Decimal("0.01")
cur.execute("begin")
for i in range(1, 100001):
    price += step
    cur.execute("insert into ins values (?, ?, ?)", (i, name, str(price)))
con.commit()
n, top = con.execute("select count(*), max(price) from ins").fetchone()
print(n, Decimal(str(top)).quantize(Decimal("0.01")))
