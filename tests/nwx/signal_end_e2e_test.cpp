// Programs run by qbxrun and ended by signals as an operator ends them: the
// end runs on the program's thread wherever the signal lands (in a heap
// operation, in a SQLite statement, in SLEEP, in the listener's wait), the
// terminate function runs and the program goes on, and the clients of a
// web service learn that an exchange the end cuts is cut (a 503 or a reset,
// never a clean close).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fstream>
#include <iomanip>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nwx_test_util.h"
#include "qbxasm.h"
#include "support.h"

extern char** environ;

namespace {

// loopprog: a program that allocates without pause, with the web engine
// started (argument "web") or without.
//   IF arg_val(1) = "web" THEN
//     CALL com.WebServiceEngine.Start()   DISPLAY "port ", fgl_getenv("QBXAPPSERVER")
//   END IF
//   DISPLAY "started"
//   WHILE TRUE  LET s = s, "x"  IF length(s) > 3000 THEN LET s = "" END IF  END WHILE
const char kLoop[] = R"qasm(module loopprog
  extension com
  modref "<builtin>"
  modref "com.WebServiceEngine"
  const string "web"
  const string "started"
  const string "x"
  const string ""
  const string "QBXAPPSERVER"
  const string "port "
  type integer
  type string
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref length 1 1 module 0
  methodref Start 0 0 module 1
  methodref qbx_getenv 1 1 module 0
  methodref rts_doCat 2 0 module 0
  function main
    local s 1
    code
      pushInt 1
      call1 1
      pushCon 0
      oper Op2Eq
      jpz plain
      call0 3
      pushCon 5
      pushCon 4
      call1 4
      genList 2
      call0 0
    plain:
      pushCon 1
      genList 1
      call0 0
    top:
      pushLoc 0
      pushLoc 0
      pushCon 2
      genList 2
      call0 5
      pushLoc 0
      call1 2
      pushInt 3000
      oper Op2Gt
      jpz top
      pushLoc 0
      pushCon 3
      assF
      goto top
    end
  end
end
)qasm";

// sleepprog: SLEEP ended by SIGTERM, with a terminate function (argument
// "fn") or without.
//   IF arg_val(1) = "fn" THEN OPTIONS ON TERMINATE SIGNAL CALL onterm END IF
//   DISPLAY "started"   SLEEP 600   DISPLAY "woke"
//   FUNCTION onterm()  DISPLAY "terminate function"  END FUNCTION
const char kSleep[] = R"qasm(module sleepterm
  modref "<builtin>"
  const string "fn"
  const string "onterm"
  const string "started"
  const string "woke"
  const string "terminate function"
  type integer
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref rts_optionsSet 1 0 module 0
  methodref rts_sleep 1 0 module 0
  function main
    code
      pushInt 1
      call1 1
      pushCon 0
      oper Op2Eq
      jpz plain
      pushInt 21
      pushCon 1
      genList 2
      call0 2
    plain:
      pushCon 2
      genList 1
      call0 0
      pushInt 600
      call0 3
      pushCon 3
      genList 1
      call0 0
      ret
    end
  end
  function onterm
    code
      pushCon 4
      genList 1
      call0 0
      ret
    end
  end
end
)qasm";

// Programs with a terminate function, each in a wait it cannot leave by
// itself: OPTIONS ON TERMINATE SIGNAL CALL onterm, then
//   webterm:  CALL com.WebServiceEngine.Start()   DISPLAY "port ", fgl_getenv("QBXAPPSERVER")
//             WHILE TRUE  LET req = com.WebServiceEngine.GetHTTPServiceRequest(-1)
//                         DISPLAY "wait ended"  END WHILE
//   pipeterm: (with argument "fn") LET c = base.Channel.create()
//             CALL c.openPipe("sleep 600", "r")  DISPLAY "started"
//             LET s = c.readLine()  DISPLAY "read done"
//   sqlterm:  the long SQLite statement of sqlprog
//   FUNCTION onterm()  DISPLAY "terminate function"  END FUNCTION
const char kWebTerm[] = R"qasm(module webterm
  extension com
  modref "<builtin>"
  modref "com.WebServiceEngine"
  const string "onterm"
  const string "QBXAPPSERVER"
  const string "port "
  const string "wait ended"
  const string "terminate function"
  type integer
  type string
  type object com.HttpServiceRequest
  methodref rts_display 1 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref rts_optionsSet 1 0 module 0
  methodref Start 0 0 module 1
  methodref GetHTTPServiceRequest 1 1 module 1
  function main
    local req 2
    code
      pushInt 21
      pushCon 0
      genList 2
      call0 2
      call0 3
      pushCon 2
      pushCon 1
      call1 1
      genList 2
      call0 0
    again:
      pushLoc 0
      pushInt -1
      call1 4
      assF
      pushCon 3
      genList 1
      call0 0
      goto again
    end
  end
  function onterm
    code
      pushCon 4
      genList 1
      call0 0
      ret
    end
  end
end
)qasm";

const char kPipeTerm[] = R"qasm(module pipeterm
  modref "<builtin>"
  modref "base.Channel"
  const string "onterm"
  const string "sleep 600"
  const string "r"
  const string "started"
  const string "terminate function"
  const string "read done"
  const string "fn"
  type integer
  type string
  type object "base.Channel"
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref rts_optionsSet 1 0 module 0
  methodref create 0 1 module 1
  methodref openPipe 3 0 module 1
  methodref readLine 1 1 module 1
  function main
    local c 2
    local s 1
    code
      pushInt 1
      call1 1
      pushCon 6
      oper Op2Eq
      jpz plain
      pushInt 21
      pushCon 0
      genList 2
      call0 2
    plain:
      pushLoc 0
      call1 3
      assF
      pushLoc 0
      pushCon 1
      pushCon 2
      call0 4
      pushCon 3
      genList 1
      call0 0
      pushLoc 1
      pushLoc 0
      call1 5
      assF
      pushCon 5
      genList 1
      call0 0
      ret
    end
  end
  function onterm
    code
      pushCon 4
      genList 1
      call0 0
      ret
    end
  end
end
)qasm";

const char kSqlTerm[] = R"qasm(module sqlterm
  modref "<builtin>"
  const string "@DB@"
  const string "with recursive n(x) as (select 1 union all select x+1 from n where x<1000000000) select count(*) from n"
  const string "c"
  const string "started"
  const string "onterm"
  const string "terminate function"
  type integer
  type object base.SqlHandle
  type varchar 71
  type char 7
  type array 6 0
  type record 0 sqlcode 2 sqlerrm 3 sqlerrp 4 sqlerrd 3 sqlawarn
  global sqlca 5
  global status 0
  methodref rts_display 1 0 module 0
  methodref rts_sql_database 3 0 module 0
  methodref rts_cursorDeclare 8 0 module 0
  methodref rts_cursorOpen 3 0 module 0
  methodref rts_cursorFetchForeach 2 1 module 0
  methodref rts_sql_intovars 1 1 module 0
  methodref rts_cursorClose 1 0 module 0
  methodref rts_optionsSet 1 0 module 0
  function main
    local c 1
    local i 0
    code
      pushInt 21
      pushCon 4
      genList 2
      call0 7
      pushCon 0
      pushInt 0
      pushInt 0
      call0 1
      pushCon 3
      genList 1
      call0 0
      pushLoc 0
      pushCon 2
      pushInt 0
      pushInt 0
      pushInt 0
      pushCon 1
      pushInt 0
      pushInt 0
      call0 2
      pushLoc 0
      pushInt 0
      pushInt 0
      call0 3
    again:
      pushLoc 1
      genList 1
      call1 5
      pop
      pushLoc 0
      pushInt 1
      call1 4
      jpz done
      pushLoc 1
      genList 1
      call0 0
      goto again
    done:
      pushLoc 0
      call0 6
      ret
    end
  end
  function onterm
    code
      pushCon 5
      genList 1
      call0 0
      ret
    end
  end
end
)qasm";

// sqlprog: a long SQLite statement read through a cursor.
//   DATABASE "<file>"   DISPLAY "started"
//   DECLARE c CURSOR FOR "with recursive n(x) as (...) select count(*) from n"
//   FOREACH c INTO i  DISPLAY i  END FOREACH
const char kSql[] = R"qasm(module sqlprog
  modref "<builtin>"
  const string "@DB@"
  const string "with recursive n(x) as (select 1 union all select x+1 from n where x<1000000000) select count(*) from n"
  const string "c"
  const string "started"
  type integer
  type object base.SqlHandle
  type varchar 71
  type char 7
  type array 6 0
  type record 0 sqlcode 2 sqlerrm 3 sqlerrp 4 sqlerrd 3 sqlawarn
  global sqlca 5
  global status 0
  methodref rts_display 1 0 module 0
  methodref rts_sql_database 3 0 module 0
  methodref rts_cursorDeclare 8 0 module 0
  methodref rts_cursorOpen 3 0 module 0
  methodref rts_cursorFetchForeach 2 1 module 0
  methodref rts_sql_intovars 1 1 module 0
  methodref rts_cursorClose 1 0 module 0
  function main
    local c 1
    local i 0
    code
      pushCon 0
      pushInt 0
      pushInt 0
      call0 1
      pushCon 3
      genList 1
      call0 0
      pushLoc 0
      pushCon 2
      pushInt 0
      pushInt 0
      pushInt 0
      pushCon 1
      pushInt 0
      pushInt 0
      call0 2
      pushLoc 0
      pushInt 0
      pushInt 0
      call0 3
    again:
      pushLoc 1
      genList 1
      call1 5
      pop
      pushLoc 0
      pushInt 1
      call1 4
      jpz done
      pushLoc 1
      genList 1
      call0 0
      goto again
    done:
      pushLoc 0
      call0 6
      ret
    end
  end
end
)qasm";

// webprog: a web service ended while it waits for a request ("wait"),
// while it sleeps with requests waiting ("sleep"), or while it holds an
// answer it has begun to write ("hold").
//   CALL com.WebServiceEngine.Start()   DISPLAY "port ", fgl_getenv("QBXAPPSERVER")
//   CASE arg_val(1)
//   WHEN "sleep"  SLEEP 600
//   WHEN "wait"   LET req = com.WebServiceEngine.GetHTTPServiceRequest(-1)
//   WHEN "hold"   LET req = com.WebServiceEngine.GetHTTPServiceRequest(-1)
//                 LET w = req.beginXmlResponse(200, "")   CALL w.startDocument("", "", -1)
//                 CALL w.startElement("list")
//                 FOR i = 1 TO 20000  CALL w.emptyElement("item")  END FOR
//                 DISPLAY "writing"   SLEEP 600
//   END CASE
//   DISPLAY "not reached"
const char kWeb[] = R"qasm(module webprog
  extension com
  extension xml
  modref "<builtin>"
  modref "com.WebServiceEngine"
  modref "com.HttpServiceRequest"
  modref "xml.StaxWriter"
  const string "QBXAPPSERVER"
  const string "port "
  const string "sleep"
  const string "wait"
  const string "hold"
  const string ""
  const string "list"
  const string "item"
  const string "writing"
  const string "not reached"
  type integer
  type string
  type object com.HttpServiceRequest
  type object xml.StaxWriter
  methodref rts_display 1 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref arg_val 1 1 module 0
  methodref rts_sleep 1 0 module 0
  methodref rts_forInit 4 0 module 0
  methodref Start 0 0 module 1
  methodref GetHTTPServiceRequest 1 1 module 1
  methodref beginXmlResponse 3 1 module 2
  methodref startDocument 4 0 module 3
  methodref startElement 2 0 module 3
  methodref emptyElement 2 0 module 3
  function main
    local mode 1
    local req 2
    local w 3
    local i 0
    code
      call0 5
      pushCon 1
      pushCon 0
      call1 1
      genList 2
      call0 0
      pushLoc 0
      pushInt 1
      call1 2
      assF
      pushLoc 0
      pushCon 2
      oper Op2Eq
      jnz sleeping
      pushLoc 1
      pushInt -1
      call1 6
      assF
      pushLoc 0
      pushCon 4
      oper Op2Eq
      jpz done
      pushLoc 2
      pushLoc 1
      pushInt 200
      pushCon 5
      call1 7
      assF
      pushLoc 2
      pushCon 5
      pushCon 5
      pushInt -1
      call0 8
      pushLoc 2
      pushCon 6
      call0 9
      pushLoc 3
      pushInt 1
      pushInt 1
      pushInt 20000
      call0 4
      jpc written
    more:
      pushLoc 2
      pushCon 7
      call0 10
      pushLoc 3
      pushInt 1
      pushInt 20000
      oper OpForStep
      jnc more
    written:
      pushCon 8
      genList 1
      call0 0
    sleeping:
      pushInt 600
      call0 3
    done:
      pushCon 9
      genList 1
      call0 0
      ret
    end
  end
end
)qasm";

