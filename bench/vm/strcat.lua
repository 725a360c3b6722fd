-- 1M turns of appending one character, measuring the length, restarting at 100.
local s = ""
local i = 0
while i < 1000000 do
  s = s .. "x"
  if not (#s < 100) then s = "" end
  i = i + 1
end
