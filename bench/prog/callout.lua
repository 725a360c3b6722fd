-- 1M calls of a function of four integer arguments, the result printed after the loop.
local function f(a, b, c, d) return a - b + c - d end
local s = 0
for i = 1, 1000000 do s = f(i, s, 3, 2) end
print(s)