// waitprog: one wait of the program's thread per mode (argument 1), with a
// terminate function ("fn") or DEFER INTERRUPT ("defer") by argument 2, on
// the target of argument 3 (a path, a port, a command, a database):
//   IF arg_val(2) = "fn" THEN OPTIONS ON TERMINATE SIGNAL CALL onterm END IF
//   IF arg_val(2) = "defer" THEN DEFER INTERRUPT END IF
//   LET c = base.Channel.create()   DISPLAY "started"
//   CASE arg_val(1)
//   WHEN "write"  CALL c.openFile(target, "w")  WHILE TRUE CALL c.writeLine(<64 bytes>) END WHILE
//   WHEN "read"   CALL c.openFile(target, "r")  LET s = c.readLine()
//   WHEN "pipe"   CALL c.openPipe(target, "r")  LET s = c.readLine()
//   WHEN "lines"  CALL c.openPipe(target, "r")
//                 WHILE TRUE LET s = c.readLine() IF c.isEof() THEN EXIT WHILE END IF DISPLAY s END WHILE
//   WHEN "server" CALL c.openServerSocket("127.0.0.1", target, "u")  LET s = c.readLine()
//   WHEN "client" CALL c.openClientSocket("127.0.0.1", target, "u", arg_val(4))  LET s = c.readLine()
//   WHEN "run"    RUN target
//   WHEN "lock"   DATABASE target  SET LOCK MODE TO WAIT 60  EXECUTE IMMEDIATE "insert into t values(1)"
//   WHEN "sleep"  SLEEP 600
//   END CASE
//   DISPLAY "went on"
//   FUNCTION onterm()  DISPLAY "terminate function"  RUN fgl_getenv("ONTERM_RUN")  END FUNCTION
const char kWaits[] = R"qasm(module waitprog
  modref "<builtin>"
  modref "base.Channel"
  const string "fn"
  const string "onterm"
  const string "defer"
  const string "started"
  const string "write"
  const string "read"
  const string "pipe"
  const string "server"
  const string "client"
  const string "run"
  const string "lock"
  const string "sleep"
  const string "w"
  const string "r"
  const string "u"
  const string "127.0.0.1"
  const string "went on"
  const string "terminate function"
  const string "insert into t values(1)"
  const string "0123456789012345678901234567890123456789012345678901234567890123"
  const string "lines"
  const string "ONTERM_RUN"
  type integer
  type string
  type object "base.Channel"
  type varchar 71
  type char 7
  type array 6 0
  type record 0 sqlcode 3 sqlerrm 4 sqlerrp 5 sqlerrd 4 sqlawarn
  global sqlca 6
  global status 0
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref rts_optionsSet 1 0 module 0
  methodref rts_deferInterrupt 0 0 module 0
  methodref rts_run 2 0 module 0
  methodref rts_sleep 1 0 module 0
  methodref rts_sql_database 3 0 module 0
  methodref rts_sql_setLockMode 1 0 module 0
  methodref rts_sql_execute 1 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref create 0 1 module 1
  methodref openFile 3 0 module 1
  methodref openPipe 3 0 module 1
  methodref openServerSocket 4 0 module 1
  methodref openClientSocket 5 0 module 1
  methodref readLine 1 1 module 1
  methodref writeLine 2 0 module 1
  methodref isEof 1 1 module 1
  function main
    local c 2
    local mode 1
    local target 1
    local s 1
    code
      pushInt 2
      call1 1
      pushCon 0
      oper Op2Eq
      jpz nofn
      pushInt 21
      pushCon 1
      genList 2
      call0 2
    nofn:
      pushInt 2
      call1 1
      pushCon 2
      oper Op2Eq
      jpz nodefer
      call0 3
    nodefer:
      pushLoc 1
      pushInt 1
      call1 1
      assF
      pushLoc 2
      pushInt 3
      call1 1
      assF
      pushLoc 0
      call1 10
      assF
      pushCon 3
      genList 1
      call0 0
      pushLoc 1
      pushCon 4
      oper Op2Eq
      jpz notwrite
      pushLoc 0
      pushLoc 2
      pushCon 12
      call0 11
    wloop:
      pushLoc 0
      pushCon 19
      call0 16
      goto wloop
    notwrite:
      pushLoc 1
      pushCon 5
      oper Op2Eq
      jpz notread
      pushLoc 0
      pushLoc 2
      pushCon 13
      call0 11
      goto readone
    notread:
      pushLoc 1
      pushCon 6
      oper Op2Eq
      jpz notpipe
      pushLoc 0
      pushLoc 2
      pushCon 13
      call0 12
      goto readone
    notpipe:
      pushLoc 1
      pushCon 20
      oper Op2Eq
      jpz notlines
      pushLoc 0
      pushLoc 2
      pushCon 13
      call0 12
    lloop:
      pushLoc 3
      pushLoc 0
      call1 15
      assF
      pushLoc 0
      call1 17
      jnz done
      pushLoc 3
      genList 1
      call0 0
      goto lloop
    notlines:
      pushLoc 1
      pushCon 7
      oper Op2Eq
      jpz notserver
      pushLoc 0
      pushCon 15
      pushLoc 2
      pushCon 14
      call0 13
      goto readone
    notserver:
      pushLoc 1
      pushCon 8
      oper Op2Eq
      jpz notclient
      pushLoc 0
      pushCon 15
      pushLoc 2
      pushCon 14
      pushInt 4
      call1 1
      call0 14
      goto readone
    notclient:
      pushLoc 1
      pushCon 9
      oper Op2Eq
      jpz notrun
      pushLoc 2
      pushInt -1
      call0 4
      goto done
    notrun:
      pushLoc 1
      pushCon 10
      oper Op2Eq
      jpz notlock
      pushLoc 2
      pushInt 0
      pushInt 0
      call0 6
      pushInt 60
      call0 7
      pushCon 18
      call0 8
      goto done
    notlock:
      pushInt 600
      call0 5
      goto done
    readone:
      pushLoc 3
      pushLoc 0
      call1 15
      assF
    done:
      pushCon 16
      genList 1
      call0 0
      ret
    end
  end
  function onterm
    code
      pushCon 17
      genList 1
      call0 0
      pushCon 21
      call1 9
      pushInt -1
      call0 4
      ret
    end
  end
end
)qasm";

// tlsprog: an HTTPS request whose answer comes slowly, with a terminate
// function ("fn") or DEFER INTERRUPT ("defer") by argument 1.
//   IF arg_val(1) = "fn" THEN OPTIONS ON TERMINATE SIGNAL CALL onterm END IF
//   IF arg_val(1) = "defer" THEN DEFER INTERRUPT END IF
//   LET r = com.HttpRequest.Create(fgl_getenv("TLS_URL"))
//   DISPLAY "started"   CALL r.doRequest()   LET p = r.getResponse()
//   DISPLAY p.getStatusCode()   DISPLAY length(p.getTextResponse())
//   FUNCTION onterm()  DISPLAY "terminate function"  END FUNCTION
const char kTls[] = R"qasm(module tlsprog
  extension com
  modref "<builtin>"
  modref "com.HttpRequest"
  modref "com.HttpResponse"
  const string "TLS_URL"
  const string "started"
  const string "onterm"
  const string "terminate function"
  const string "fn"
  const string "defer"
  type integer
  type string
  type object com.HttpRequest
  type object com.HttpResponse
  methodref rts_display 1 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref rts_optionsSet 1 0 module 0
  methodref length 1 1 module 0
  methodref Create 1 1 module 1
  methodref doRequest 1 0 module 1
  methodref getResponse 1 1 module 1
  methodref getStatusCode 1 1 module 2
  methodref getTextResponse 1 1 module 2
  methodref arg_val 1 1 module 0
  methodref rts_deferInterrupt 0 0 module 0
  function main
    local r 2
    local p 3
    code
      pushInt 1
      call1 9
      pushCon 4
      oper Op2Eq
      jpz nofn
      pushInt 21
      pushCon 2
      genList 2
      call0 2
    nofn:
      pushInt 1
      call1 9
      pushCon 5
      oper Op2Eq
      jpz nodefer
      call0 10
    nodefer:
      pushLoc 0
      pushCon 0
      call1 1
      call1 4
      assF
      pushCon 1
      genList 1
      call0 0
      pushLoc 0
      call0 5
      pushLoc 1
      pushLoc 0
      call1 6
      assF
      pushLoc 1
      call1 7
      genList 1
      call0 0
      pushLoc 1
      call1 8
      call1 3
      genList 1
      call0 0
      ret
    end
  end
  function onterm
    code
      pushCon 3
      genList 1
      call0 0
      ret
    end
  end
end
)qasm";

// A TLS server on 127.0.0.1 that answers one request with a 2000-byte
// body: the head and a first piece, then, once a line can be read from the
// FIFO named by its third argument, the 19 other pieces; it prints its
// port first, and "half" once the first piece is sent.
const char kSlowTlsServer[] = R"py(
import socket, ssl, sys
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
t = ctx.wrap_socket(c, server_side=True)
head = b""
while b"\r\n\r\n" not in head:
    chunk = t.recv(4096)
    if not chunk:
        sys.exit(1)
    head += chunk
t.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2000\r\nConnection: close\r\n\r\n")
t.sendall(b"x" * 100)
print("half", flush=True)
with open(sys.argv[3]) as go:
    go.readline()
for i in range(19):
    t.sendall(b"x" * 100)
t.close()
)py";

const std::string& dir() {
  static const std::string d = qbxtest::tempDir();
  return d;
}

std::string assemble(const std::string& name, std::string text, const std::string& db = "") {
  size_t at = text.find("@DB@");
  if (at != std::string::npos) text.replace(at, 4, db);
  std::string module = dir() + "/" + name + ".42m";
  qbxasm::Bytes b = qbxasm::assemble(text);
  qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  return module;
}

// A qbxrun child whose standard output is read line by line; every wait on
// it is bounded, and a child that does not end is killed (the test fails
// instead of hanging).
class Program {
 public:
  Program(const std::string& module, const std::vector<std::string>& args, bool web = false,
          const std::vector<std::string>& extraEnv = {}) {
    int p[2];
    EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
    err = dir() + "/err." + std::to_string(getpid()) + "." + std::to_string(serial++);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string qbxrun = QBX_TEST_QBXDIR "/bin/qbxrun";
    std::vector<std::string> words = {qbxrun, module};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("QBXAPPSERVER=", 0) != 0) env.push_back(*e);
    if (web) env.push_back("QBXAPPSERVER=0");
    env.push_back("TMPDIR=" + dir());
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    out = p[0];
  }
  ~Program() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(out);
  }

  // Reads until the output holds text; false when the output ended first.
  bool waitFor(const std::string& text) {
    while (seen.find(text) == std::string::npos) {
      if (!qbxtest::waitReadable(out)) return false;
      char buf[4096];
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  // The port a web program printed ("port N").
  int port() {
    if (!waitFor("\n") || seen.rfind("port ", 0) != 0) return -1;
    return std::atoi(seen.c_str() + 5);
  }

  // Waits for the end (the child is killed when it does not come) and
  // reads the rest of the output. The waitpid status, or -1.
  int end(int seconds = 120) {
    int raw = 0;
    bool ended = qbxtest::waitForExit(pid, &raw, seconds);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
    }
    pid = -1;
    char buf[4096];
    for (ssize_t n; (n = read(out, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
    return ended ? raw : -1;
  }

  std::string errors() const { return qbxtest::readFile(err); }

  pid_t pid = -1;
  int out = -1;
  std::string seen, err;
  static inline std::atomic<int> serial{0};
};

// An ended run: status 1 through exit, not a signal's death, a hang or a
// sanitizer's report (whose status is 1 too).
::testing::AssertionResult endedWithOne(int raw, const Program& p) {
  if (raw == -1) return ::testing::AssertionFailure() << "did not end; stderr: " << p.errors();
  if (p.errors().find("Sanitizer") != std::string::npos) return ::testing::AssertionFailure() << p.errors();
  if (!WIFEXITED(raw))
    return ::testing::AssertionFailure() << "died of signal " << WTERMSIG(raw) << "; stderr: " << p.errors();
  if (WEXITSTATUS(raw) != 1)
    return ::testing::AssertionFailure() << "status " << WEXITSTATUS(raw) << "; stderr: " << p.errors();
  return ::testing::AssertionSuccess();
}

int request(int port) {
  int fd = nwxtest::connectLoopback(port);
  const char kGet[] = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  if (fd >= 0) {
    EXPECT_EQ(send(fd, kGet, sizeof kGet - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof kGet - 1));
  }
  return fd;
}

// How a client's exchange ended: its bytes, and whether a reset ended it.
struct Ending {
  std::string bytes;
  bool reset = false;
  bool timedOut = false;
};

Ending readToEnd(int fd) {
  Ending e;
  for (;;) {
    if (!qbxtest::waitReadable(fd)) {
      e.timedOut = true;
      break;
    }
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      e.bytes.append(buf, static_cast<size_t>(n));
      continue;
    }
    e.reset = n < 0 && errno == ECONNRESET;
    break;
  }
  close(fd);
  return e;
}

// A 503 or a reset; never a clean close that leaves the client without a sign.
::testing::AssertionResult toldItWasCut(const Ending& e) {
  if (e.timedOut) return ::testing::AssertionFailure() << "the connection stayed open";
  if (e.reset || e.bytes.rfind("HTTP/1.1 503", 0) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "a clean close after " << e.bytes.size() << " bytes: "
                                       << e.bytes.substr(0, 80);
}

std::mt19937& random() {
  static std::mt19937 r{std::random_device{}()};
  return r;
}

// The signal lands at a moment of the loop chosen at random.
void pause() {
  std::uniform_int_distribution<int> ms(0, 30);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms(random())));
}

// A SIGTERM at any moment of a program that allocates ends it with status 1,
// with the web engine's thread beside it or without; a request waiting in
// the listener gets the end's 503 or a reset.
TEST(SignalEnd, TerminateAtRandomMomentsOfAnAllocatingLoop) {
  std::string module = assemble("loopprog", kLoop);
  for (int round = 0; round < 20; ++round) {
    bool web = round % 2 == 0;
    SCOPED_TRACE(std::string(web ? "web" : "plain") + " round " + std::to_string(round));
    Program p(module, {web ? "web" : "plain"}, web);
    int client = -1;
    if (web) {
      // The program never takes the request: it waits in the listener.
      int port = p.port();
      ASSERT_GT(port, 0) << p.errors();
      client = request(port);
      ASSERT_GE(client, 0);
    }
    ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
    pause();
    kill(p.pid, SIGTERM);
    // Read first: the listener's end closes the answered connection once
    // the client closes its side.
    if (client >= 0) {
      EXPECT_TRUE(toldItWasCut(readToEnd(client)));
    }
    EXPECT_TRUE(endedWithOne(p.end(), p));
  }
}

// A SIGTERM, SIGINT or SIGQUIT (neither deferred) while a long SQLite
// statement runs: the driver stops it and the program ends with status 1,
// without a hang or a double free.
TEST(SignalEnd, LongSqlStatementEndsAtEachSignal) {
  std::string db = dir() + "/empty.db";
  qbxtest::writeFile(db, "");
  std::string module = assemble("sqlprog", kSql, db);
  for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " round " + std::to_string(round));
      Program p(module, {});
      ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
      pause();
      kill(p.pid, sig);
      EXPECT_TRUE(endedWithOne(p.end(), p));
      EXPECT_EQ(p.errors().find("free()"), std::string::npos) << p.errors();
    }
  }
}

// SLEEP ends at SIGTERM: without a terminate function the program ends with
// status 1; with one, the function runs and the program goes on after SLEEP.
TEST(SignalEnd, SleepEndsAtTerminateAndTheFunctionLetsTheProgramGoOn) {
  std::string module = assemble("sleepterm", kSleep);
  for (bool withFunction : {false, true}) {
    SCOPED_TRACE(withFunction ? "function" : "no function");
    Program p(module, {withFunction ? "fn" : "none"});
    ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
    ASSERT_TRUE(qbxtest::waitUntil(
        [&] { return qbxtest::blockedIn(p.pid, {qbxtest::Sys::Nanosleep, qbxtest::Sys::ClockNanosleep}); }));
    kill(p.pid, SIGTERM);
    int raw = p.end();
    if (withFunction) {
      ASSERT_NE(raw, -1) << "SLEEP went on after the signal";
      EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw << p.errors();
      EXPECT_EQ(p.seen, "started\nterminate function\nwoke\n");
    } else {
      EXPECT_TRUE(endedWithOne(raw, p));
      EXPECT_EQ(p.seen, "started\n");
    }
  }
}

