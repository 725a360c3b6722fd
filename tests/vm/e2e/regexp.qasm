# regexp: util.Regexp and util.Strings called from a program.
#   DEFINE r util.Regexp, a DYNAMIC ARRAY OF STRING
#   LET r = util.Regexp.compile("(\w+)@(\w+)")
#   DISPLAY r.matches("mail bob@host"), "|", r.getMatch("mail bob@host")
#   DISPLAY r.getMatchIndex("é bob@host")          -- two INTEGERs, positions in characters
#   DISPLAY r.replaceAll("bob@host, al@srv", "${2}:$1")
#   LET a = r.split("x bob@host y")   DISPLAY a[1], "|", a[2]
#   LET a = r.getSubmatch("to al@srv")   DISPLAY a[1], "|", a[2], "|", a[3]
#   DISPLAY util.Strings.urlEncode("a b&é"), "|", util.Strings.base64EncodeFromString("abc")
#   DISPLAY util.Math.rand(10), "|", util.Integer.toHexString(255)
#   LET r = util.Regexp.compile("a(")      -- ends the program with the pattern's error
module regexp
  extension util
  modref "<builtin>"
  modref "util.Regexp"
  modref "util.Strings"
  modref "util.Math"
  modref "util.Integer"
  const string "(\\w+)@(\\w+)"
  const string "mail bob@host"
  const string "|"
  const string "\xC3\xA9 bob@host"
  const string "bob@host, al@srv"
  const string "${2}:$1"
  const string "x bob@host y"
  const string "to al@srv"
  const string "a b&\xC3\xA9"
  const string "abc"
  const string "a("
  type string
  type object util.Regexp
  type array 0 0
  methodref rts_display 1 0 module 0
  methodref compile 1 1 module 1
  methodref matches 2 1 module 1
  methodref getMatch 2 1 module 1
  methodref getMatchIndex 2 2 module 1
  methodref replaceAll 3 1 module 1
  methodref split 2 1 module 1
  methodref getSubmatch 2 1 module 1
  methodref urlEncode 1 1 module 2
  methodref base64EncodeFromString 1 1 module 2
  methodref rand 1 1 module 3
  methodref toHexString 1 1 module 4
  function main
    local r 1
    local a 2
    code
      .line 2
      pushLoc 0
      pushCon 0
      call1 1
      assF
      .line 3
      pushLoc 0
      pushCon 1
      call1 2
      pushCon 2
      pushLoc 0
      pushCon 1
      call1 3
      genList 3
      call0 0
      .line 4
      pushLoc 0
      pushCon 3
      callN 4
      genList 2
      call0 0
      .line 5
      pushLoc 0
      pushCon 4
      pushCon 5
      call1 5
      genList 1
      call0 0
      .line 6
      pushLoc 1
      pushLoc 0
      pushCon 6
      call1 6
      assF
      pushLoc 1
      pushInt 1
      arrSub
      pushCon 2
      pushLoc 1
      pushInt 2
      arrSub
      genList 3
      call0 0
      .line 7
      pushLoc 1
      pushLoc 0
      pushCon 7
      call1 7
      assF
      pushLoc 1
      pushInt 1
      arrSub
      pushCon 2
      pushLoc 1
      pushInt 2
      arrSub
      pushCon 2
      pushLoc 1
      pushInt 3
      arrSub
      genList 5
      call0 0
      .line 8
      pushCon 8
      call1 8
      pushCon 2
      pushCon 9
      call1 9
      genList 3
      call0 0
      .line 9
      pushInt 10
      call1 10
      pushCon 2
      pushInt 255
      call1 11
      genList 3
      call0 0
      .line 10
      pushLoc 0
      pushCon 10
      call1 1
      assF
      ret
    end
  end
end
