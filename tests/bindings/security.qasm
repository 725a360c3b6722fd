# security: DEFINE h, k STRING, d security.Digest
#           LET h = security.BCrypt.HashPassword("secret", "$2b$04$abcdefghijklmnopqrstuu")  DISPLAY h
#           DISPLAY security.BCrypt.CheckPassword("secret", h), security.BCrypt.CheckPassword("Secret", h)
#           LET h = security.BCrypt.HashPassword("secret", NULL)    -- a new cost-10 salt
#           DISPLAY security.BCrypt.CheckPassword("secret", h)
#           LET k = security.PBKDF2.GenerateKey("password", "c2FsdA==", "SHA256", 4096, 32)  DISPLAY k
#           DISPLAY security.PBKDF2.CheckKey("password", "c2FsdA==", "SHA256", 4096, k),
#                   security.PBKDF2.CheckKey("passwore", "c2FsdA==", "SHA256", 4096, k)
#           LET d = security.Digest.CreateDigest("sha256")
#           CALL d.AddStringData("The quick brown fox")
#           DISPLAY d.DoHexBinaryDigest()
#           DISPLAY d.DoBase64Digest()                             -- nothing fed since: the empty input
module security
  extension security
  modref "<builtin>"
  modref "security.BCrypt"
  modref "security.PBKDF2"
  modref "security.Digest"
  const string "secret"
  const string "$2b$04$abcdefghijklmnopqrstuu"
  const string "Secret"
  const string " "
  const string "password"
  const string "c2FsdA=="
  const string "SHA256"
  const string "passwore"
  const string "sha256"
  const string "The quick brown fox"
  type integer
  type string
  type object security.Digest
  methodref rts_display 1 0 module 0
  methodref HashPassword 2 1 module 1
  methodref CheckPassword 2 1 module 1
  methodref GenerateKey 5 1 module 2
  methodref CheckKey 5 1 module 2
  methodref CreateDigest 1 1 module 3
  methodref AddStringData 2 0 module 3
  methodref DoHexBinaryDigest 1 1 module 3
  methodref DoBase64Digest 1 1 module 3
  function main
    local h 1
    local k 1
    local d 2
    code
      pushLoc 0
      pushCon 0
      pushCon 1
      call1 1
      assF
      pushLoc 0
      genList 1
      call0 0
      pushCon 0
      pushLoc 0
      call1 2
      pushCon 3
      pushCon 2
      pushLoc 0
      call1 2
      genList 3
      call0 0
      pushLoc 0
      pushCon 0
      pushNull
      call1 1
      assF
      pushCon 0
      pushLoc 0
      call1 2
      genList 1
      call0 0
      pushLoc 1
      pushCon 4
      pushCon 5
      pushCon 6
      pushInt 4096
      pushInt 32
      call1 3
      assF
      pushLoc 1
      genList 1
      call0 0
      pushCon 4
      pushCon 5
      pushCon 6
      pushInt 4096
      pushLoc 1
      call1 4
      pushCon 3
      pushCon 7
      pushCon 5
      pushCon 6
      pushInt 4096
      pushLoc 1
      call1 4
      genList 3
      call0 0
      pushLoc 2
      pushCon 8
      call1 5
      assF
      pushLoc 2
      pushCon 9
      call0 6
      pushLoc 2
      call1 7
      genList 1
      call0 0
      pushLoc 2
      call1 8
      genList 1
      call0 0
      ret
    end
  end
end
