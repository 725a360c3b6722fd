# febind: qbx_bind("onevent") then fe_run(); onevent(n om.DomNode) DISPLAYs "bound: ", n.getTagName()
module febind
  modref "<builtin>"
  modref "om.DomNode"
  const string "onevent"
  const string "bound: "
  type object "om.DomNode"
  methodref rts_display 1 0 module 0
  methodref qbx_bind 1 0 module 0
  methodref fe_run 0 0
  methodref getTagName 1 1 module 1
  function main
    code
      .line 2
      pushCon 0
      call0 1
      .line 3
      call0 2
      ret
    end
  end
  function onevent
    npar 1
    local n 0
    code
      .line 6
      popArg 0
      pushCon 1
      pushLoc 0
      call1 3
      genList 2
      call0 0
      ret
    end
  end
end