// The listener's wait for a request ends at SIGTERM, SIGINT and SIGQUIT:
// status 1.
TEST(SignalEnd, ListenerWaitEndsAtEachSignal) {
  std::string module = assemble("webprog", kWeb);
  for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    Program p(module, {"wait"}, true);
    ASSERT_GT(p.port(), 0) << p.errors();
    ASSERT_TRUE(qbxtest::waitUntil([&] { return qbxtest::blockedIn(p.pid, {qbxtest::Sys::Ppoll}); }));
    kill(p.pid, sig);
    EXPECT_TRUE(endedWithOne(p.end(), p));
    EXPECT_EQ(p.seen.find("not reached"), std::string::npos);
  }
}

// A hang-up ends the process at once with status 1, and every complete
// request still waiting gets a reset (or a 503), never a clean close.
TEST(SignalEnd, HangupResetsTheWaitingRequests) {
  std::string module = assemble("webprog", kWeb);
  Program p(module, {"sleep"}, true);
  int port = p.port();
  ASSERT_GT(port, 0) << p.errors();
  std::vector<int> clients;
  for (int i = 0; i < 6; ++i) clients.push_back(request(port));
  ASSERT_TRUE(qbxtest::waitUntil(
      [&] { return qbxtest::blockedIn(p.pid, {qbxtest::Sys::Nanosleep, qbxtest::Sys::ClockNanosleep}); }));
  kill(p.pid, SIGHUP);
  for (int c : clients) {
    ASSERT_GE(c, 0);
    EXPECT_TRUE(toldItWasCut(readToEnd(c)));
  }
  EXPECT_TRUE(endedWithOne(p.end(), p));
}

// The answer the program was writing when SIGTERM ended the process ends
// with a reset: the part the client got cannot pass for the whole answer.
TEST(SignalEnd, AnswerBeingWrittenEndsWithAReset) {
  std::string module = assemble("webprog", kWeb);
  Program p(module, {"hold"}, true);
  int port = p.port();
  ASSERT_GT(port, 0) << p.errors();
  int client = request(port);
  ASSERT_GE(client, 0);
  ASSERT_TRUE(p.waitFor("writing\n")) << p.errors();
  ASSERT_TRUE(qbxtest::waitUntil(
      [&] { return qbxtest::blockedIn(p.pid, {qbxtest::Sys::Nanosleep, qbxtest::Sys::ClockNanosleep}); }));
  kill(p.pid, SIGTERM);
  Ending e = readToEnd(client);
  EXPECT_TRUE(endedWithOne(p.end(), p));
  EXPECT_TRUE(e.reset) << (e.timedOut ? "the connection stayed open" : "a clean close after ")
                       << e.bytes.size() << " bytes";
}

// Clients on fresh connections send complete requests at random moments
// (a connect, then the request a few milliseconds later) while the serving
// program wsload takes and answers them, and SIGTERM ends it at a random
// moment: each complete request gets its whole answer, a 503 or a reset,
// never a clean close with nothing or with part of an answer. The
// listener's thread and the program's run on cores of their own.
// QBX_SIGTERM_ROUNDS sets the rounds (3 by default).
TEST(SignalEnd, RequestsAroundTerminateAreNeverClosedCleanly) {
  std::string module =
      assemble("wsload", qbxtest::readFile(std::string(QBX_TEST_SOURCE_DIR) + "/bindings/wsload.qasm"));
  const char* many = getenv("QBX_SIGTERM_ROUNDS");
  const int rounds = many && atoi(many) > 0 ? atoi(many) : 3;
  int answered = 0, told = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Program p(module, {}, true);
    int port = p.port();
    ASSERT_GT(port, 0) << p.errors();
    std::atomic<bool> signalled{false};
    std::atomic<int> whole{0}, cut{0};
    std::vector<std::string> faults;
    std::mutex faultsMutex;
    std::vector<std::thread> clients;
    for (int k = 0; k < 6; ++k) {
      unsigned seed = static_cast<unsigned>(random()());
      clients.emplace_back([&, seed] {
        std::mt19937 r{seed};
        const char kGet[] = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (int refusals = 0; refusals < 3;) {
          int fd = nwxtest::connectLoopback(port);
          if (fd < 0) {
            refusals += signalled ? 1 : 0;
            usleep(1000);
            continue;
          }
          usleep(r() % 3000);
          if (send(fd, kGet, sizeof kGet - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kGet - 1)) {
            close(fd);  // not a complete request
            continue;
          }
          Ending e = readToEnd(fd);
          size_t head = e.bytes.find("\r\n\r\n");
          bool complete = e.bytes.rfind("HTTP/1.1 200", 0) == 0 && head != std::string::npos &&
                          e.bytes.substr(head + 4) == "/x";
          if (!e.reset && complete) {
            ++whole;
          } else if (toldItWasCut(e)) {
            ++cut;
          } else {
            std::lock_guard<std::mutex> lock(faultsMutex);
            faults.push_back(toldItWasCut(e).message());
          }
        }
      });
    }
    // The clients are under way once a first answer came back; the
    // SIGTERM then lands at a random moment among their requests.
    EXPECT_TRUE(qbxtest::waitUntil([&] { return whole > 0; })) << p.errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(random()() % 150));
    signalled = true;
    kill(p.pid, SIGTERM);
    int raw = p.end();
    for (std::thread& t : clients) t.join();
    EXPECT_NE(raw, -1) << "did not end; stderr: " << p.errors();
    EXPECT_EQ(p.errors().find("Sanitizer"), std::string::npos) << p.errors();
    EXPECT_TRUE(faults.empty()) << faults.size() << " complete requests, the first: " << faults.front();
    answered += whole;
    told += cut;
  }
  EXPECT_GT(answered, 0);
  (void)told;
}

}  // namespace

// CPU time the process used so far, in clock ticks (utime + stime).
long cpuTicks(pid_t pid) {
  std::string stat = qbxtest::readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; i++) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

// The terminate function runs in the waits a program cannot leave by itself:
// a channel's read goes on after it, and the server's wait for a request ends
// as at a time-out with the listener kept, so the next request is taken.
TEST(SignalEnd, TheTerminateFunctionRunsInTheProgramsWaits) {
  {
    SCOPED_TRACE("channel");
    Program p(assemble("pipeterm", kPipeTerm), {"fn"});
    auto inRead = [&] {
      return qbxtest::blockedIn(p.pid, {qbxtest::Sys::Poll, qbxtest::Sys::Ppoll, qbxtest::Sys::Read});
    };
    ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
    ASSERT_TRUE(qbxtest::waitUntil(inRead));
    kill(p.pid, SIGTERM);
    ASSERT_TRUE(p.waitFor("terminate function\n")) << p.errors();
    ASSERT_TRUE(qbxtest::waitUntil(inRead));
    EXPECT_EQ(p.seen, "started\nterminate function\n") << "the read went on";
  }
  {
    SCOPED_TRACE("server");
    Program p(assemble("webterm", kWebTerm), {}, true);
    int port = p.port();
    ASSERT_GT(port, 0) << p.errors();
    ASSERT_TRUE(qbxtest::waitUntil([&] { return qbxtest::blockedIn(p.pid, {qbxtest::Sys::Ppoll}); }));
    kill(p.pid, SIGTERM);
    ASSERT_TRUE(p.waitFor("terminate function\nwait ended\n")) << p.errors();
    int c = request(port);
    ASSERT_GE(c, 0);
    ASSERT_TRUE(p.waitFor("terminate function\nwait ended\nwait ended\n")) << "the listener did not stay";
    close(c);
  }
}

// A second SIGTERM that comes before the terminate function could run (the
// program in a long SQL statement) ends the program with status 1: the
// statement is stopped and the function does not run.
TEST(SignalEnd, ASecondTerminateBeforeTheFunctionRanEndsTheProgram) {
  std::string db = dir() + "/term.db";
  qbxtest::writeFile(db, "");
  Program p(assemble("sqlterm", kSqlTerm, db), {});
  ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
  // In the statement once it has taken a second of CPU past the start.
  long start = cpuTicks(p.pid);
  ASSERT_GE(start, 0);
  long second = sysconf(_SC_CLK_TCK);
  ASSERT_TRUE(qbxtest::waitUntil([&] { return cpuTicks(p.pid) >= start + second; }));
  kill(p.pid, SIGTERM);
  ASSERT_TRUE(qbxtest::waitUntil([&] { return !qbxtest::signalPending(p.pid, SIGTERM); }));
  kill(p.pid, SIGTERM);
  EXPECT_TRUE(endedWithOne(p.end(), p));
  EXPECT_EQ(p.seen.find("terminate function"), std::string::npos) << p.seen;
}

