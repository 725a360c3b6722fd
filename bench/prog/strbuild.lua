-- 1M turns of building a text: a concatenation, cut or padded to 30 characters,
-- whose length without trailing blanks is added up.
local a, b = "alpha beta gamma", " delta epsilon"
local n, c = 0, ""
for i = 1, 1000000 do
  local s = a .. b
  c = s:sub(1, 30)
  if #c < 30 then c = c .. string.rep(" ", 30 - #c) end
  n = n + #(c:match("^(.-) *$"))
end
print(n .. " " .. c)
