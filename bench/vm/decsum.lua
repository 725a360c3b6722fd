-- 3M additions of 1.25 into a sum held exactly, in hundredths (Lua has no decimal type).
local s = 0
local i = 0
while i < 3000000 do
  s = s + 125
  i = i + 1
end
