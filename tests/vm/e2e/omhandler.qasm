# omhandler: the functions a handler made by om.SaxDocumentHandler.createForName
# calls, each DISPLAYing its event (no "skippedentity" nor "setindent").
module omhandler
  modref "<builtin>"
  modref "om.SaxAttributes"
  const string "startDocument"
  const string "endDocument"
  const string "startElement "
  const string " attributes: "
  const string "endElement "
  const string "characters ["
  const string "]"
  const string "processingInstruction "
  type string
  type object "om.SaxAttributes"
  methodref rts_display 1 0 module 0
  methodref getLength 1 1 module 1
  function startdocument
    code
      pushCon 0
      genList 1
      call0 0
      ret
    end
  end
  function enddocument
    code
      pushCon 1
      genList 1
      call0 0
      ret
    end
  end
  function startelement
    npar 2
    local name 0
    local a 1
    code
      popArg 1
      popArg 0
      pushCon 2
      pushLoc 0
      pushCon 3
      pushLoc 1
      call1 1
      genList 4
      call0 0
      ret
    end
  end
  function endelement
    npar 1
    local name 0
    code
      popArg 0
      pushCon 4
      pushLoc 0
      genList 2
      call0 0
      ret
    end
  end
  # characters
  function characters
    npar 1
    local s 0
    code
      popArg 0
      pushCon 5
      pushLoc 0
      pushCon 6
      genList 3
      call0 0
      ret
    end
  end
  # end characters
  function processinginstruction
    npar 2
    local t 0
    local d 0
    code
      popArg 1
      popArg 0
      pushCon 7
      pushLoc 0
      genList 2
      call0 0
      ret
    end
  end
end
