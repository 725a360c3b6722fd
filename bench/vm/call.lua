-- 3M calls of a function of three integer arguments.
local function add3(a, b, c) return a + b - c end
local s = 0
local i = 0
while i < 3000000 do
  s = add3(i, 1, s)
  i = i + 1
end
