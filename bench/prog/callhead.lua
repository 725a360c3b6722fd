-- callout with the loop's size printed before the loop.
local function f(a, b, c, d) return a - b + c - d end
print(1000000)
local s = 0
for i = 1, 1000000 do s = f(i, s, 3, 2) end
print(s)
