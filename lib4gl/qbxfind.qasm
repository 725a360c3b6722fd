# qbxfind: the find dialog of DISPLAY ARRAY (actions find and findnext). The
# runtime fills `columns` with the number and title of each column, then
# calls qbxfind; it searches with the four values returned, or ends the find
# when none are (the user cancelled). After a search that found nothing it
# calls again with repeat 1.
#   DEFINE columns DYNAMIC ARRAY OF RECORD number INTEGER, title STRING END RECORD
#   FUNCTION qbxfind(text STRING, ignoreCase INTEGER, wrap INTEGER, column INTEGER, repeat INTEGER)
#     DEFINE answer STRING
#     IF repeat THEN
#       PROMPT "Not found. Find: " FOR answer
#     ELSE
#       PROMPT "Find: " FOR answer
#     END IF
#     IF int_flag THEN RETURN END IF
#     IF answer IS NOT NULL THEN LET text = answer END IF
#     RETURN text, ignoreCase, wrap, column
#   END FUNCTION
module qbxfind
  modref "<builtin>"
  const string "Find: "
  const string "Not found. Find: "
  type integer
  type string
  type record 0 number 1 title
  type array 0 2
  global int_flag 0
  modvar columns 3
  methodref rts_prompt 6 0 module 0
  function qbxfind
    npar 5
    nret 4
    local text 1
    local ignoreCase 0
    local wrap 0
    local column 0
    local repeat 0
    local answer 1
    code
      popArg 4
      popArg 3
      popArg 2
      popArg 1
      popArg 0
      .line 4
      pushLoc 4
      jpz first
      .line 5
      pushCon 1
      goto ask
    first:
      .line 7
      pushCon 0
    ask:
      genList 1
      genList 0
      pushInt 0
      pushLoc 5
      genList 0
      genList 0
      call0 0
      .line 9
      pushGlb 0
      jpz answered
      ret
    answered:
      .line 10
      pushLoc 5
      oper Op1IsNull
      jnz keep
      pushLoc 0
      pushLoc 5
      assF
    keep:
      .line 11
      pushLoc 0
      pushLoc 1
      pushLoc 2
      pushLoc 3
      retAll 4
    end
  end
end
