# prompt80: on the text terminal a PROMPT text as wide as the window.
#   DEFINE answer INTEGER, k INTEGER
#   WHENEVER ERROR CONTINUE
#   DISPLAY "start" AT 1, 1
#   PROMPT "xxx...x" (80 characters) FOR answer
#   DISPLAY "status ", status AT 3, 1
#   LET k = qbx_getkey()
module prompt80
  modref "<builtin>"
  const string "start"
  const string "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
  const string "status "
  type integer
  global status 0
  methodref rts_displayAt 4 0 module 0
  methodref rts_prompt 6 0 module 0
  methodref qbx_getkey 0 1 module 0
  function main
    local answer 0
    local k 0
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
      pushInt 0
      pushLoc 0
      genList 0
      genList 0
      call0 1
      .line 6
      pushCon 2
      pushGlb 0
      genList 2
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
