# errorstop: imports the three binding modules and stops on an error:
# com.HttpRequest.Create(NULL) raises -15548 with no WHENEVER in force, so the
# runtime ends the program through exit() and finishes the extensions from
# its exit handler.
#   DEFINE q com.HttpRequest   LET q = com.HttpRequest.Create(NULL)
module errorstop
  extension xml
  extension security
  extension com
  modref "<builtin>"
  modref "com.HttpRequest"
  type integer
  type object com.HttpRequest
  methodref Create 1 1 module 1
  function main
    local q 1
    code
      pushLoc 0
      pushNull
      call1 0
      assF
      ret
    end
  end
end
