# application: what a program learns about itself through base.Application.
#   DISPLAY base.Application.getArgumentCount(), "|", base.Application.getArgument(2), "|",
#           base.Application.getArgument(3), "|", base.Application.getArgument(-1), "|",
#           base.Application.getProgramName(), "|", base.Application.isMobile()
#   DISPLAY base.Application.getResourceEntry("app.greeting"), "|", base.Application.getResourceEntry("app.none"), "|"
#   CALL inner()
# FUNCTION inner()
#   DISPLAY base.Application.getStackTrace()
module application
  modref "<builtin>"
  modref "base.Application"
  const string "|"
  const string "app.greeting"
  const string "app.none"
  type integer
  methodref rts_display 1 0 module 0
  methodref getArgumentCount 0 1 module 1
  methodref getArgument 1 1 module 1
  methodref getProgramName 0 1 module 1
  methodref isMobile 0 1 module 1
  methodref getResourceEntry 1 1 module 1
  methodref getStackTrace 0 1 module 1
  methodref inner 0 0
  function main
    code
      .line 2
      call1 1
      pushCon 0
      pushInt 2
      call1 2
      pushCon 0
      pushInt 3
      call1 2
      pushCon 0
      pushInt -1
      call1 2
      pushCon 0
      call1 3
      pushCon 0
      call1 4
      genList 11
      call0 0
      .line 5
      pushCon 1
      call1 5
      pushCon 0
      pushCon 2
      call1 5
      pushCon 0
      genList 4
      call0 0
      .line 6
      call0 7
      ret
    end
  end
  function inner
    code
      .line 8
      call1 6
      genList 1
      call0 0
      ret
    end
  end
end