namespace {

// Blocked in a system call (not running): /proc/PID/syscall names one.
bool blocked(pid_t pid) { return qbxtest::syscallOf(pid) >= 0; }

// Sends sig once the previous signal was delivered (none left pending).
void signalAfterDelivery(pid_t pid, int sig, int previous) {
  if (previous) {
    ASSERT_TRUE(qbxtest::waitUntil([&] { return !qbxtest::signalPending(pid, previous); }));
  }
  kill(pid, sig);
}

// A listening socket on 127.0.0.1 at a port the kernel chose.
struct Listener {
  explicit Listener(int backlog) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
    EXPECT_EQ(listen(fd, backlog), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() {
    for (int c : clients) close(c);
    close(fd);
  }
  // Fills the accept queue: a further client's connect waits in the kernel.
  void fillQueue() {
    for (int i = 0; i < 4; ++i) {
      int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      clients.push_back(c);
    }
  }
  int fd = -1, port = 0;
  std::vector<int> clients;
};

// A port nothing listens on now (the kernel's choice, released).
int freePort() {
  Listener l(1);
  return l.port;
}

// A sqlite3 shell that holds an exclusive lock on db until it is destroyed.
struct LockHolder {
  explicit LockHolder(const std::string& db) {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string path = db;
    char sqlite[] = "sqlite3";
    char* argv[] = {sqlite, path.data(), nullptr};
    EXPECT_EQ(posix_spawnp(&pid, "sqlite3", &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    toShell = in[1];
    fromShell = out[0];
    const char kLock[] = "create table if not exists t(a);\nbegin exclusive;\nselect 'locked';\n";
    EXPECT_EQ(write(toShell, kLock, sizeof kLock - 1), static_cast<ssize_t>(sizeof kLock - 1));
    std::string seen;
    char buf[64];
    while (seen.find("locked") == std::string::npos && qbxtest::waitReadable(fromShell, 30)) {
      ssize_t n = read(fromShell, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
    locked = seen.find("locked") != std::string::npos;
  }
  ~LockHolder() {
    close(toShell);
    close(fromShell);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid_t pid = -1;
  int toShell = -1, fromShell = -1;
  bool locked = false;
};

// What a row of the table sets up before the program starts, kept alive
// until the row ends: the target argument and the descriptors or peers the
// wait needs.
struct Fixture {
  std::vector<std::string> args;
  std::vector<int> fds;
  std::unique_ptr<Listener> listener;
  std::unique_ptr<LockHolder> lock;
  ~Fixture() {
    for (int fd : fds) close(fd);
  }
};

// A path of its own for each row, so that rows can run side by side.
std::string rowPath(const std::string& name) {
  static std::atomic<int> serial{0};
  return dir() + "/" + name + "." + std::to_string(getpid()) + "." + std::to_string(serial++);
}

std::string fifo(const std::string& name) {
  std::string path = rowPath(name);
  unlink(path.c_str());
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
  return path;
}

enum class Wait { WriteFull, FifoOpen, FifoRead, PipeRead, Accept, Connect0, Connect60, SocketRead, Run, Lock, Sleep };

struct WaitRow {
  Wait wait;
  const char* name;
};

const WaitRow kWaitRows[] = {
    {Wait::WriteFull, "writeLine into a FIFO nobody reads"},
    {Wait::FifoOpen, "openFile of a FIFO without a writer"},
    {Wait::FifoRead, "readLine of a silent FIFO"},
    {Wait::PipeRead, "readLine of a silent pipe"},
    {Wait::Accept, "readLine of a server socket without a client"},
    {Wait::Connect0, "openClientSocket to a full queue, time-out 0"},
    {Wait::Connect60, "openClientSocket to a full queue, time-out 60"},
    {Wait::SocketRead, "readLine of a socket whose server never answers"},
    {Wait::Run, "RUN waiting for its command"},
    {Wait::Lock, "a SQL statement waiting for a lock"},
    {Wait::Sleep, "SLEEP"},
};

// The arguments (after mode and option) and the peers of a wait.
void setUp(Wait w, Fixture& f) {
  switch (w) {
    case Wait::WriteFull: {
      std::string path = fifo("full");
      f.fds.push_back(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      f.args = {"write", path};
      break;
    }
    case Wait::FifoOpen:
      f.args = {"read", fifo("nowriter")};
      break;
    case Wait::FifoRead: {
      std::string path = fifo("silent");
      f.fds.push_back(open(path.c_str(), O_RDWR | O_CLOEXEC));
      f.args = {"read", path};
      break;
    }
    case Wait::PipeRead:
      f.args = {"pipe", "exec sleep 30"};
      break;
    case Wait::Accept:
      f.args = {"server", std::to_string(freePort())};
      break;
    case Wait::Connect0:
    case Wait::Connect60:
      f.listener = std::make_unique<Listener>(0);
      f.listener->fillQueue();
      f.args = {"client", std::to_string(f.listener->port), w == Wait::Connect0 ? "0" : "60"};
      break;
    case Wait::SocketRead:
      f.listener = std::make_unique<Listener>(8);
      f.args = {"client", std::to_string(f.listener->port), "10"};
      break;
    case Wait::Run:
      f.args = {"run", "exec sleep 30 >/dev/null"};
      break;
    case Wait::Lock: {
      std::string db = rowPath("locked") + ".db";
      unlink(db.c_str());
      f.lock = std::make_unique<LockHolder>(db);
      EXPECT_TRUE(f.lock->locked);
      f.args = {"lock", db};
      break;
    }
    case Wait::Sleep:
      f.args = {"sleep", ""};
      break;
  }
}

// Starts waitprog in the wait with option opt, returns once it printed
// "started" and is blocked in a system call.
std::unique_ptr<Program> startInWait(Wait w, const std::string& opt, Fixture& f,
                                     const std::vector<std::string>& env = {}) {
  setUp(w, f);
  std::vector<std::string> args = {f.args[0], opt};
  args.insert(args.end(), f.args.begin() + 1, f.args.end());
  static const std::string module = assemble("waitprog", kWaits);
  auto p = std::make_unique<Program>(module, args, false, env);
  EXPECT_TRUE(p->waitFor("started\n")) << p->errors();
  // A pipe's command is started with the interrupt and quit ignored: the
  // wait that matters is the read after it.
  EXPECT_TRUE(qbxtest::waitUntil([&] {
    return w == Wait::PipeRead ? qbxtest::blockedIn(p->pid, {qbxtest::Sys::Read}) : blocked(p->pid);
  }));
  return p;
}

// The last resort's line: the end must come from the wait, not from it.
const char kLastResort[] = "did not begin in time";
// A last resort far past the bound of Program::end's wait stays out of the
// table's way.
const std::vector<std::string> kNoLastResort = {"QBXSIGNALENDTIMEOUT=600"};

// Each wait of the program's thread ends at SIGTERM, and at SIGINT and
// SIGQUIT that are not deferred: status 1, the program's next line not run.
// The three signals of a row run side by side, each on its own program and
// peers.
TEST(SignalWaits, EachWaitEndsAtEachSignal) {
  for (const WaitRow& row : kWaitRows) {
    std::vector<std::thread> runs;
    for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
      runs.emplace_back([&row, sig] {
        SCOPED_TRACE(std::string(row.name) + ", " + strsignal(sig));
        Fixture f;
        auto p = startInWait(row.wait, "plain", f, kNoLastResort);
        kill(p->pid, sig);
        EXPECT_TRUE(endedWithOne(p->end(), *p));
        EXPECT_EQ(p->seen, "started\n");
        EXPECT_EQ(p->errors().find(kLastResort), std::string::npos) << p->errors();
      });
    }
    for (std::thread& run : runs) run.join();
  }
}

// With a terminate function each wait runs it at SIGTERM and goes on: the
// program is back in its wait and has not passed it.
TEST(SignalWaits, EachWaitRunsTheTerminateFunctionAndGoesOn) {
  for (const WaitRow& row : kWaitRows) {
    // SLEEP ends for it (SignalEnd); a lock wait is inside SQLite, which the
    // function must not enter: it runs when the statement returns.
    if (row.wait == Wait::Sleep || row.wait == Wait::Lock) continue;
    SCOPED_TRACE(row.name);
    Fixture f;
    auto p = startInWait(row.wait, "fn", f, kNoLastResort);
    kill(p->pid, SIGTERM);
    ASSERT_TRUE(p->waitFor("terminate function\n")) << p->errors();
    EXPECT_TRUE(qbxtest::waitUntil([&] { return blocked(p->pid); }));
    EXPECT_EQ(p->seen, "started\nterminate function\n") << "the wait did not go on";
  }
}

// Ctrl-C twice, and SIGQUIT then SIGINT, end a program in a read: status 1.
TEST(SignalWaits, RepeatedInterruptsEndAProgramInARead) {
  for (auto pair : {std::pair{SIGINT, SIGINT}, std::pair{SIGQUIT, SIGINT}}) {
    SCOPED_TRACE(std::string(strsignal(pair.first)) + " then " + strsignal(pair.second));
    Fixture f;
    auto p = startInWait(Wait::FifoRead, "plain", f, kNoLastResort);
    kill(p->pid, pair.first);
    signalAfterDelivery(p->pid, pair.second, pair.first);
    EXPECT_TRUE(endedWithOne(p->end(), *p));
  }
}

// Sends SIGINT to a process again and again, through a pidfd so that no
// signal reaches another process once it is reaped, until destroyed.
class Interrupter {
 public:
  explicit Interrupter(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {
    EXPECT_GE(fd_, 0);
    thread_ = std::thread([this, pid] {
      // Each SIGINT once the one before was delivered, so that every one
      // lands on its own.
      while (!done_ && syscall(SYS_pidfd_send_signal, fd_, SIGINT, nullptr, 0) == 0)
        qbxtest::waitUntil([&] { return done_ || !qbxtest::signalPending(pid, SIGINT); }, 10);
    });
  }
  ~Interrupter() {
    done_ = true;
    thread_.join();
    close(fd_);
  }

 private:
  int fd_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// RUN stops waiting at an end: the program ends with status 1 while its
// command goes on.
TEST(SignalWaits, RunEndsAndItsCommandGoesOn) {
  std::string pidFile = dir() + "/run.pid";
  unlink(pidFile.c_str());
  Program p(assemble("waitprog", kWaits), {"run", "plain", "echo $$ > " + pidFile + "; exec sleep 30 >/dev/null"},
            false, kNoLastResort);
  ASSERT_TRUE(qbxtest::waitForFile(pidFile, [](const std::string& t) { return t.find('\n') != std::string::npos; }));
  kill(p.pid, SIGTERM);
  EXPECT_TRUE(endedWithOne(p.end(), p));
  pid_t command = std::atoi(qbxtest::readFile(pidFile).c_str());
  ASSERT_GT(command, 0);
  EXPECT_EQ(kill(command, 0), 0) << "the command ended with the program";
  kill(command, SIGKILL);
}

// With DEFER INTERRUPT, interrupts that land again and again while the
// program reads a slow pipe cut nothing: every line is read and the program
// ends normally.
TEST(SignalWaits, DeferredInterruptsLeaveAReadWhole) {
  Program p(assemble("waitprog", kWaits),
            {"lines", "defer", "for i in 1 2 3 4 5 6; do sleep 0.1; echo line$i; done"});
  ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
  int raw;
  {
    Interrupter interrupts(p.pid);
    raw = p.end();
  }
  ASSERT_NE(raw, -1) << p.errors();
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw << p.errors();
  EXPECT_EQ(p.seen, "started\nline1\nline2\nline3\nline4\nline5\nline6\nwent on\n") << p.errors();
}

// The terminate function itself waits (RUN): a SIGTERM while it runs calls
// it once more when it returns, a further one (the call already due) ends
// the program, as a SIGINT not deferred does.
TEST(SignalWaits, SignalsDuringTheTerminateFunctionEndTheProgram) {
  const std::vector<std::vector<int>> kSequences = {{SIGTERM, SIGTERM}, {SIGINT}};
  for (const std::vector<int>& then : kSequences) {
    SCOPED_TRACE(strsignal(then.front()));
    Fixture f;
    auto p = startInWait(Wait::Sleep, "fn", f, {"ONTERM_RUN=exec sleep 30 >/dev/null", kNoLastResort[0]});
    kill(p->pid, SIGTERM);
    ASSERT_TRUE(p->waitFor("terminate function\n")) << p->errors();
    ASSERT_TRUE(qbxtest::waitUntil([&] { return blocked(p->pid); }));
    int previous = SIGTERM;
    for (int sig : then) {
      signalAfterDelivery(p->pid, sig, previous);
      previous = sig;
    }
    EXPECT_TRUE(endedWithOne(p->end(), *p));
    EXPECT_EQ(p->seen, "started\nterminate function\n");
  }
}

// The last resort: an end whose wait misses the signal (a test hook makes
// SLEEP deaf to it) still ends the process, status 1, with its line; the
// terminate function, which waits longer than the last resort's time, is
// never cut by it.
TEST(SignalWaits, LastResortEndsAnEndThatDidNotBegin) {
  {
    SCOPED_TRACE("deaf wait");
    Fixture f;
    auto p = startInWait(Wait::Sleep, "plain", f, {"_QBX_TEST_DEAF_SLEEP=1", "QBXSIGNALENDTIMEOUT=0.3"});
    kill(p->pid, SIGTERM);
    EXPECT_TRUE(endedWithOne(p->end(), *p));
    EXPECT_NE(p->errors().find(kLastResort), std::string::npos) << p->errors();
  }
  {
    SCOPED_TRACE("terminate function");
    Fixture f;
    auto p = startInWait(Wait::Sleep, "fn", f, {"ONTERM_RUN=sleep 1", "QBXSIGNALENDTIMEOUT=0.1"});
    kill(p->pid, SIGTERM);
    int raw = p->end();
    ASSERT_NE(raw, -1) << p->errors();
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw << p->errors();
    EXPECT_EQ(p->seen, "started\nterminate function\nwent on\n");
  }
}

// A signal that lands just before a wait's blocking call is not lost: the
// wait is cut again until the end begins, long before the last resort. A
// test hook makes SLEEP miss the first signal; then SIGINT at random moments
// around a FIFO read.
TEST(SignalWaits, ASignalJustBeforeTheWaitStillEndsItAtOnce) {
  const std::vector<std::string> kLateLastResort = {"QBXSIGNALENDTIMEOUT=60"};
  {
    SCOPED_TRACE("the first signal missed");
    Fixture f;
    auto env = kLateLastResort;
    env.push_back("_QBX_TEST_DEAF_SLEEP=2");
    auto p = startInWait(Wait::Sleep, "plain", f, env);
    kill(p->pid, SIGTERM);
    EXPECT_TRUE(endedWithOne(p->end(10), *p));
    EXPECT_EQ(p->errors().find(kLastResort), std::string::npos) << p->errors();
  }
  // 30 runs, three side by side: the signal sent as the start line arrives
  // (the program on its way into the read, wherever the scheduler has it),
  // or once the program is blocked in the read.
  const std::string module = assemble("waitprog", kWaits);
  std::vector<std::thread> runners;
  for (int runner = 0; runner < 3; ++runner) {
    runners.emplace_back([&module, &kLateLastResort] {
      for (int run = 0; run < 10; ++run) {
        bool inTheRead = run % 2 == 1;
        SCOPED_TRACE(inTheRead ? "SIGINT in the read" : "SIGINT at the start line");
        Fixture f;
        setUp(Wait::FifoRead, f);
        Program p(module, {f.args[0], "plain", f.args[1]}, false, kLateLastResort);
        ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
        if (inTheRead) {
          ASSERT_TRUE(qbxtest::waitUntil([&] { return blocked(p.pid); }, 10));
        }
        kill(p.pid, SIGINT);
        EXPECT_TRUE(endedWithOne(p.end(10), p));
        EXPECT_EQ(p.errors().find(kLastResort), std::string::npos) << p.errors();
      }
    });
  }
  for (std::thread& runner : runners) runner.join();
}

// A signal that does not end the program (the terminate function's SIGTERM),
// landing while an HTTPS answer trickles in, cuts nothing inside OpenSSL:
// the whole body arrives, and the function runs when the call returns. A
// signal that ends the program ends it there. (A deferred SIGINT sets the
// interrupt flag, at which an HTTP exchange stops on purpose, "TCP Connection
// has been interrupted", wherever the flag is next looked at.)
TEST(SignalWaits, TlsExchangeGoesOnUnlessTheSignalEndsTheProgram) {
  std::string key = dir() + "/tls.key", cert = dir() + "/tls.pem", script = dir() + "/slowtls.py";
  std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + key +
                     " -out " + cert + " -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  qbxtest::writeFile(script, kSlowTlsServer);
  struct Case {
    const char* arg;
    int sig;
    bool whole;  // false: the program ends with status 1
  } cases[] = {{"fn", SIGTERM, true}, {"plain", SIGTERM, false}, {"plain", SIGINT, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arg) + " " + strsignal(c.sig));
    std::string go = dir() + "/tls.go";
    unlink(go.c_str());
    ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
    std::string command = "exec timeout 120 python3 " + script + " " + cert + " " + key + " " + go + " 2>/dev/null";
    FILE* server = popen(command.c_str(), "r");
    ASSERT_NE(server, nullptr);
    char line[32] = {0};
    ASSERT_TRUE(qbxtest::waitReadable(fileno(server), 60));
    ASSERT_NE(std::fgets(line, sizeof line, server), nullptr);
    std::string url = "https://localhost:" + std::to_string(std::atoi(line)) + "/";
    std::string profile = dir() + "/tls.profile";
    qbxtest::writeFile(profile, "ws.dev.url = \"" + url + "\"\nws.dev.verifyserver = \"false\"\n");
    Program p(assemble("tlsprog", kTls), {c.arg}, false, {"TLS_URL=" + url, "QBXPROFILE=" + profile});
    ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
    ASSERT_TRUE(qbxtest::waitReadable(fileno(server), 60));
    ASSERT_NE(std::fgets(line, sizeof line, server), nullptr);
    EXPECT_STREQ(line, "half\n");
    ASSERT_TRUE(qbxtest::waitUntil(
        [&] { return qbxtest::blockedIn(p.pid, {qbxtest::Sys::Poll, qbxtest::Sys::Ppoll}); }));
    // The signal lands while the answer is half read; the rest follows once
    // it was delivered.
    signalAfterDelivery(p.pid, c.sig, 0);
    ASSERT_TRUE(qbxtest::waitUntil([&] { return !qbxtest::signalPending(p.pid, c.sig); }));
    int raw = c.whole ? -1 : p.end();
    std::ofstream(go) << "go\n";
    if (c.whole) raw = p.end();
    pclose(server);
    if (c.whole) {
      ASSERT_NE(raw, -1) << p.errors();
      EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw << p.errors();
      EXPECT_NE(p.seen.find("       2000\n"), std::string::npos) << p.seen << p.errors();
      EXPECT_EQ(p.seen.find("terminate function\n") != std::string::npos, c.sig == SIGTERM) << p.seen;
    } else {
      // Ended in the body's read: whether the status line was shown first
      // depends on how far the first half got when the signal landed.
      EXPECT_TRUE(endedWithOne(raw, p));
      EXPECT_EQ(p.seen.find("       2000\n"), std::string::npos) << p.seen;
    }
  }
}

// termio: the terminate function acts on the objects of the wait it runs in.
// Argument 1 the mode, 2 its target, 3 what onterm does ("close",
// "reopen" with arguments 4 and 5 as the new path and mode, "writeline"):
//   OPTIONS ON TERMINATE SIGNAL CALL onterm   WHENEVER ERROR CONTINUE
//   DEFINE mc base.Channel, done INTEGER (module variables)
//   LET mc = base.Channel.create()
//   CASE arg_val(1)
//   WHEN "display"  DISPLAY "started"
//                   FOR i = 1 TO 200  DISPLAY "line ", i, 5000 SPACES, "|"  END FOR
//                   DISPLAY "went on "
//   WHEN "read"     CALL mc.openFile(target, "r")  DISPLAY "started"
//                   LET s = mc.readLine()  DISPLAY "went on ", s IS NULL, s
//   WHEN "write"    CALL mc.openFile(target, "w")  DISPLAY "started"
//                   WHILE done = 0  CALL mc.writeLine(3000 SPACES)  END WHILE
//                   DISPLAY "went on ", " status ", status  CALL mc.close()
//   END CASE
//   FUNCTION onterm()
//     CASE arg_val(3)  WHEN "close" CALL mc.close()
//     WHEN "reopen" CALL mc.openFile(arg_val(4), arg_val(5))
//     WHEN "writeline" CALL mc.writeLine("from onterm")  END CASE
//     LET done = 1  DISPLAY "onterm ran"
const char kTermIo[] = R"qasm(module termio
  modref "<builtin>"
  modref "base.Channel"
  const string "onterm"
  const string "started"
  const string "write"
  const string "read"
  const string "display"
  const string "w"
  const string "r"
  const string "went on "
  const string "onterm ran"
  const string "close"
  const string "reopen"
  const string "line "
  const string "|"
  const string "readline"
  const string "onterm read "
  const string "writeline"
  const string "from onterm"
  const string " status "
  type integer
  type string
  type object "base.Channel"
  global status 0
  modvar mc 2
  modvar done 0
  modvar how 1
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref rts_optionsSet 1 0 module 0
  methodref create 0 1 module 1
  methodref openFile 3 0 module 1
  methodref readLine 1 1 module 1
  methodref writeLine 2 0 module 1
  methodref close 1 0 module 1
  function main
    local mode 1
    local target 1
    local i 0
    local s 1
    code
    start:
      pushInt 21
      pushCon 0
      genList 2
      call0 2
      pushMod 1
      pushInt 0
      assF
      pushMod 2
      pushInt 3
      call1 1
      assF
      pushLoc 0
      pushInt 1
      call1 1
      assF
      pushLoc 1
      pushInt 2
      call1 1
      assF
      pushMod 0
      call1 3
      assF
      pushLoc 0
      pushCon 4
      oper Op2Eq
      jpz notdisplay
      pushCon 1
      genList 1
      call0 0
      pushLoc 2
      pushInt 1
      assF
    dloop:
      pushLoc 2
      pushInt 200
      oper Op2Le
      jpz ddone
      pushCon 11
      pushLoc 2
      pushInt 5000
      oper Op1Spaces
      pushCon 12
      genList 4
      call0 0
      pushLoc 2
      pushLoc 2
      pushInt 1
      oper Op2Pl
      assF
      goto dloop
    ddone:
      pushCon 7
      genList 1
      call0 0
      ret
    notdisplay:
      pushLoc 0
      pushCon 3
      oper Op2Eq
      jpz notread
      pushMod 0
      pushLoc 1
      pushCon 6
      call0 4
      pushCon 1
      genList 1
      call0 0
      pushLoc 3
      pushMod 0
      call1 5
      assF
      pushCon 7
      pushLoc 3
      oper Op1IsNull
      pushLoc 3
      genList 3
      call0 0
      ret
    notread:
      pushMod 0
      pushLoc 1
      pushCon 5
      call0 4
      pushCon 1
      genList 1
      call0 0
    wloop:
      pushMod 1
      pushInt 0
      oper Op2Eq
      jpz wdone
      pushMod 0
      pushInt 3000
      oper Op1Spaces
      call0 6
      goto wloop
    wdone:
      pushCon 7
      pushCon 17
      pushGlb 0
      genList 3
      call0 0
      pushMod 0
      call0 7
      ret
    end
    catch start 2 0 0
  end
  function onterm
    code
    start:
      pushMod 2
      pushCon 9
      oper Op2Eq
      jpz notclose
      pushMod 0
      call0 7
    notclose:
      pushMod 2
      pushCon 10
      oper Op2Eq
      jpz notreopen
      pushMod 0
      pushInt 4
      call1 1
      pushInt 5
      call1 1
      call0 4
    notreopen:
      pushMod 2
      pushCon 15
      oper Op2Eq
      jpz notwrite
      pushMod 0
      pushCon 16
      call0 6
    notwrite:
      pushMod 1
      pushInt 1
      assF
      pushCon 8
      genList 1
      call0 0
      ret
    end
    catch start 2 0 0
  end
end
)qasm";

// A run that ended by itself with status 0 and no sanitizer report.
::testing::AssertionResult endedWell(int raw, const Program& p) {
  if (raw == -1) return ::testing::AssertionFailure() << "did not end; stderr: " << p.errors();
  if (p.errors().find("Sanitizer") != std::string::npos) return ::testing::AssertionFailure() << p.errors();
  if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0)
    return ::testing::AssertionFailure() << "raw status " << raw << "; stderr: " << p.errors();
  return ::testing::AssertionSuccess();
}

// Reads a descriptor to its end (bounded: a writer that never closes fails
// the test).
std::string drain(int fd) {
  std::string all;
  char buf[65536];
  while (qbxtest::waitReadable(fd, 60)) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) break;
    all.append(buf, static_cast<size_t>(n));
  }
  return all;
}

// A channel's write blocked on a FIFO nobody reads, when the terminate
// function closes the channel, opens it anew, or writes into it: the
// interrupted write fails with the channel's write error (-6345) and the
// program goes on, or, for the function's own line, the line comes after
// the whole line under way. Never an access to freed memory.
TEST(TerminateObjects, AChannelWriteInterruptedByTheFunction) {
  struct Case {
    const char* action;
    const char* status;  // of the interrupted write
  } cases[] = {{"close", "-6345"}, {"reopen", "-6345"}, {"writeline", "0"}};
  std::string module = assemble("termio", kTermIo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    std::string path = fifo("termwrite");
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Program p(module, {"write", path, c.action, "/dev/null", "w"}, false, kNoLastResort);
    ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
    ASSERT_TRUE(qbxtest::waitUntil([&] { return blocked(p.pid); }));
    kill(p.pid, SIGTERM);
    ASSERT_TRUE(p.waitFor("onterm ran\n")) << p.errors();
    std::string written = drain(reader);
    close(reader);
    EXPECT_TRUE(endedWell(p.end(), p));
    EXPECT_NE(p.seen.find("went on  status " + std::string(11 - std::strlen(c.status), ' ') + c.status),
              std::string::npos)
        << p.seen;
    if (std::strcmp(c.action, "writeline") == 0) {
      // Every line whole, the function's among them.
      std::istringstream lines(written);
      int theirs = 0;
      for (std::string line; std::getline(lines, line);) {
        if (line == "from onterm")
          theirs++;
        else
          ASSERT_EQ(line, std::string(3000, ' ')) << "a line cut by the function's";
      }
      EXPECT_EQ(theirs, 1);
    }
  }
}

// A channel's read waiting on a silent FIFO, when the terminate function
// closes the channel or opens it on another file: the read returns NULL and
// the program goes on.
TEST(TerminateObjects, AChannelReadInterruptedByTheFunction) {
  std::string other = rowPath("other");
  qbxtest::writeFile(other, "other line\n");
  std::string module = assemble("termio", kTermIo);
  for (const char* action : {"close", "reopen"}) {
    SCOPED_TRACE(action);
    std::string path = fifo("termread");
    int keep = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(keep, 0);
    Program p(module, {"read", path, action, other, "r"}, false, kNoLastResort);
    ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
    ASSERT_TRUE(qbxtest::waitUntil([&] { return blocked(p.pid); }));
    kill(p.pid, SIGTERM);
    EXPECT_TRUE(endedWell(p.end(), p));
    close(keep);
    EXPECT_EQ(p.seen, "started\nonterm ran\nwent on      1\n");
  }
}

// DISPLAY of 5,000-byte lines into a pipe read slowly, with five SIGTERMs
// each landing while the program is blocked in the middle of its output:
// every line whole, the function's line between two of them.
TEST(TerminateObjects, DisplayLinesStayWholeAroundTheFunctionsOwn) {
  Program p(assemble("termio", kTermIo), {"display", "", "display"}, false, kNoLastResort);
  ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
  std::string out;
  auto readSome = [&](size_t bytes) {
    char buf[4096];
    size_t got = 0;
    while (got < bytes && qbxtest::waitReadable(p.out, 60)) {
      ssize_t n = read(p.out, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
      got += static_cast<size_t>(n);
    }
  };
  auto ran = [&] {
    size_t count = 0;
    for (size_t at = out.find("onterm ran\n"); at != std::string::npos; at = out.find("onterm ran\n", at + 1)) count++;
    return count;
  };
  for (size_t round = 1; round <= 5; ++round) {
    ASSERT_TRUE(qbxtest::waitUntil([&] { return blocked(p.pid); }));
    signalAfterDelivery(p.pid, SIGTERM, 0);
    ASSERT_TRUE(qbxtest::waitUntil([&] { return !qbxtest::signalPending(p.pid, SIGTERM); }));
    // The function's line shows once the line under way is out.
    while (ran() < round) {
      size_t before = out.size();
      readSome(7000);
      ASSERT_GT(out.size(), before) << "the output ended";
    }
  }
  // p.seen holds what the start's wait read before these reads, then what
  // the end read after them.
  size_t first = p.seen.size();
  out += drain(p.out);
  EXPECT_TRUE(endedWell(p.end(), p));
  out = p.seen.substr(0, first) + out + p.seen.substr(first);
  std::istringstream lines(out);
  int shown = 0, theirs = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line == "started" || line.rfind("went on", 0) == 0) continue;
    if (line == "onterm ran") {
      theirs++;
      continue;
    }
    ASSERT_EQ(line.size(), 5 + 11 + 5000 + 1u) << line.substr(0, 40) << "..." << line.substr(line.size() - 40);
    ASSERT_EQ(line.rfind("line ", 0), 0u);
    ASSERT_EQ(line.back(), '|');
    shown++;
  }
  EXPECT_EQ(shown, 200);
  EXPECT_EQ(theirs, 5);
}

// termend: the terminate function opens anew a channel whose close waits,
// or ends the program in the wait of a DISPLAY. Argument 1 the mode:
//   OPTIONS ON TERMINATE SIGNAL CALL onterm   WHENEVER ERROR CONTINUE
//   LET mc = base.Channel.create()
//   IF arg_val(1) = "close" THEN
//     CALL mc.openPipe(arg_val(2), "u")
//     CALL mc.writeNoNL(65546 SPACES)   -- 64 KiB into the pipe, 10 bytes held
//     DISPLAY "started"  CALL mc.close()  DISPLAY "closed ", status
//     LET s = mc.readLine()  DISPLAY "next ", s
//   ELSE
//     DISPLAY "started"
//     FOR i = 1 TO 200  DISPLAY "line ", i, 5000 SPACES, "|"  END FOR
//   END IF
//   FUNCTION onterm()
//     IF mode = "close" THEN CALL mc.openFile(arg_val(3), "r")  DISPLAY "onterm ran"  RETURN END IF
//     DISPLAY "onterm exits"  EXIT PROGRAM 3
const char kTermEnd[] = R"qasm(module termend
  modref "<builtin>"
  modref "base.Channel"
  const string "onterm"
  const string "started"
  const string "close"
  const string "u"
  const string "r"
  const string "closed "
  const string "next "
  const string "onterm ran"
  const string "line "
  const string "|"
  const string "onterm exits"
  type integer
  type string
  type object "base.Channel"
  global status 0
  modvar mc 2
  modvar mode 1
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref rts_optionsSet 1 0 module 0
  methodref create 0 1 module 1
  methodref openFile 3 0 module 1
  methodref readLine 1 1 module 1
  methodref close 1 0 module 1
  methodref openPipe 3 0 module 1
  methodref writeNoNL 2 0 module 1
  methodref rts_exitProgram 1 0 module 0
  function main
    local i 0
    local s 1
    code
    start:
      pushInt 21
      pushCon 0
      genList 2
      call0 2
      pushMod 1
      pushInt 1
      call1 1
      assF
      pushMod 0
      call1 3
      assF
      pushMod 1
      pushCon 2
      oper Op2Eq
      jpz display
      pushMod 0
      pushInt 2
      call1 1
      pushCon 3
      call0 7
      pushMod 0
      pushInt 30000
      oper Op1Spaces
      call0 8
      pushMod 0
      pushInt 30000
      oper Op1Spaces
      call0 8
      pushMod 0
      pushInt 5546
      oper Op1Spaces
      call0 8
      pushCon 1
      genList 1
      call0 0
      pushMod 0
      call0 6
      pushCon 5
      pushGlb 0
      genList 2
      call0 0
      pushLoc 1
      pushMod 0
      call1 5
      assF
      pushCon 6
      pushLoc 1
      genList 2
      call0 0
      ret
    display:
      pushCon 1
      genList 1
      call0 0
      pushLoc 0
      pushInt 1
      assF
    dloop:
      pushLoc 0
      pushInt 200
      oper Op2Le
      jpz ddone
      pushCon 8
      pushLoc 0
      pushInt 5000
      oper Op1Spaces
      pushCon 9
      genList 4
      call0 0
      pushLoc 0
      pushLoc 0
      pushInt 1
      oper Op2Pl
      assF
      goto dloop
    ddone:
      ret
    end
    catch start 2 0 0
  end
  function onterm
    code
    start:
      pushMod 1
      pushCon 2
      oper Op2Eq
      jpz exit
      pushMod 0
      pushInt 3
      call1 1
      pushCon 4
      call0 4
      pushCon 7
      genList 1
      call0 0
      ret
    exit:
      pushCon 10
      genList 1
      call0 0
      pushInt 3
      call0 9
      ret
    end
  end
end
)qasm";

// A two-way pipe channel's close waiting in the flush of what it holds (the
// command reads nothing yet), when the terminate function opens the channel
// anew on a file: the close ends, and the channel reads the function's file.
TEST(TerminateObjects, AnOpenMadeInTheWaitOfACloseStays) {
  std::string other = rowPath("closeother");
  qbxtest::writeFile(other, "other line\n");
  std::string gate = fifo("closegate");
  Program p(assemble("termend", kTermEnd), {"close", "head -c1 " + gate + " >/dev/null; cat >/dev/null", other},
            false, kNoLastResort);
  ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
  ASSERT_TRUE(qbxtest::waitUntil([&] { return blocked(p.pid); }));
  kill(p.pid, SIGTERM);
  ASSERT_TRUE(p.waitFor("onterm ran\n")) << p.errors();
  // The command starts reading.
  int g = open(gate.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(g, 0);
  ASSERT_EQ(write(g, "x", 1), 1);
  close(g);
  EXPECT_TRUE(endedWell(p.end(), p));
  EXPECT_EQ(p.seen, "started\nonterm ran\nclosed           0\nnext other line\n");
}

// The terminate function DISPLAYs a line and ends the program with EXIT
// PROGRAM while a DISPLAY waits on a full pipe: the lines before are whole,
// the function's line comes last on a line of its own (after what the
// DISPLAY under way had passed on), and the program ends with its status.
TEST(TerminateObjects, TheFunctionsLineComesWhenItEndsTheProgram) {
  Program p(assemble("termend", kTermEnd), {"exit"}, false, kNoLastResort);
  ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
  ASSERT_TRUE(qbxtest::waitUntil([&] { return blocked(p.pid); }));
  kill(p.pid, SIGTERM);
  ASSERT_TRUE(qbxtest::waitUntil([&] { return !qbxtest::signalPending(p.pid, SIGTERM); }));
  std::string out = p.seen + drain(p.out);
  int raw = p.end();
  ASSERT_NE(raw, -1) << p.errors();
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 3) << "raw status " << raw << "; stderr: " << p.errors();
  EXPECT_EQ(p.errors().find("Sanitizer"), std::string::npos) << p.errors();
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u) << out.substr(0, 200);
  EXPECT_EQ(lines.front(), "started");
  EXPECT_EQ(lines.back(), "onterm exits");
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    ASSERT_EQ(lines[i].rfind("line ", 0), 0u) << lines[i].substr(0, 60);
    // Only the line under way at the end may be cut.
    if (i + 2 < lines.size()) {
      ASSERT_EQ(lines[i].size(), 5 + 11 + 5000 + 1u) << lines[i].substr(0, 40);
    }
  }
}

