# json: DEFINE r RECORD name STRING, qty INTEGER, tags DYNAMIC ARRAY OF STRING END RECORD
#       DEFINE a DYNAMIC ARRAY OF INTEGER
#       CALL util.JSON.parse('{"Name":"pear","qty":3,"tags":["ripe"]}', r)
#       CALL util.JSON.parse('[1,2,3]', a)
#       LET r.qty = r.qty + 1   LET r.tags[2] = "green"   LET a[4] = 40
#       DISPLAY util.JSON.stringify(r)   DISPLAY util.JSON.stringify(a)
#       DEFINE o util.JSONObject
#       LET o = util.JSONObject.parse('{"id":7}')   CALL o.put("item", r)
#       DISPLAY o.toString()   DISPLAY o.getType("item"), o.getLength()
module json
  extension util
  modref "<builtin>"
  modref "util.JSON"
  modref "util.JSONObject"
  const string "{\"Name\":\"pear\",\"qty\":3,\"tags\":[\"ripe\"]}"
  const string "[1,2,3]"
  const string "green"
  const string "{\"id\":7}"
  const string "item"
  type integer
  type string
  type array 0 1
  type record 1 name 0 qty 2 tags
  type array 0 0
  type object util.JSONObject
  methodref rts_display 1 0 module 0
  methodref parse 2 0 module 1
  methodref stringify 1 1 module 1
  methodref parse 1 1 module 2
  methodref put 3 0 module 2
  methodref toString 1 1 module 2
  methodref getType 2 1 module 2
  methodref getLength 1 1 module 2
  function main
    local r 3
    local a 4
    local o 5
    code
      pushCon 0
      pushLoc 0
      call0 1
      pushCon 1
      pushLoc 1
      call0 1
      pushLoc 0
      member 1
      pushLoc 0
      member 1
      pushInt 1
      oper Op2Pl
      assF
      pushLoc 0
      member 2
      pushInt 2
      arrSub
      pushCon 2
      assF
      pushLoc 1
      pushInt 4
      arrSub
      pushInt 40
      assF
      pushLoc 0
      call1 2
      genList 1
      call0 0
      pushLoc 1
      call1 2
      genList 1
      call0 0
      pushLoc 2
      pushCon 3
      call1 3
      assF
      pushLoc 2
      pushCon 4
      pushLoc 0
      call0 4
      pushLoc 2
      call1 5
      genList 1
      call0 0
      pushLoc 2
      pushCon 4
      call1 6
      pushLoc 2
      call1 7
      genList 2
      call0 0
      ret
    end
  end
end
