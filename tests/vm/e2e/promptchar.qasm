# promptchar: PROMPT FOR CHAR on the text terminal ends after one character.
#   DEFINE answer CHAR(1), k INTEGER
#   WHENEVER ERROR CONTINUE
#   DISPLAY "start" AT 1, 1
#   PROMPT "Answer: " FOR CHAR answer
#   DISPLAY "got ", answer, " status ", status AT 3, 1
#   LET k = qbx_getkey()
module promptchar
  modref "<builtin>"
  const string "start"
  const string "Answer: "
  const string "got "
  const string " status "
  type char 1
  type integer
  global status 1
  methodref rts_displayAt 4 0 module 0
  methodref rts_prompt 6 0 module 0
  methodref qbx_getkey 0 1 module 0
  function main
    local answer 0
    local k 1
    code
    start:
      .line 4
      pushCon 0
      genList 1
      pushInt 1
      pushInt 1
      genList 0
      call0 0
      .line 5
      pushCon 1
      genList 1
      genList 0
      pushInt 1
      pushLoc 0
      genList 0
      genList 0
      call0 1
      .line 6
      pushCon 2
      pushLoc 0
      pushCon 3
      pushGlb 0
      genList 4
      pushInt 3
      pushInt 1
      genList 0
      call0 0
      .line 7
      call1 2
      popArg 1
      ret
    end
    catch start 2 0 0
  end
end
