-- 1M calls of a function of five arguments: an integer, a decimal amount
-- (integer cents, as in decsum), two strings and an integer; the result printed after the loop.
local function mix(a, d, c, v, b) return a - b end
local price = 1234
local code = "AB-1234   "
local name = "blue widget"
local s = 0
local i = 0
while i < 1000000 do
  s = mix(i, price, code, name, s)
  i = i + 1
end
print(s)
