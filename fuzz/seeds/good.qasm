# Seed for the module reader fuzz target: one of every record kind.
module seed
  buildno "1"
  buildsource "seed.4gl"
  extension util
  modref other
  builddate "2026-01-01"
  attribute json_name x
  const string "hello"
  const null
  const int 42
  const lstring "greeting"
  type integer
  type char 10
  type named "seed.rec" distinct record 0 a 1 b attrs 0
  type reference 2
  type array 0 0
  type dictionary 1
  type interface "m" "(x INTEGER)"
  type function "f" 1 2 params 0 results 1
  type clone 2 attrs 0
  type alias "seed.alias" 2
  global g_count 0 text 0
  modvar m_name 1 flags 2
  methodref helper 1 1 module 0
  methodref m 1 0 iface 6
  fieldref 0 shared
  javafieldref 0 out "Ljava/io/PrintStream;" static
  function main
    local x 0 pair 1 2
    code
      .line 3
      pushInt 1
      popArg 0
    loop:
      .line 4
      pushLoc 0
      jnz loop
      ret
    end
    catch 0 4 3 loop
    catch 0 4 2 0
    text "()"
    types 0 1
    value 7
  end
  function "seed.rec.show"
    npar 1
    local self 3
    code
      ret
    end
  end
end
index main seed 0 0
