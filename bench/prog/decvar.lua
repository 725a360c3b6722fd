-- 1M additions of an amount into a sum, in integer cents (Lua has no decimal type).
local d, x = 0, 125
for i = 1, 1000000 do d = d + x end
print(string.format("%d.%02d", d // 100, d % 100))
