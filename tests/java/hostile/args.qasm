# Arguments a parameter cannot take, and values that are no numbers for
# primitive parameters (WHENEVER ANY ERROR CONTINUE throughout):
# - an object argument of another class than its parameter's (a STRING to an
#   Integer, a DECIMAL to a BigDecimal, a StringBuilder to a String) is the
#   bridge's Java error naming both classes, and no call;
# - a text for a char parameter passes its first character as one UTF-16
#   unit; an empty or NULL text, or one whose first character takes two
#   units, is error -1260 and passes the char 0;
# - a text, DECIMAL or DATE for a numeric or boolean parameter is converted
#   as an assignment to a variable of the parameter's type converts it, with
#   that assignment's error, and passes what the assignment leaves; a NULL
#   BOOLEAN is false;
# - field writes take the same conversions and checks.
module args
  modref "<builtin>"
  modref "qbxtest/Hostile"
  modref "java/lang/Character"
  const string "12"
  const string "ok"
  const decimal "12.5"
  const string "A"
  const string "\xc3\xa9"
  const string ""
  const string "\xf0\x9f\x98\x80"
  const string "1"
  const string "-12"
  const string "300"
  const string "70000"
  const string "5000000000"
  const string "1.5"
  const string "2.25"
  const string "abc"
  const decimal "1e10"
  const decimal "-12.7"
  const string " status"
  const null
  type integer
  type string
  type object "java:java/lang/Object"
  type char 1
  type date
  type object "java:qbxtest/Hostile"
  type decimal 10 2
  type boolean
  global status 0
  methodref rts_display 1 0 module 0
  methodref err_get 1 1 module 0
  methodref integer 1 1 module 1 sig "(Ljava/lang/Integer;)Ljava/lang/String;" static java
  methodref big 1 1 module 1 sig "(Ljava/math/BigDecimal;)Ljava/lang/String;" static java
  methodref text 1 1 module 1 sig "(Ljava/lang/String;)Ljava/lang/String;" static java
  methodref builder 0 1 module 1 sig "()Ljava/lang/Object;" static java
  methodref keep 1 1 module 1 sig "(Ljava/lang/Object;)Ljava/lang/Object;" static java
  methodref code 1 1 module 1 sig "(C)Ljava/lang/String;" static java
  methodref toString 1 1 module 2 sig "(C)Ljava/lang/String;" static java
  methodref all 7 1 module 1 sig "(ZBSIJFD)Ljava/lang/String;" static java
  methodref show 1 0
  methodref "<init>" 0 1 module 1 sig "()V" static java
  javafieldref 1 count I
  javafieldref 1 text "Ljava/lang/String;"
  javafieldref 1 anything "Ljava/lang/Object;" static
  function main
    local o 2
    local c 3
    local none 1
    local d 4
    local h 5
    local dec 6
    local flag 7
    code
      pushLoc 6
      pushCon 18
      assF
      pushLoc 4
      call1 11
      assF
      pushLoc 0
      call1 5
      assF
      pushLoc 1
      pushCon 3
      assF
      pushLoc 3
      pushInt 20000
      assF
      # An argument of another class than its parameter's.
      pushCon 0
      call1 2
      call0 10
      pushCon 2
      call1 3
      call0 10
      pushLoc 0
      call1 4
      call0 10
      pushCon 1
      call1 4
      call0 10
      pushLoc 0
      call1 6
      call0 10
      # Texts for a char parameter.
      pushCon 3
      call1 7
      call0 10
      pushLoc 1
      call1 7
      call0 10
      pushCon 4
      call1 7
      call0 10
      pushCon 3
      call1 8
      call0 10
      pushCon 5
      call1 7
      call0 10
      pushCon 6
      call1 7
      call0 10
      pushLoc 2
      call1 7
      call0 10
      # Texts, DECIMALs and a DATE for numeric and boolean parameters.
      pushCon 7
      pushCon 8
      pushCon 9
      pushCon 10
      pushCon 11
      pushCon 12
      pushCon 13
      call1 9
      call0 10
      pushCon 7
      pushCon 8
      pushCon 9
      pushCon 14
      pushCon 11
      pushCon 12
      pushCon 13
      call1 9
      call0 10
      pushCon 7
      pushCon 9
      pushCon 9
      pushCon 10
      pushCon 11
      pushCon 12
      pushCon 13
      call1 9
      call0 10
      pushCon 7
      pushCon 8
      pushCon 10
      pushCon 10
      pushCon 11
      pushCon 12
      pushCon 13
      call1 9
      call0 10
      pushCon 16
      pushCon 16
      pushCon 16
      pushCon 16
      pushCon 16
      pushCon 16
      pushCon 16
      call1 9
      call0 10
      pushCon 7
      pushCon 8
      pushCon 9
      pushCon 15
      pushCon 15
      pushCon 15
      pushCon 15
      call1 9
      call0 10
      pushCon 7
      pushCon 8
      pushCon 9
      pushLoc 3
      pushLoc 3
      pushCon 12
      pushCon 13
      call1 9
      call0 10
      # A NULL BOOLEAN for a boolean parameter is false.
      pushLoc 6
      pushCon 8
      pushCon 9
      pushCon 10
      pushCon 11
      pushCon 12
      pushCon 13
      call1 9
      call0 10
      # Field writes: texts into an int field, a StringBuilder into a String
      # field, a DECIMAL into an Object field and back.
      pushLoc 4
      pushCon 0
      setfield 0
      pushLoc 4
      getfield 0
      call0 10
      pushLoc 4
      pushCon 14
      setfield 0
      pushLoc 4
      getfield 0
      call0 10
      pushLoc 4
      pushLoc 0
      setfield 1
      pushLoc 4
      getfield 1
      call0 10
      pushCon 2
      setstatic 2
      pushLoc 5
      getstatic 2
      assF
      pushLoc 5
      call0 10
      ret
    end
    catch 0 3 0 0
  end
  # DISPLAY the result and STATUS, with the error's text when there is one;
  # then STATUS goes back to 0.
  function show
    npar 1
    local result 1
    local s 0
    code
      popArg 0
      pushLoc 1
      pushGlb 0
      assF
      pushLoc 0
      pushCon 17
      pushLoc 1
      genList 3
      call0 0
      pushLoc 1
      jpz done
      pushLoc 1
      call1 1
      genList 1
      call0 0
    done:
      pushGlb 0
      pushInt 0
      assF
      ret
    end
  end
end
