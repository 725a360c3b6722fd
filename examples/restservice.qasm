# restservice: a small REST service on 127.0.0.1 answering GET requests for
# /items with JSON through com.WebServiceEngine and com.HttpServiceRequest
# (extension com). QBXAPPSERVER names the port; unset or 0: a free one. The
# program prints the URL it listens on, answers as many requests as its first
# argument says (none: three; 0: without end) and stops.
# A service outlives its clients' failures: GetHTTPServiceRequest raises
# -15575 when a client connected and left without a whole request (a port
# probe, a health check) and -15565 when the server could not take the
# request (malformed, too large, ...); an answer fails when the client is
# gone. Each failure is logged and the next request taken. The request in
# hand is dropped first (LET s = NULL): while one is open the server hands out
# no other ("Request in progress"). Behind a front server
# (QBXAPPSERVER=host:port) -15575 "Disconnected by HLM" says the front server
# is gone (it no longer takes the connection): the program says so and stops.
#   DEFINE s com.HttpServiceRequest, path, m STRING, n, limit INTEGER
#   IF length(qbx_getenv("QBXAPPSERVER")) = 0 THEN CALL qbx_setenv("QBXAPPSERVER", "0") END IF
#   LET limit = 3   IF num_args() > 0 THEN LET limit = arg_val(1) END IF
#   CALL com.WebServiceEngine.Start()
#   DISPLAY "listening on http://127.0.0.1:", qbx_getenv("QBXAPPSERVER"), "/items"
#   WHILE limit = 0 OR n < limit
#     LET s = NULL
#     TRY
#       LET s = com.WebServiceEngine.GetHTTPServiceRequest(-1)
#     CATCH
#       IF status = -15575 AND err_get(status) =
#           "The connection of the web-service request was closed: Disconnected by HLM\n" THEN
#         DISPLAY "server is down: ", status   EXIT WHILE
#       END IF
#       DISPLAY "skipped: ", status   CONTINUE WHILE
#     END TRY
#     TRY
#       LET path = s.getUrlPath()   LET m = s.getMethod()   DISPLAY m, " ", path
#       CALL s.setResponseHeader("Content-Type", "application/json")
#       CASE
#         WHEN m <> "GET"          CALL s.sendTextResponse(405, "Method Not Allowed", '{"error":"only GET"}')
#         WHEN path = "/items"     CALL s.sendTextResponse(200, "OK", '[{"id":7,"name":"pear"}]')
#         WHEN path = "/items/7"   CALL s.sendTextResponse(200, "OK", '{"id":7,"name":"pear"}')
#         OTHERWISE                CALL s.sendTextResponse(404, "Not Found", '{"error":"no such item"}')
#       END CASE
#       LET n = n + 1
#     CATCH
#       DISPLAY "not answered: ", status
#     END TRY
#   END WHILE
#   DISPLAY "stopped"
module restservice
  extension com
  modref "<builtin>"
  modref "com.WebServiceEngine"
  modref "com.HttpServiceRequest"
  const string "QBXAPPSERVER"
  const string "0"
  const string "listening on http://127.0.0.1:"
  const string "/items"
  const string " "
  const string "Content-Type"
  const string "application/json"
  const string "GET"
  const string "OK"
  const string "[{\"id\":7,\"name\":\"pear\"}]"
  const string "/items/7"
  const string "{\"id\":7,\"name\":\"pear\"}"
  const string "Not Found"
  const string "{\"error\":\"no such item\"}"
  const string "Method Not Allowed"
  const string "{\"error\":\"only GET\"}"
  const string "stopped"
  const string "skipped: "
  const string "not answered: "
  const string "server is down: "
  const string "The connection of the web-service request was closed: Disconnected by HLM\n"
  type integer
  type string
  type object com.HttpServiceRequest
  global status 0
  methodref rts_display 1 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref qbx_setenv 2 0 module 0
  methodref length 1 1 module 0
  methodref Start 0 0 module 1
  methodref GetHTTPServiceRequest 1 1 module 1
  methodref getUrlPath 1 1 module 2
  methodref getMethod 1 1 module 2
  methodref setResponseHeader 3 0 module 2
  methodref sendTextResponse 4 0 module 2
  methodref num_args 0 1 module 0
  methodref arg_val 1 1 module 0
  methodref err_get 1 1 module 0
  function main
    local s 2
    local path 1
    local m 1
    local n 0
    local limit 0
    code
      pushCon 0
      call1 1
      call1 3
      pushInt 0
      oper Op2Eq
      jpz limits
      pushCon 0
      pushCon 1
      call0 2
    limits:
      pushLoc 4
      pushInt 3
      assF
      call1 10
      pushInt 0
      oper Op2Gt
      jpz start
      pushLoc 4
      pushInt 1
      call1 11
      assF
    start:
      call0 4
      pushCon 2
      pushCon 0
      call1 1
      pushCon 3
      genList 3
      call0 0
      pushLoc 3
      pushInt 0
      assF
    top:
      pushLoc 4
      pushInt 0
      oper Op2Eq
      jnz more
      pushLoc 3
      pushLoc 4
      oper Op2Lt
      jpz done
    more:
      pushLoc 0
      pushNull
      assF
    take:
      pushLoc 0
      pushInt -1
      call1 5
      assF
    answer:
      pushLoc 1
      pushLoc 0
      call1 6
      assF
      pushLoc 2
      pushLoc 0
      call1 7
      assF
      pushLoc 2
      pushCon 4
      pushLoc 1
      genList 3
      call0 0
      pushLoc 0
      pushCon 5
      pushCon 6
      call0 8
      pushLoc 2
      pushCon 7
      oper Op2Eq
      jpz refused
      pushLoc 1
      pushCon 3
      oper Op2Eq
      jpz one
      pushLoc 0
      pushInt 200
      pushCon 8
      pushCon 9
      call0 9
      goto answered
    one:
      pushLoc 1
      pushCon 10
      oper Op2Eq
      jpz missing
      pushLoc 0
      pushInt 200
      pushCon 8
      pushCon 11
      call0 9
      goto answered
    missing:
      pushLoc 0
      pushInt 404
      pushCon 12
      pushCon 13
      call0 9
      goto answered
    refused:
      pushLoc 0
      pushInt 405
      pushCon 14
      pushCon 15
      call0 9
    answered:
      pushLoc 3
      pushLoc 3
      pushInt 1
      oper Op2Pl
      assF
    handlers:
      goto top
    skipped:
      pushGlb 0
      pushInt -15575
      oper Op2Eq
      jpz logged
      pushGlb 0
      call1 12
      pushCon 20
      oper Op2Eq
      jpz logged
      pushCon 19
      pushGlb 0
      genList 2
      call0 0
      goto done
    logged:
      pushCon 17
      pushGlb 0
      genList 2
      call0 0
      goto top
    failed:
      pushCon 18
      pushGlb 0
      genList 2
      call0 0
      goto top
    done:
      pushCon 16
      genList 1
      call0 0
      ret
    end
    catch take 3 3 skipped
    catch answer 3 3 failed
    catch handlers 3 1 0
  end
end
