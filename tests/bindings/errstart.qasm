# errstart: CALL com.WebServiceEngine.Start()
#           (the port comes from QBXAPPSERVER; the program stops on a failed start)
module errstart
  extension com
  modref "<builtin>"
  modref "com.WebServiceEngine"
  type integer
  methodref Start 0 0 module 1
  function main
    code
      call0 0
      ret
    end
  end
end