// drainprog: an answer of 8 MB, too large for the socket's buffers, sent to
// a client that reads nothing, then a long sleep:
//   LET sb = base.StringBuffer.create()
//   FOR i = 1 TO 8000  CALL sb.append(<1000 bytes>)  END FOR
//   CALL com.WebServiceEngine.Start()   DISPLAY "port ", fgl_getenv("QBXAPPSERVER")
//   LET req = com.WebServiceEngine.GetHTTPServiceRequest(-1)
//   CALL req.sendTextResponse(200, "OK", sb.toString())   DISPLAY "answered"   SLEEP 600
const char kDrain[] = R"qasm(module drainprog
  extension com
  modref "<builtin>"
  modref "com.WebServiceEngine"
  modref "com.HttpServiceRequest"
  modref "base.StringBuffer"
  const string "QBXAPPSERVER"
  const string "port "
  const string "OK"
  const string "answered"
  const string "@BLOCK@"
  type integer
  type string
  type object com.HttpServiceRequest
  type object "base.StringBuffer"
  methodref rts_display 1 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref rts_sleep 1 0 module 0
  methodref Start 0 0 module 1
  methodref GetHTTPServiceRequest 1 1 module 1
  methodref sendTextResponse 4 0 module 2
  methodref create 0 1 module 3
  methodref append 2 0 module 3
  methodref toString 1 1 module 3
  function main
    local req 2
    local sb 3
    local i 0
    local body 1
    code
      pushLoc 1
      call1 6
      assF
      pushLoc 2
      pushInt 0
      assF
    fill:
      pushLoc 2
      pushInt 8000
      oper Op2Lt
      jpz filled
      pushLoc 1
      pushCon 4
      call0 7
      pushLoc 2
      pushLoc 2
      pushInt 1
      oper Op2Pl
      assF
      goto fill
    filled:
      pushLoc 3
      pushLoc 1
      call1 8
      assF
      call0 3
      pushCon 1
      pushCon 0
      call1 1
      genList 2
      call0 0
      pushLoc 0
      pushInt -1
      call1 4
      assF
      pushLoc 0
      pushInt 200
      pushCon 2
      pushLoc 3
      call0 5
      pushCon 3
      genList 1
      call0 0
      pushInt 600
      call0 2
      ret
    end
  end
