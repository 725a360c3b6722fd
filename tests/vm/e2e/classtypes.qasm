# classtypes: the class names base.Text and base.Dictionary as the types of variables.
#   DEFINE t base.Text                              -- a TEXT
#   DEFINE u base.Text ATTRIBUTES(json_name="note") -- a TEXT with an attribute
#   DEFINE d base.Dictionary                        -- an object of the dictionary class
#   LOCATE t IN MEMORY  LET t = "some text"
#   LOCATE u IN MEMORY  LET u = t
#   DISPLAY t.getLength(), "|", u, "|", d IS NULL
module classtypes
  modref "<builtin>"
  modref "base.Text"
  attribute json_name "note"
  const string "some text"
  const string "|"
  type object base.Text
  type object base.Text attrs 0
  type object base.Dictionary
  methodref rts_display 1 0 module 0
  methodref rts_locateInMemory 1 0 module 0
  methodref getLength 1 1 module 1
  function main
    local t 0
    local u 1
    local d 2
    code
      .line 5
      pushLoc 0
      call0 1
      pushLoc 0
      pushCon 0
      assF
      .line 6
      pushLoc 1
      call0 1
      pushLoc 1
      pushLoc 0
      assF
      .line 7
      pushLoc 0
      call1 2
      pushCon 1
      pushLoc 1
      pushCon 1
      pushLoc 2
      oper Op1IsNull
      genList 5
      call0 0
      ret
    end
  end
end
