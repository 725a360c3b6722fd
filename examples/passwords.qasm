# passwords: a password hashed with bcrypt under a new salt and checked, and
# the SHA-256 digest of a text (extension security).
#   DEFINE s, h STRING, d security.Digest
#   LET s = security.BCrypt.GenerateSalt(10)   LET h = security.BCrypt.HashPassword("secret", s)
#   DISPLAY "bcrypt hash: ", length(h), " characters"
#   DISPLAY "right password: ", security.BCrypt.CheckPassword("secret", h)
#   DISPLAY "wrong password: ", security.BCrypt.CheckPassword("Secret", h)
#   LET d = security.Digest.CreateDigest("SHA256")   CALL d.AddStringData("hello, world")
#   DISPLAY "SHA-256: ", d.DoHexBinaryDigest()
module passwords
  extension security
  modref "<builtin>"
  modref "security.BCrypt"
  modref "security.Digest"
  const string "secret"
  const string "Secret"
  const string "SHA256"
  const string "hello, world"
  const string "bcrypt hash: "
  const string " characters"
  const string "right password: "
  const string "wrong password: "
  const string "SHA-256: "
  type integer
  type string
  type object security.Digest
  methodref rts_display 1 0 module 0
  methodref GenerateSalt 1 1 module 1
  methodref HashPassword 2 1 module 1
  methodref CheckPassword 2 1 module 1
  methodref CreateDigest 1 1 module 2
  methodref AddStringData 2 0 module 2
  methodref DoHexBinaryDigest 1 1 module 2
  methodref length 1 1 module 0
  function main
    local s 1
    local h 1
    local d 2
    code
      pushLoc 0
      pushInt 10
      call1 1
      assF
      pushLoc 1
      pushCon 0
      pushLoc 0
      call1 2
      assF
      pushCon 4
      pushLoc 1
      call1 7
      pushCon 5
      genList 3
      call0 0
      pushCon 6
      pushCon 0
      pushLoc 1
      call1 3
      genList 2
      call0 0
      pushCon 7
      pushCon 1
      pushLoc 1
      call1 3
      genList 2
      call0 0
      pushLoc 2
      pushCon 2
      call1 4
      assF
      pushLoc 2
      pushCon 3
      call0 5
      pushCon 8
      pushLoc 2
      call1 6
      genList 2
      call0 0
      ret
    end
  end
end