end
)qasm";

std::string drainProgram() {
  std::string text = kDrain;
  text.replace(text.find("@BLOCK@"), 7, std::string(1000, 'y'));
  return text;
}

// A further SIGTERM or SIGINT while the end that a first SIGTERM began
// waits for an answer its client does not take ends the wait at once,
// wherever it lands: in the wait's period, or as the end begins, before the
// wait holds the signals (QBX_TEST_REPEAT rounds of each, 1 by default).
TEST(SignalEnd, AFurtherSignalEndsTheWaitForUnsentAnswersAtOnce) {
  const char* repeat = std::getenv("QBX_TEST_REPEAT");
  int rounds = 2 * (repeat && std::atoi(repeat) > 0 ? std::atoi(repeat) : 1);
  std::string module = assemble("drainprog", drainProgram());
  double slowest = 0;
  for (int sig : {SIGTERM, SIGINT}) {
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE(std::string(strsignal(sig)) + ", round " + std::to_string(round));
      Program p(module, {}, true, kNoLastResort);
      int port = p.port();
      ASSERT_GT(port, 0) << p.errors();
      int client = request(port);
      ASSERT_GE(client, 0);
      ASSERT_TRUE(p.waitFor("answered\n")) << p.errors();
      ASSERT_TRUE(qbxtest::waitUntil(
          [&] { return qbxtest::blockedIn(p.pid, {qbxtest::Sys::Nanosleep, qbxtest::Sys::ClockNanosleep}); }));
      kill(p.pid, SIGTERM);
      if (round % 2 == 0) {
        // In the wait, anywhere in its period, its poll's start among the
        // moments.
        ASSERT_TRUE(qbxtest::waitUntil(
            [&] { return qbxtest::blockedIn(p.pid, {qbxtest::Sys::Poll, qbxtest::Sys::Ppoll}); }));
        std::uniform_int_distribution<int> us(0, 110000);
        std::this_thread::sleep_for(std::chrono::microseconds(us(random())));
      } else {
        // As the end begins, before its wait holds the signals.
        ASSERT_TRUE(qbxtest::waitUntil([&] { return !qbxtest::signalPending(p.pid, SIGTERM); }));
        pause();
      }
      auto sent = std::chrono::steady_clock::now();
      kill(p.pid, sig);
      // The wait's end shows as the reset of the answer it gives up (what
      // the process's exit takes after it is no part of the wait).
      pollfd cut{client, 0, 0};
      ASSERT_EQ(poll(&cut, 1, 30000), 1);
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
      EXPECT_TRUE(cut.revents & (POLLERR | POLLHUP));
      int raw = p.end();
      close(client);
      EXPECT_TRUE(endedWithOne(raw, p));
      slowest = std::max(slowest, took);
      // The wait looks every tenth of a second.
      EXPECT_LT(took, 0.4) << "the further signal was seen late";
    }
  }
  std::printf("slowest end after the further signal: %.3f s\n", slowest);
}


// termerr: statements that end in an error under WHENEVER ANY ERROR CONTINUE
// while the terminate function is due. Argument 1 the mode, 2 its target,
// 3 what onterm does ("fn" displays, "exit" ends the program with 3, "sql"
// also runs a statement that succeeds, "close" closes the cursor the
// program waits in), 4 seconds (lock wait, time-out):
//   OPTIONS ON TERMINATE SIGNAL CALL onterm   WHENEVER ANY ERROR CONTINUE
//   CASE arg_val(1)
//   WHEN "http"  LET r = com.HttpRequest.Create(target)  CALL r.setTimeOut(arg_val(4))
//                DISPLAY "started"  CALL r.doRequest()  DISPLAY "request ", status
//                LET p = r.getResponse()  DISPLAY "response ", status
//   WHEN "lock"  DATABASE target  SET LOCK MODE TO WAIT arg_val(4)  DISPLAY "started"
//                FOR i = 1 TO 3  EXECUTE IMMEDIATE "insert into t values(1)"
//                                DISPLAY "insert ", status, sqlca.sqlcode  END FOR
//   WHEN "cursor" DATABASE target  SET LOCK MODE TO WAIT arg_val(4)  DISPLAY "started"
//                DECLARE cur CURSOR FOR "select a from t"  OPEN cur  DISPLAY "open ", status
//                FETCH cur INTO i  DISPLAY "fetch ", status
//   OTHERWISE    DATABASE target  EXECUTE IMMEDIATE "insert into nosuch values(1)"
//                LET expect = status  LET code = sqlca.sqlcode  DISPLAY "started"
//                WHILE done = 0 AND i < 3000000
//                  EXECUTE IMMEDIATE "insert into nosuch values(1)"
//                  IF status <> expect OR sqlca.sqlcode <> code THEN LET bad = bad + 1 END IF
//                  LET i = i + 1  END WHILE
//                DISPLAY "mismatches ", bad
//   END CASE
//   DISPLAY "went on"
//   FUNCTION onterm()  DISPLAY "terminate function"
//     IF how = "exit" THEN EXIT PROGRAM 3 END IF
//     IF how = "sql" THEN EXECUTE IMMEDIATE "create temp table if not exists z(a)" END IF
//     IF how = "close" THEN CLOSE cur END IF   (under WHENEVER ANY ERROR CONTINUE)
//     LET done = 1
const char kTermErr[] = R"qasm(module termerr
  extension com
  modref "<builtin>"
  modref "com.HttpRequest"
  const string "onterm"
  const string "started"
  const string "lock"
  const string "http"
  const string "insert into t values(1)"
  const string "insert into nosuch values(1)"
  const string "went on"
  const string "terminate function"
  const string "exit"
  const string "sql"
  const string "create temp table if not exists z(a)"
  const string "insert "
  const string "request "
  const string "response "
  const string "mismatches "
  const string "cursor"
  const string "c"
  const string "select a from t"
  const string "open "
  const string "fetch "
  const string "close"
  type integer
  type string
  type object com.HttpRequest
  type varchar 71
  type char 7
  type array 6 0
  type record 0 sqlcode 3 sqlerrm 4 sqlerrp 5 sqlerrd 4 sqlawarn
  type object base.SqlHandle
  global sqlca 6
  global status 0
  modvar done 0
  modvar how 1
  modvar cur 7
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref rts_optionsSet 1 0 module 0
  methodref rts_sql_database 3 0 module 0
  methodref rts_sql_setLockMode 1 0 module 0
  methodref rts_sql_execute 1 0 module 0
  methodref rts_exitProgram 1 0 module 0
  methodref Create 1 1 module 1
  methodref setTimeOut 2 0 module 1
  methodref doRequest 1 0 module 1
  methodref getResponse 1 1 module 1
  methodref rts_cursorDeclare 8 0 module 0
  methodref rts_cursorOpen 3 0 module 0
  methodref rts_cursorFetchForeach 2 1 module 0
  methodref rts_sql_intovars 1 1 module 0
  methodref rts_cursorClose 1 0 module 0
  function main
    local mode 1
    local r 2
    local i 0
    local expect 0
    local code 0
    local bad 0
    code
    start:
      pushInt 21
      pushCon 0
      genList 2
      call0 2
      pushMod 0
      pushInt 0
      assF
      pushMod 1
      pushInt 3
      call1 1
      assF
      pushLoc 0
      pushInt 1
      call1 1
      assF
      pushLoc 0
      pushCon 3
      oper Op2Eq
      jpz nothttp
      pushLoc 1
      pushInt 2
      call1 1
      call1 7
      assF
      pushLoc 1
      pushInt 4
      call1 1
      call0 8
      pushCon 1
      genList 1
      call0 0
      pushLoc 1
      call0 9
      pushCon 12
      pushGlb 1
      genList 2
      call0 0
      pushLoc 1
      call1 10
      pop
      pushCon 13
      pushGlb 1
      genList 2
      call0 0
      goto done
    nothttp:
      pushInt 2
      call1 1
      pushInt 0
      pushInt 0
      call0 3
      pushLoc 0
      pushCon 15
      oper Op2Eq
      jpz notcursor
      pushInt 4
      call1 1
      call0 4
      pushCon 1
      genList 1
      call0 0
      pushMod 2
      pushCon 16
      pushInt 0
      pushInt 0
      pushInt 0
      pushCon 17
      pushInt 0
      pushInt 0
      call0 11
      pushMod 2
      pushInt 0
      pushInt 0
      call0 12
      pushCon 18
      pushGlb 1
      genList 2
      call0 0
      pushLoc 2
      genList 1
      call1 14
      pop
      pushMod 2
      pushInt 1
      call1 13
      pop
      pushCon 19
      pushGlb 1
      genList 2
      call0 0
      goto done
    notcursor:
      pushLoc 0
      pushCon 2
      oper Op2Eq
      jpz loop
      pushInt 4
      call1 1
      call0 4
      pushCon 1
      genList 1
      call0 0
      pushLoc 2
      pushInt 1
      assF
    lockagain:
      pushLoc 2
      pushInt 3
      oper Op2Le
      jpz done
      pushCon 4
      call0 5
      pushCon 11
      pushGlb 1
      pushGlb 0
      member 0
      genList 3
      call0 0
      pushLoc 2
      pushLoc 2
      pushInt 1
      oper Op2Pl
      assF
      goto lockagain
    loop:
      pushCon 5
      call0 5
      pushLoc 3
      pushGlb 1
      assF
      pushLoc 4
      pushGlb 0
      member 0
      assF
      pushLoc 5
      pushInt 0
      assF
      pushLoc 2
      pushInt 0
      assF
      pushCon 1
      genList 1
      call0 0
    loopagain:
      pushMod 0
      pushInt 0
      oper Op2Eq
      pushLoc 2
      pushInt 30000
      pushInt 100
      oper Op2Mu
      oper Op2Lt
      oper Op2And
      jpz loopdone
      pushCon 5
      call0 5
      pushGlb 1
      pushLoc 3
      oper Op2Ne
      pushGlb 0
      member 0
      pushLoc 4
      oper Op2Ne
      oper Op2Or
      jpz same
      pushLoc 5
      pushLoc 5
      pushInt 1
      oper Op2Pl
      assF
    same:
      pushLoc 2
      pushLoc 2
      pushInt 1
      oper Op2Pl
      assF
      goto loopagain
    loopdone:
      pushCon 14
      pushLoc 5
      genList 2
      call0 0
    done:
      pushCon 6
      genList 1
      call0 0
      ret
    end
    catch start 3 0 0
  end
  function onterm
    code
    start:
      pushCon 7
      genList 1
      call0 0
      pushMod 1
      pushCon 8
      oper Op2Eq
      jpz noexit
      pushInt 3
      call0 6
    noexit:
      pushMod 1
      pushCon 9
      oper Op2Eq
      jpz nosql
      pushCon 10
      call0 5
    nosql:
      pushMod 1
      pushCon 20
      oper Op2Eq
      jpz noclose
      pushMod 2
      call0 15
    noclose:
      pushMod 0
      pushInt 1
      assF
      ret
    end
    catch start 3 0 0
  end
