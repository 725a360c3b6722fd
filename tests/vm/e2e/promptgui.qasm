# promptgui: PROMPT FOR CHAR against the line-mode front end (extension uilineext).
#   DEFINE answer CHAR(1)
#   WHENEVER ERROR CONTINUE
#   CALL ui_line_start()
#   OPEN WINDOW w AT 1, 1 WITH FORM "two"
#   PROMPT "Continue? " FOR CHAR answer
#   DISPLAY "answer ", answer, " status ", status
module promptgui
  modref "<builtin>"
  const string "w"
  const string "two"
  const string "Continue? "
  const string "answer "
  const string " status "
  type char 1
  type integer
  global status 1
  methodref rts_display 1 0 module 0
  methodref ui_line_start 0 0
  methodref rts_window_openwithform 5 0 module 0
  methodref rts_prompt 6 0 module 0
  function main
    local answer 0
    code
    start:
      .line 4
      call0 1
      .line 5
      pushCon 0
      pushInt 1
      pushInt 1
      pushCon 1
      genList 0
      call0 2
      .line 6
      pushCon 2
      genList 1
      genList 0
      pushInt 1
      pushLoc 0
      genList 0
      genList 0
      call0 3
      .line 7
      pushCon 3
      pushLoc 0
      pushCon 4
      pushGlb 0
      genList 4
      call0 0
      ret
    end
    catch start 2 0 0
  end
end
