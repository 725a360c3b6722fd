-- 200,000 turns of string methods on a 37-character ASCII text.
local s = "  the quick brown fox jumps over it  "
local n, u = 0, ""
for i = 1, 200000 do
  local t = s:match("^ *(.-) *$")
  u = t:upper()
  n = n + #u + #t
  u = u:sub(5, 9)
  n = n + (t:find("fox", 1, true) or 0)
end
print(n .. " " .. u)