end
)qasm";

// What a run printed without the terminate function's line, and how often
// that line came.
std::pair<std::string, int> withoutTheFunctionsLine(std::string out) {
  const std::string line = "terminate function\n";
  int count = 0;
  for (size_t at; (at = out.find(line)) != std::string::npos; count++) out.erase(at, line.size());
  return {out, count};
}

// A SIGTERM while a held wait ends in an error the program handles (a
// SQLite lock wait under SET LOCK MODE TO WAIT, in an INSERT or in a
// cursor's statements, an HTTP request that times out): the error stays the program's (WHENEVER ANY ERROR CONTINUE, STATUS
// and SQLCA as without the signal), the function runs once, after the
// statement, and the program goes on, printing what it prints without the
// signal, or ends as the function says (EXIT PROGRAM 3). The runs of a mode
// go side by side, each with its own peer.
TEST(TerminateAfterErrors, AHeldWaitsErrorStaysTheProgramsAndTheFunctionRunsAfterIt) {
  std::string module = assemble("termerr", kTermErr);
  for (const char* mode : {"lock", "cursor", "http"}) {
    SCOPED_TRACE(mode);
    bool lock = std::strcmp(mode, "http") != 0;
    bool cursor = std::strcmp(mode, "cursor") == 0;
    // Without a signal, with the function that displays (and, for the
    // cursor, closes it), with the one that ends the program.
    const char* hows[] = {"", cursor ? "close" : "fn", "exit"};
    std::string shown[3];
    int raws[3] = {-1, -1, -1};
    std::vector<std::thread> runs;
    for (int k = 0; k < 3; ++k) {
      runs.emplace_back([&, k] {
        std::unique_ptr<LockHolder> holder;
        std::unique_ptr<Listener> silent;
        std::string target;
        if (lock) {
          target = rowPath("errlock") + ".db";
          unlink(target.c_str());
          holder = std::make_unique<LockHolder>(target);
          ASSERT_TRUE(holder->locked);
        } else {
          // Accepts (in the kernel's queue) and never answers.
          silent = std::make_unique<Listener>(8);
          target = "http://127.0.0.1:" + std::to_string(silent->port) + "/";
        }
        Program p(module, {mode, target, k == 0 ? "fn" : hows[k], lock ? "1" : "3"}, false, kNoLastResort);
        ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
        if (k > 0) {
          ASSERT_TRUE(qbxtest::waitUntil([&] { return blocked(p.pid); }));
          kill(p.pid, SIGTERM);
        }
        raws[k] = p.end();
        EXPECT_EQ(p.errors().find("Sanitizer"), std::string::npos) << p.errors();
        EXPECT_EQ(p.errors(), "") << hows[k];
        shown[k] = p.seen;
      });
    }
    for (std::thread& run : runs) run.join();
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(hows[k]);
      int want = k == 2 ? 3 : 0;
      EXPECT_TRUE(raws[k] != -1 && WIFEXITED(raws[k]) && WEXITSTATUS(raws[k]) == want) << "raw status " << raws[k];
    }
    auto [rest, ran] = withoutTheFunctionsLine(shown[1]);
    EXPECT_EQ(ran, 1) << shown[1];
    EXPECT_EQ(rest, shown[0]);
    // The function runs right after the statement that waited (the lock's
    // INSERT, the request's getResponse), and ends the program there.
    size_t fn = shown[1].find("terminate function\n");
    ASSERT_NE(fn, std::string::npos);
    EXPECT_EQ(shown[2], shown[1].substr(0, fn + 19));
    EXPECT_EQ(shown[1].substr(0, fn), lock ? "started\n" : "started\nrequest           0\n");
    if (cursor) {
      EXPECT_EQ(shown[0], "started\nopen        -404\nfetch        -400\nwent on\n");
    } else if (lock) {
      EXPECT_EQ(shown[0], "started\n"
                              "insert        -244       -244\ninsert        -244       -244\n"
                              "insert        -244       -244\nwent on\n");
    } else {
      EXPECT_NE(shown[0].find("went on\n"), std::string::npos) << shown[0];
    }
  }
}

// Statements that fail at once, in a loop under WHENEVER ANY ERROR CONTINUE,
// and one SIGTERM at a random moment: in every run the function runs once
// (running a statement of its own that succeeds), every statement's STATUS
// and SQLCA are those of its own error, and the program goes on.
// QBX_TERM_ERROR_ROUNDS sets the rounds (8 by default).
TEST(TerminateAfterErrors, FailingStatementsInALoopAtRandomMoments) {
  const char* env = std::getenv("QBX_TERM_ERROR_ROUNDS");
  int rounds = env && std::atoi(env) > 0 ? std::atoi(env) : 8;
  std::string module = assemble("termerr", kTermErr);
  std::string db = rowPath("errloop") + ".db";
  unlink(db.c_str());
  qbxtest::writeFile(db, "");
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Program p(module, {"loop", db, "sql", "0"}, false, kNoLastResort);
    ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
    pause();
    kill(p.pid, SIGTERM);
    EXPECT_TRUE(endedWell(p.end(), p));
    EXPECT_EQ(p.seen, "started\nterminate function\nmismatches           0\nwent on\n");
  }
}

// termrep: a report to a FIFO, ended by the terminate function starting it
// again on another file. Argument 1 "start" (three rows) or "output" (400
// rows of 3,000 bytes), 2 the FIFO, 3 the other file:
//   OPTIONS ON TERMINATE SIGNAL CALL onterm   DISPLAY "starting"
//   START REPORT r TO FILE arg_val(2)   FOR i = 1 TO n  OUTPUT TO REPORT r(i)  END FOR
//   FINISH REPORT r   DISPLAY "finished"   DISPLAY "went on"
//   FUNCTION onterm()  DISPLAY "terminate function"  START REPORT r TO FILE arg_val(3)
//   REPORT r(v)  OUTPUT PAGE LENGTH 1 TOP MARGIN 0 BOTTOM MARGIN 0 LEFT MARGIN 0
//     FORMAT ON EVERY ROW PRINT "row ", v, "|xxx...|"
const char kTermRep[] = R"qasm(module termrep
  modref "<builtin>"
  const string "onterm"
  const string "starting"
  const string "went on"
  const string "terminate function"
  const string "row "
  const string "start"
  const string "output"
  const string "finish"
  const string "finished"
  const string "@PAD@"
  type integer
  type object base.Report
  type string
  modvar rep 1
  modvar mode 2
  methodref rts_reportSelect 1 0 module 0
  methodref rts_reportRegisterParameter 1 0 module 0
  methodref rts_reportConfigure 1 0 module 0
  methodref rts_reportPrint 1 0 module 0
  methodref rts_reportFlush 0 0 module 0
  methodref r 0 0
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref rts_optionsSet 1 0 module 0
  function main
    local i 0
    local n 0
    code
      pushInt 21
      pushCon 0
      genList 2
      call0 8
      pushMod 1
      pushInt 1
      call1 7
      assF
      pushLoc 1
      pushInt 3
      assF
      pushMod 1
      pushCon 5
      oper Op2Ne
      jpz few
      pushLoc 1
      pushInt 400
      assF
    few:
      pushCon 1
      genList 1
      call0 6
      pushInt 2
      pushInt 7
      pushInt 1
      pushInt 5
      pushInt 0
      pushInt 6
      pushInt 0
      pushInt 3
      pushInt 0
      pushInt 0
      pushInt 2
      call1 7
      callRep 5 11
      pushLoc 0
      pushInt 1
      assF
    again:
      pushLoc 0
      pushLoc 1
      oper Op2Le
      jpz done
      pushInt 0
      pushLoc 0
      callRep 5 2
      pushLoc 0
      pushLoc 0
      pushInt 1
      oper Op2Pl
      assF
      goto again
    done:
      pushInt 1
      callRep 5 1
      pushCon 8
      genList 1
      call0 6
      pushCon 2
      genList 1
      call0 6
      ret
    end
  end
  function onterm
    code
      pushCon 3
      genList 1
      call0 6
      pushInt 2
      pushInt 7
      pushInt 1
      pushInt 5
      pushInt 0
      pushInt 6
      pushInt 0
      pushInt 3
      pushInt 0
      pushInt 0
      pushInt 3
      call1 7
      callRep 5 11
      ret
    end
  end
  report r
    local v 0
    code
      pushMod 0
      call0 0
      repSetOp
      jpe 9 ev9
      jpe 8 ev8
      jpe 15 ev15
      ret
    ev9:
      pushLoc 0
      genList 1
      call0 1
      ret
    ev8:
      pushInt 13
      pushInt 0
      genList 2
      call0 2
      ret
    ev15:
      pushCon 4
      call0 3
      pushLoc 0
      call0 3
      pushCon 9
      call0 3
      call0 4
      ret
    end
  end
end
)qasm";

std::string termRepProgram() {
  std::string text = kTermRep;
  text.replace(text.find("@PAD@"), 5, "|" + std::string(3000, 'x') + "|");
  return text;
}

// A report statement blocked on its destination (START's open of a FIFO
// whose reader comes late, OUTPUT's write into a FIFO nobody reads) when the
// terminate function starts the report again on another file: the function
// runs once the statement returned, never inside it, and every row goes
// once, whole and in order, where the program last sent it.
TEST(TerminateObjects, AReportStatementRunsTheFunctionAfterItReturns) {
  std::string module = assemble("termrep", termRepProgram());
  for (const char* mode : {"start", "output"}) {
    SCOPED_TRACE(mode);
    bool start = std::strcmp(mode, "start") == 0;
    std::string path = fifo("termrep");
    std::string other = rowPath("termrepalt");
    int reader = start ? -1 : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    Program p(module, {mode, path, other}, false, kNoLastResort);
    ASSERT_TRUE(p.waitFor("starting\n")) << p.errors();
    ASSERT_TRUE(qbxtest::waitUntil([&] { return blocked(p.pid); }));
    kill(p.pid, SIGTERM);
    ASSERT_TRUE(qbxtest::waitUntil([&] { return !qbxtest::signalPending(p.pid, SIGTERM); }));
    // The reader comes (START), or reads at last (OUTPUT).
    if (start) reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string first = drain(reader);
    close(reader);
    EXPECT_TRUE(endedWell(p.end(), p));
    EXPECT_EQ(p.seen, "starting\nterminate function\nfinished\nwent on\n");
    std::string all = first + qbxtest::readFile(other);
    std::istringstream lines(all);
    int expected = 1;
    for (std::string line; std::getline(lines, line); ++expected) {
      std::ostringstream want;
      want << "row " << std::setw(11) << expected << "|" << std::string(3000, 'x') << "|";
      ASSERT_EQ(line, want.str()) << "line " << expected;
    }
    EXPECT_EQ(expected - 1, start ? 3 : 400);
    if (start) {
      EXPECT_EQ(first, "") << "the rows went to the first file";
    }
  }
}

// staxterm: an XML writer to a file, the terminate function writing into it:
//   OPTIONS ON TERMINATE SIGNAL CALL onterm   WHENEVER ANY ERROR CONTINUE
//   LET w = xml.StaxWriter.Create()  DISPLAY "started"  CALL w.writeTo(arg_val(1))
//   CALL w.startDocument("", "", -1)  CALL w.startElement("list")
//   FOR i = 1 TO 20000  CALL w.emptyElement("item")  END FOR
//   CALL w.endDocument()  CALL w.close()  DISPLAY "went on ", status
//   FUNCTION onterm()  DISPLAY "terminate function"  CALL w.emptyElement("onterm")
const char kStaxTerm[] = R"qasm(module staxterm
  extension xml
  modref "<builtin>"
  modref "xml.StaxWriter"
  const string "onterm"
  const string "started"
  const string ""
  const string "list"
  const string "item"
  const string "went on "
  const string "terminate function"
  type integer
  type object xml.StaxWriter
  global status 0
  modvar w 1
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref rts_optionsSet 1 0 module 0
  methodref Create 0 1 module 1
  methodref writeTo 2 0 module 1
  methodref startDocument 4 0 module 1
  methodref startElement 2 0 module 1
  methodref emptyElement 2 0 module 1
  methodref endDocument 1 0 module 1
  methodref close 1 0 module 1
  function main
    local i 0
    code
    start:
      pushInt 21
      pushCon 0
      genList 2
      call0 2
      pushMod 0
      call1 3
      assF
      pushCon 1
      genList 1
      call0 0
      pushMod 0
      pushInt 1
      call1 1
      call0 4
      pushMod 0
      pushCon 2
      pushCon 2
      pushInt -1
      call0 5
      pushMod 0
      pushCon 3
      call0 6
      pushLoc 0
      pushInt 0
      assF
    again:
      pushLoc 0
      pushInt 20000
      oper Op2Lt
      jpz done
      pushMod 0
      pushCon 4
      call0 7
      pushLoc 0
      pushLoc 0
      pushInt 1
      oper Op2Pl
      assF
      goto again
    done:
      pushMod 0
      call0 8
      pushMod 0
      call0 9
      pushCon 5
      pushGlb 0
      genList 2
      call0 0
      ret
    end
    catch start 3 0 0
  end
  function onterm
    code
      pushCon 6
      genList 1
      call0 0
      pushMod 0
      pushCon 0
      call0 7
      ret
    end
  end
end
)qasm";

// An XML writer blocked in a write into a FIFO its reader reads late, when
// the terminate function writes an element into it: the function runs once
// the call returned, and the reader gets the whole document, the function's
// element among the others, every byte once.
TEST(TerminateObjects, AnXmlWriterBlockedOnAFifoLosesNoByte) {
  std::string path = fifo("termstax");
  int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  Program p(assemble("staxterm", kStaxTerm), {path}, false, kNoLastResort);
  ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
  ASSERT_TRUE(qbxtest::waitUntil([&] { return blocked(p.pid); }));
  kill(p.pid, SIGTERM);
  ASSERT_TRUE(qbxtest::waitUntil([&] { return !qbxtest::signalPending(p.pid, SIGTERM); }));
  std::string doc = drain(reader);
  close(reader);
  EXPECT_TRUE(endedWell(p.end(), p));
  EXPECT_EQ(p.seen, "started\nterminate function\nwent on           0\n");
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = doc.find(what); at != std::string::npos; at = doc.find(what, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("<item/>"), 20000u);
  EXPECT_EQ(count("<onterm/>"), 1u);
  EXPECT_EQ(doc.size(), 140034u + 9u);
  EXPECT_EQ(doc.substr(doc.size() - 7), "</list>") << doc.substr(doc.size() - 40);
}

