# restver: one path in two versions, published by restcalc.qasm.
#   FUNCTION ver1() ATTRIBUTES(wsget, wspath="/ver", wsversion="v1")  RETURN 1
#   FUNCTION ver2() ATTRIBUTES(wsget, wspath="/ver", wsversion="v2")  RETURN 2
module restver
  attribute wsget ""
  attribute wspath "/ver"
  attribute wsversion "v1"
  attribute wsversion "v2"
  type integer
  function ver1
    nret 1
    types 0
    attrs 0 1 2
    code
      pushInt 1
      retAll 1
    end
  end
  function ver2
    nret 1
    types 0
    attrs 0 1 3
    code
      pushInt 2
      retAll 1
    end
  end
end
