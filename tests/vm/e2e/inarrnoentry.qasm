# inarrnoentry: INPUT ARRAY on a screen record whose fields are all NOENTRY
# (form "noentry"): the statement ends at once, without a dialog.
#   The program of inarr.qasm over the form "noentry".
module inarrnoentry
  modref "<builtin>"
  modref "base.Array"
  const string "w"
  const string "noentry"
  const string "items"
  const string "go"
  const string "row "
  const string " of "
  const string "end "
  type integer
  type string
  type record 0 id 1 name
  type array 0 2
  type object "ui.Dialog"
  global status 0
  global int_flag 0
  methodref rts_display 1 0 module 0
  methodref ui_line_start 0 0
  methodref rts_window_openwithform 5 0 module 0
  methodref rts_inputArray 6 0 module 0
  methodref rts_dialog_waitOld 1 0 module 0
  methodref arr_curr 0 1 module 0
  methodref arr_count 0 1 module 0
  methodref qbx_set_arr_curr 1 0 module 0
  methodref getLength 1 1 module 1
  function main
    local arr 3
    local id 4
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
      pushLoc 0
      pushInt 1
      arrSub
      member 0
      pushInt 10
      assF
      pushLoc 0
      pushInt 2
      arrSub
      member 0
      pushInt 20
      assF
      pushLoc 0
      pushInt 3
      arrSub
      member 0
      pushInt 30
      assF
      .line 7
      pushLoc 1
      pushLoc 0
      pushInt 1
      pushCon 2
      pushInt 4
      pushInt 11
      pushCon 3
      genList 3
      genList 0
      call0 3
    wait:
      pushLoc 1
      call0 4
      jpe -1 done
      jpe 1 beforeRow
      jpe 2 go
      goto wait
    beforeRow:
      .line 8
      pushCon 4
      call1 5
      pushCon 5
      call1 6
      genList 4
      call0 0
      goto wait
    go:
      .line 9
      pushInt 3
      call0 7
      goto wait
    done:
      .line 11
      pushCon 6
      pushGlb 0
      pushGlb 1
      pushLoc 0
      call1 8
      genList 4
      call0 0
      ret
    end
    catch start 2 0 0
  end
end
