# The natives of the value classes in the virtual machine qbxrun starts: Java
# code that receives a DECIMAL, a DATE and a RECORD calls toString(),
# intValue() and the record's getters, all in libqbxwrapper, which the value
# classes load themselves.
module values
  modref "<builtin>"
  modref "qbxtest/Hostile"
  const decimal "1234.56"
  const decimal "-7.9"
  type decimal 10 2
  type date
  type integer
  type record 2 n 0 amount
  methodref rts_display 1 0 module 0
  methodref values 3 1 module 1 sig "(Lcom/vexmoor/qbx/lang/QbxDecimal;Lcom/vexmoor/qbx/lang/QbxDate;Lcom/vexmoor/qbx/lang/QbxRecord;)Ljava/lang/String;" static java
  function main
    local d 0
    local day 1
    local r 3
    code
      pushLoc 0
      pushCon 0
      assF
      pushLoc 1
      pushInt 20000
      assF
      pushLoc 0
      pushLoc 1
      pushLoc 2
      call1 1
      genList 1
      call0 0
      pushLoc 0
      pushCon 1
      assF
      pushLoc 1
      pushInt -1
      assF
      pushLoc 0
      pushLoc 1
      pushLoc 2
      call1 1
      genList 1
      call0 0
      ret
    end
  end
end