// The same writer into a command's pipe (writeToPipe; saveToPipe writes
// through the same callback): the command passes the document on to a FIFO
// read late, so the program's write into the pipe waits; the terminate
// function's SIGTERM cuts it, the write goes on with what it had not passed
// on, and the reader gets the whole document with the function's element.
TEST(TerminateObjects, AnXmlWriterBlockedOnAPipeLosesNoByte) {
  std::string path = fifo("termstaxpipe");
  int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // 60,000 items: more than the pipe, the command's buffer and the FIFO hold.
  std::string text = kStaxTerm;
  text.replace(text.find("methodref writeTo 2 0 module 1"), 30, "methodref writeToPipe 2 0 module 1");
  text.replace(text.find("pushInt 20000\n"), 14, "pushInt 30000\n      pushInt 2\n      oper Op2Mu\n");
  Program p(assemble("staxpipe", text), {"cat > '" + path + "'"}, false, kNoLastResort);
  ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
  // Once the document reached the FIFO the writer is among its items (the
  // program may block in the command's start before), and then blocked.
  ASSERT_TRUE(qbxtest::waitUntil([&] {
    int queued = 0;
    return ioctl(reader, FIONREAD, &queued) == 0 && queued > 0 && blocked(p.pid);
  }));
  kill(p.pid, SIGTERM);
  ASSERT_TRUE(qbxtest::waitUntil([&] { return !qbxtest::signalPending(p.pid, SIGTERM); }));
  std::string doc = drain(reader);
  close(reader);
  EXPECT_TRUE(endedWell(p.end(), p));
  EXPECT_EQ(p.seen, "started\nterminate function\nwent on           0\n");
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = doc.find(what); at != std::string::npos; at = doc.find(what, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("<item/>"), 60000u);
  EXPECT_EQ(count("<onterm/>"), 1u);
  EXPECT_EQ(doc.size(), 420034u + 9u);
  ASSERT_GE(doc.size(), 7u);
  EXPECT_EQ(doc.substr(doc.size() - 7), "</list>");
}

// deferdrain: DEFER INTERRUPT, then an answer of 300 KB to the first
// request, and the program ends (its end waits for the answer):
//   DEFER INTERRUPT   LET sb = <300 blocks of 1000 bytes>
//   CALL com.WebServiceEngine.Start()   DISPLAY "port ", fgl_getenv("QBXAPPSERVER")
//   LET req = com.WebServiceEngine.GetHTTPServiceRequest(-1)
//   CALL req.sendTextResponse(200, "OK", sb.toString())   DISPLAY "answered"
const char kDeferDrain[] = R"qasm(module deferdrain
  extension com
  modref "<builtin>"
  modref "com.WebServiceEngine"
  modref "com.HttpServiceRequest"
  modref "base.StringBuffer"
  const string "QBXAPPSERVER"
  const string "port "
  const string "OK"
  const string "answered"
  const string "@BLOCK@"
  type integer
  type string
  type object com.HttpServiceRequest
  type object "base.StringBuffer"
  methodref rts_display 1 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref rts_deferInterrupt 0 0 module 0
  methodref Start 0 0 module 1
  methodref GetHTTPServiceRequest 1 1 module 1
  methodref sendTextResponse 4 0 module 2
  methodref create 0 1 module 3
  methodref append 2 0 module 3
  methodref toString 1 1 module 3
  function main
    local req 2
    local sb 3
    local i 0
    local body 1
    code
      call0 2
      pushLoc 1
      call1 6
      assF
      pushLoc 2
      pushInt 0
      assF
    fill:
      pushLoc 2
      pushInt 300
      oper Op2Lt
      jpz filled
      pushLoc 1
      pushCon 4
      call0 7
      pushLoc 2
      pushLoc 2
      pushInt 1
      oper Op2Pl
      assF
      goto fill
    filled:
      pushLoc 3
      pushLoc 1
      call1 8
      assF
      call0 3
      pushCon 1
      pushCon 0
      call1 1
      genList 2
      call0 0
      pushLoc 0
      pushInt -1
      call1 4
      assF
      pushLoc 0
      pushInt 200
      pushCon 2
      pushLoc 3
      call0 5
      pushCon 3
      genList 1
      call0 0
      ret
    end
  end
end
)qasm";

// Without a WHENEVER in MAIN the lock wait's -244 ends the program, signal
// or not: the program ends with status 1 and the error, and the function,
// due since the signal, does not run.
TEST(TerminateAfterErrors, AnErrorThatEndsTheProgramEndsItBeforeTheFunction) {
  std::string text = kTermErr;
  size_t at = text.find("    catch start 3 0 0\n");
  ASSERT_NE(at, std::string::npos);
  text.erase(at, 22);
  std::string module = assemble("termerrstop", text);
  std::string db = rowPath("errstop") + ".db";
  unlink(db.c_str());
  LockHolder holder(db);
  ASSERT_TRUE(holder.locked);
  Program p(module, {"lock", db, "fn", "2"}, false, kNoLastResort);
  ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
  ASSERT_TRUE(qbxtest::waitUntil([&] { return blocked(p.pid); }));
  kill(p.pid, SIGTERM);
  EXPECT_TRUE(endedWithOne(p.end(), p));
  EXPECT_EQ(p.seen, "started\n");
  EXPECT_NE(p.errors().find("-244"), std::string::npos) << p.errors();
}

// termcall: an error at every turn of a loop, handled by a WHENEVER CALL:
//   WHENEVER ANY ERROR CALL h   OPTIONS ON TERMINATE SIGNAL CALL onterm
//   WHILE done = 0  LET x = 1 / 0  END WHILE
//   DISPLAY "went on ", status
//   FUNCTION h()  LET calls = calls + 1  IF calls = 1 THEN DISPLAY "started" END IF
//   FUNCTION onterm()  WHENEVER ANY ERROR CALL oh
//     DISPLAY "terminate function"  LET done = 1  LET y = 1 / 0
//     DISPLAY "function went on"
//   FUNCTION oh()  DISPLAY "function's handler"
const char kTermCall[] = R"qasm(module termcall
  modref "<builtin>"
  const string "onterm"
  const string "started"
  const string "terminate function"
  const string "went on "
  const string "handler"
  const string "function's handler"
  const string "function went on"
  type integer
  global status 0
  modvar done 0
  modvar calls 0
  methodref rts_display 1 0 module 0
  methodref rts_optionsSet 1 0 module 0
  methodref h 0 0
  methodref oh 0 0
  function main
    local x 0
    code
    start:
      pushInt 21
      pushCon 0
      genList 2
      call0 1
    loop:
      pushMod 0
      pushInt 0
      oper Op2Eq
      jpz out
      pushLoc 0
      pushInt 1
      pushInt 0
      oper Op2Di
      assF
      goto loop
    out:
      pushCon 3
      pushGlb 0
      genList 2
      call0 0
      ret
    end
    catch start 3 2 2
  end
  function h
    code
    start:
      pushMod 1
      pushMod 1
      pushInt 1
      oper Op2Pl
      assF
      pushMod 1
      pushInt 1
      oper Op2Eq
      jpz later
      pushCon 1
      genList 1
      call0 0
    later:
      ret
    end
  end
  function onterm
    local y 0
    code
    start:
      pushCon 2
      genList 1
      call0 0
      pushMod 0
      pushInt 1
      assF
      pushLoc 0
      pushInt 1
      pushInt 0
      oper Op2Di
      assF
      pushCon 6
      genList 1
      call0 0
      ret
    end
    catch start 3 2 3
  end
  function oh
    code
    start:
      pushCon 5
      genList 1
      call0 0
      ret
    end
  end
end
)qasm";

// A stream of handled errors does not keep the function from running: it
// runs once the first is handled, inside the handler (at a boundary where no
// error is pending), and there its own WHENEVER CALL handles its own error;
// it is no error inside the handler (-6219). The program's STATUS after it
// is its own last statement's.
TEST(TerminateAfterErrors, TheFunctionRunsAmidHandledErrorsWithItsOwnWheneverCall) {
  std::string module = assemble("termcall", kTermCall);
  Program p(module, {}, false, kNoLastResort);
  ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
  kill(p.pid, SIGTERM);
  EXPECT_TRUE(endedWell(p.end(60), p));
  // STATUS is the last error's, or 0 when the function came right after the
  // handler's DISPLAY.
  const std::string before = "started\nterminate function\nfunction's handler\nfunction went on\nwent on ";
  EXPECT_TRUE(p.seen == before + "      -1202\n" || p.seen == before + "          0\n") << p.seen;
}

// termraise: a loop without errors, and a terminate function that ends it.
// Argument 1: "none", "raise" (the function divides by zero under WHENEVER
// ANY ERROR RAISE) or "value" (the function returns two values):
//   WHENEVER ANY ERROR CONTINUE   OPTIONS ON TERMINATE SIGNAL CALL onterm
//   DISPLAY "started"   WHILE done = 0  LET x = 1 + n * 2  LET n = n + 1  END WHILE
//   DISPLAY "went on ", x, n, " status ", status
//   FUNCTION onterm()  DISPLAY "terminate function"  LET done = 1
//     IF how = "raise" THEN LET y = 1 / 0 END IF
//     IF how = "value" THEN RETURN 7, 8 END IF
const char kTermRaise[] = R"qasm(module termraise
  modref "<builtin>"
  const string "onterm"
  const string "started"
  const string "terminate function"
  const string "went on "
  const string "raise"
  const string "value"
  const string " status "
  type integer
  type string
  global status 0
  modvar done 0
  modvar how 1
  methodref rts_display 1 0 module 0
  methodref rts_optionsSet 1 0 module 0
  methodref arg_val 1 1 module 0
  function main
    local x 0
    local n 0
    code
    start:
      pushInt 21
      pushCon 0
      genList 2
      call0 1
      pushMod 1
      pushInt 1
      call1 2
      assF
      pushCon 1
      genList 1
      call0 0
    loop:
      pushMod 0
      pushInt 0
      oper Op2Eq
      jpz out
      pushLoc 0
      pushInt 1
      pushLoc 1
      pushInt 2
      oper Op2Mu
      oper Op2Pl
      assF
      pushLoc 1
      pushLoc 1
      pushInt 1
      oper Op2Pl
      assF
      goto loop
    out:
      pushCon 3
      pushLoc 0
      pushLoc 1
      pushCon 6
      pushGlb 0
      genList 5
      call0 0
      ret
    end
    catch start 3 0 0
  end
  function onterm
    local y 0
    code
    start:
      pushCon 2
      genList 1
      call0 0
      pushMod 0
      pushInt 1
      assF
      pushMod 1
      pushCon 4
      oper Op2Eq
      jpz noraise
      pushLoc 0
      pushInt 1
      pushInt 0
      oper Op2Di
      assF
    noraise:
      pushMod 1
      pushCon 5
      oper Op2Eq
      jpz novalue
      pushInt 7
      pushInt 8
      retAll 2
    novalue:
      ret
    end
    catch start 3 4 0
  end
end
)qasm";

// A SIGTERM in a loop that raises no error runs the function at once. What
// the function returns is dropped: the program's expressions go on with
// their own values. An error the function raises out of itself ends the
// program with that error, as one raised out of MAIN does; it never becomes
// the error of the program's statement, whose WHENEVER would hide it.
TEST(TerminateAfterErrors, TheFunctionsOwnResultsAndRaisedErrorsStayOutOfTheProgram) {
  std::string module = assemble("termraise", kTermRaise);
  for (const char* how : {"none", "value", "raise"}) {
    SCOPED_TRACE(how);
    Program p(module, {how}, false, kNoLastResort);
    ASSERT_TRUE(p.waitFor("started\n")) << p.errors();
    kill(p.pid, SIGTERM);
    int raw = p.end(60);
    if (std::strcmp(how, "raise") == 0) {
      EXPECT_TRUE(endedWithOne(raw, p));
      EXPECT_NE(p.errors().find("-1202"), std::string::npos) << p.errors();
      EXPECT_EQ(p.seen, "started\nterminate function\n");
      continue;
    }
    EXPECT_TRUE(endedWell(raw, p));
    long long x = 0, n = 0, status = -1;
    size_t at = p.seen.find("went on ");
    ASSERT_NE(at, std::string::npos) << p.seen;
    ASSERT_EQ(std::sscanf(p.seen.c_str() + at, "went on %lld %lld status %lld", &x, &n, &status), 3) << p.seen;
    // The loop may not have begun when the signal came.
    EXPECT_EQ(x, n > 0 ? 1 + 2 * (n - 1) : 0) << p.seen;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(p.seen.substr(0, at), "started\nterminate function\n");
  }
}

// The end's wait for an answer its client reads late, under DEFER INTERRUPT:
// SIGINTs landing in that wait set INT_FLAG and the wait goes on, so the
// client gets the whole answer and a clean close, and the program ends with
// status 0.
TEST(SignalEnd, ADeferredInterruptLetsTheEndDeliverItsAnswers) {
  std::string text = kDeferDrain;
  text.replace(text.find("@BLOCK@"), 7, std::string(1000, 'y'));
  Program p(assemble("deferdrain", text), {}, true, kNoLastResort);
  int port = p.port();
  ASSERT_GT(port, 0) << p.errors();
  int client = request(port);
  ASSERT_GE(client, 0);
  ASSERT_TRUE(p.waitFor("answered\n")) << p.errors();
  // In the end's wait (the program's thread polls there every tenth of a
  // second), which two interrupts hit one after the other.
  ASSERT_TRUE(qbxtest::waitUntil([&] { return qbxtest::blockedIn(p.pid, {qbxtest::Sys::Poll, qbxtest::Sys::Ppoll}); }));
  signalAfterDelivery(p.pid, SIGINT, 0);
  signalAfterDelivery(p.pid, SIGINT, SIGINT);
  ASSERT_TRUE(qbxtest::waitUntil([&] { return !qbxtest::signalPending(p.pid, SIGINT); }));
  Ending e = readToEnd(client);
  EXPECT_FALSE(e.reset) << "the answer was cut after " << e.bytes.size() << " bytes";
  EXPECT_FALSE(e.timedOut);
  ASSERT_EQ(e.bytes.rfind("HTTP/1.1 200", 0), 0u) << e.bytes.substr(0, 80);
  size_t body = e.bytes.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(std::count(e.bytes.begin() + static_cast<long>(body), e.bytes.end(), 'y'), 300000);
  EXPECT_TRUE(endedWell(p.end(), p));
}

}  // namespace
