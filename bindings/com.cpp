// Binding module of the com package: the extension library com.so that a
// program importing "com" loads. It lists the eleven class descriptors of
// libqbxnwx and one row per method built so far, and starts and ends the
// library. Signature texts are ours (see README).
#include "NWXLibClass.h"
#include "bindingStart.h"
#include "builtin/com/COMLibrary.h"
#include "myPCode_reader.h"

extern "C" {

// The kind letter at the end of a list row chooses this value by token pasting: COM_ACCESS_##kind
// with C becomes COM_ACCESS_C, so 2, in the last field of the table row. C marks a class method,
// called without an object, so its parameter count equals the declared parameters:
// HttpRequest.Create takes url and counts 1, WebServiceEngine.Start takes nothing and counts 0.
// The plain functions have no kind letter; COM_WS_ROW writes 0 in that field. A letter other than
// C or X would paste an undefined name and stop the build.
#define COM_ACCESS_C 2
// X marks an instance method. Its object counts as a parameter, so the count is one more than the
// signature shows: setHeader with name and value counts 3, clearHeaders counts 1. A count that
// forgets the object still compiles, since nothing here compares it with the text. In COM_ROW and
// COM_QROW the letter also goes into the function name, but the REST list keeps the two apart:
// RegisterRestResources has stem X and kind C, so its function is
// WebServiceEngine_X_RegisterRestResources while its access value is 2. Its count of -1 stands for
// a variable number.
#define COM_ACCESS_X 1
// Turns a list row into the declaration of its function, because usrFunctions can take an address
// only of a name already declared. HttpRequest, setVersion, X becomes int
// HttpRequest_X_setVersion(int argc). The texts and counts of the row are ignored here. The
// expansions sit inside the extern "C" block, so the names are not mangled, and a definition must
// agree in spelling and linkage. A row whose function is defined nowhere still compiles; the gap
// appears when the module is linked or loaded.
#define COM_METHOD(cls, name, params, result, npar, nret, kind) QBX_API int cls##_##kind##_##name(int argc);
// Turns the same list row into one initializer of usrFunctions. The text is a run of adjacent
// literals that the compiler joins: the row of HttpResponse.getHeader gives
// "com.HttpResponse.getHeader(name:STRING)STRING", then HttpResponse_X_getHeader, 2, 1 and 1. With
// an empty result the text ends at the closing parenthesis. Commas in a parameter text do not
// split it, since a quoted literal is one macro argument. cls serves both as class name and as
// function stem; where these differ, as with com.util and Util, COM_QROW takes them separately.
// The final comma lets expansions follow one another.
#define COM_ROW(cls, name, params, result, npar, nret, kind) \
  {"com." #cls "." #name "(" params ")" result, cls##_##kind##_##name, npar, nret, COM_ACCESS_##kind},

// class, name, parameters, result, parameter count (the object of an instance
// method included), result count, C class / X instance method.
#define COM_METHODS(M)                                                                              \
  M(HttpRequest, Create, "url:STRING", "com.HttpRequest", 1, 1, C)                                  \
  M(HttpRequest, setVersion, "version:STRING", "", 2, 0, X)                                         \
  M(HttpRequest, setMethod, "method:STRING", "", 2, 0, X)                                           \
  M(HttpRequest, setHeader, "name:STRING,value:STRING", "", 3, 0, X)                                \
  M(HttpRequest, removeHeader, "name:STRING", "", 2, 0, X)                                          \
  M(HttpRequest, clearHeaders, "", "", 1, 0, X)                                                     \
  M(HttpRequest, setCharset, "charset:STRING", "", 2, 0, X)                                         \
  M(HttpRequest, setAuthentication, "login:STRING,password:STRING,scheme:STRING,realm:STRING", "", 5, 0, X) \
  M(HttpRequest, clearAuthentication, "", "", 1, 0, X)                                              \
  M(HttpRequest, setProxyAuthentication, "login:STRING,password:STRING,scheme:STRING,realm:STRING", "", 5, 0, X) \
  M(HttpRequest, setProxy, "location:STRING,port:INTEGER", "", 3, 0, X)                             \
  M(HttpRequest, setTimeOut, "seconds:INTEGER", "", 2, 0, X)                                        \
  M(HttpRequest, setConnectionTimeOut, "seconds:INTEGER", "", 2, 0, X)                              \
  M(HttpRequest, setMaximumResponseLength, "kilobytes:INTEGER", "", 2, 0, X)                        \
  M(HttpRequest, setAutoReply, "flag:INTEGER", "", 2, 0, X)                                         \
  M(HttpRequest, setAutoCookies, "flag:INTEGER", "", 2, 0, X)                                       \
  M(HttpRequest, setKeepConnection, "flag:INTEGER", "", 2, 0, X)                                    \
  M(HttpRequest, setBodyChunk, "flag:INTEGER", "", 2, 0, X)                                         \
  M(HttpRequest, setMultipartType, "type:STRING,start:STRING,boundary:STRING", "", 4, 0, X)         \
  M(HttpRequest, doRequest, "", "", 1, 0, X)                                                        \
  M(HttpRequest, doTextRequest, "text:STRING", "", 2, 0, X)                                         \
  M(HttpRequest, doXmlRequest, "document:xml.DomDocument", "", 2, 0, X)                             \
  M(HttpRequest, beginXmlRequest, "", "xml.StaxWriter", 1, 1, X)                                   \
  M(HttpRequest, endXmlRequest, "writer:xml.StaxWriter", "", 2, 0, X)                               \
  M(HttpRequest, doFileRequest, "path:STRING", "", 2, 0, X)                                         \
  M(HttpRequest, doDataRequest, "data:BYTE", "", 2, 0, X)                                           \
  M(HttpRequest, doFormEncodedRequest, "query:STRING,utf8:INTEGER", "", 3, 0, X)                    \
  M(HttpRequest, getResponse, "", "com.HttpResponse", 1, 1, X)                                      \
  M(HttpRequest, getAsyncResponse, "", "com.HttpResponse", 1, 1, X)                                 \
  M(HttpResponse, getStatusCode, "", "INTEGER", 1, 1, X)                                            \
  M(HttpResponse, getStatusDescription, "", "STRING", 1, 1, X)                                      \
  M(HttpResponse, getHeader, "name:STRING", "STRING", 2, 1, X)                                      \
  M(HttpResponse, getHeaderCount, "", "INTEGER", 1, 1, X)                                           \
  M(HttpResponse, getHeaderName, "index:INTEGER", "STRING", 2, 1, X)                                \
  M(HttpResponse, getHeaderValue, "index:INTEGER", "STRING", 2, 1, X)                               \
  M(HttpResponse, getMultipartType, "", "STRING", 1, 1, X)                                          \
  M(HttpResponse, getPartCount, "", "INTEGER", 1, 1, X)                                             \
  M(HttpResponse, getServerCookies, "cookies:DYNAMIC ARRAY OF WSServerCookiesType", "", 2, 0, X)  \
  M(HttpResponse, getXmlResponse, "", "xml.DomDocument", 1, 1, X)                                   \
  M(HttpResponse, beginXmlResponse, "", "xml.StaxReader", 1, 1, X)                                 \
  M(HttpResponse, endXmlResponse, "reader:xml.StaxReader", "", 2, 0, X)                             \
  M(HttpResponse, getTextResponse, "", "STRING", 1, 1, X)                                           \
  M(HttpResponse, getFileResponse, "", "STRING", 1, 1, X)                                           \
  M(HttpResponse, getDataResponse, "data:BYTE", "", 2, 0, X)

// Expands the list for the declarations; usrFunctions expands it again with COM_ROW. As both come
// from one list, a new method needs one row, and the function declared is the one whose address
// enters the table. The other lists work the same way with their own pair of macros. HttpRequest
// and HttpResponse have further rows in COM_SERVICE_PART_METHODS, so look there too before adding
// a method: the same row in two lists would compile, because a repeated declaration is legal, and
// would put the method into the table twice.
COM_METHODS(COM_METHOD)

// com.HttpServiceRequest: the request getters, the body readers and the
// answer (objects handed out by com.WebServiceEngine.GetHTTPServiceRequest
// and HandleRequest).
#define COM_SERVICE_METHODS(M)                                                                           \
  M(HttpServiceRequest, getUrl, "", "STRING", 1, 1, X)                                                   \
  M(HttpServiceRequest, getUrlHost, "", "STRING", 1, 1, X)                                               \
  M(HttpServiceRequest, getUrlPort, "", "INTEGER", 1, 1, X)                                              \
  M(HttpServiceRequest, getUrlPath, "", "STRING", 1, 1, X)                                               \
  M(HttpServiceRequest, getMethod, "", "STRING", 1, 1, X)                                                \
  M(HttpServiceRequest, getRequestVersion, "", "STRING", 1, 1, X)                                        \
  M(HttpServiceRequest, hasRequestKeepConnection, "", "INTEGER", 1, 1, X)                                \
  M(HttpServiceRequest, getRequestHeader, "name:STRING", "STRING", 2, 1, X)                              \
  M(HttpServiceRequest, getRequestHeaderCount, "", "INTEGER", 1, 1, X)                                   \
  M(HttpServiceRequest, getRequestHeaderName, "position:INTEGER", "STRING", 2, 1, X)                     \
  M(HttpServiceRequest, getRequestHeaderValue, "position:INTEGER", "STRING", 2, 1, X)                    \
  M(HttpServiceRequest, findRequestCookie, "name:STRING", "STRING", 2, 1, X)                             \
  M(HttpServiceRequest, getRequestMultipartType, "", "STRING", 1, 1, X)                                  \
  M(HttpServiceRequest, getRequestPartCount, "", "INTEGER", 1, 1, X)                                     \
  M(HttpServiceRequest, readFormEncodedRequest, "utf8:INTEGER", "STRING", 2, 1, X)                       \
  M(HttpServiceRequest, readTextRequest, "", "STRING", 1, 1, X)                                          \
  M(HttpServiceRequest, readFileRequest, "", "STRING", 1, 1, X)                                          \
  M(HttpServiceRequest, setResponseHeader, "name:STRING,value:STRING", "", 3, 0, X)                      \
  M(HttpServiceRequest, sendResponse, "code:INTEGER,description:STRING", "", 3, 0, X)                    \
  M(HttpServiceRequest, sendTextResponse, "code:INTEGER,description:STRING,text:STRING", "", 4, 0, X)

COM_SERVICE_METHODS(COM_METHOD)

// com.WebOperation, com.WebService and com.WebServiceEngine: operations,
// services, the engine's registration, request loop, faults and options.
// "variable" parameters are passed by reference (any type).
#define COM_WEB_METHODS(M)                                                                                   \
  M(WebOperation, CreateRPCStyle, "function:STRING,operation:STRING,input:*AnyType,output:*AnyType", "com.WebOperation", 4, 1, C) \
  M(WebOperation, CreateOneWayRPCStyle, "function:STRING,operation:STRING,input:*AnyType", "com.WebOperation", 3, 1, C) \
  M(WebOperation, CreateDOCStyle, "function:STRING,operation:STRING,input:*AnyType,output:*AnyType", "com.WebOperation", 4, 1, C) \
  M(WebOperation, CreateOneWayDOCStyle, "function:STRING,operation:STRING,input:*AnyType", "com.WebOperation", 3, 1, C) \
  M(WebOperation, setInputEncoded, "flag:INTEGER", "", 2, 0, X)                                              \
  M(WebOperation, setOutputEncoded, "flag:INTEGER", "", 2, 0, X)                                             \
  M(WebOperation, setInputAction, "action:STRING", "", 2, 0, X)                                              \
  M(WebOperation, setOutputAction, "action:STRING", "", 2, 0, X)                                             \
  M(WebOperation, addInputHeader, "header:*AnyType", "", 2, 0, X)                                            \
  M(WebOperation, addOutputHeader, "header:*AnyType", "", 2, 0, X)                                           \
  M(WebOperation, addFault, "fault:*AnyType,action:STRING", "", 3, 0, X)                                     \
  M(WebOperation, setComment, "text:STRING", "", 2, 0, X)                                                    \
  M(WebOperation, initiateSession, "flag:INTEGER", "", 2, 0, X)                                              \
  M(WebService, CreateWebService, "name:STRING,namespace:STRING", "com.WebService", 2, 1, C)                 \
  M(WebService, CreateStatefulWebService, "name:STRING,namespace:STRING,state:*AnyType", "com.WebService", 3, 1, C) \
  M(WebService, setComment, "text:STRING", "", 2, 0, X)                                                      \
  M(WebService, createHeader, "header:*AnyType,encoded:INTEGER", "", 3, 0, X)                                \
  M(WebService, createFault, "fault:*AnyType,encoded:INTEGER", "", 3, 0, X)                                  \
  M(WebService, publishOperation, "operation:com.WebOperation,action:STRING", "", 3, 0, X)                   \
  M(WebService, setFeature, "feature:STRING,value:STRING", "", 3, 0, X)                                      \
  M(WebService, generateWSDL, "location:STRING", "xml.DomDocument", 2, 1, X)                                 \
  M(WebService, saveWSDL, "location:STRING", "INTEGER", 2, 1, X)                                             \
  M(WebService, registerWSDLHandler, "function:STRING", "", 2, 0, X)                                         \
  M(WebService, registerInputRequestHandler, "function:STRING", "", 2, 0, X)                                 \
  M(WebService, registerOutputRequestHandler, "function:STRING", "", 2, 0, X)                                \
  M(WebService, registerInputHttpVariable, "record:*AnyType", "", 2, 0, X)                                   \
  M(WebService, registerOutputHttpVariable, "record:*AnyType", "", 2, 0, X)                                  \
  M(WebServiceEngine, RegisterService, "service:com.WebService", "", 1, 0, C)                                \
  M(WebServiceEngine, Start, "", "", 0, 0, C)                                                                \
  M(WebServiceEngine, ProcessServices, "timeout:INTEGER", "INTEGER", 1, 1, C)                                \
  M(WebServiceEngine, Flush, "", "INTEGER", 0, 1, C)                                                         \
  M(WebServiceEngine, SetRestError, "code:INTEGER,error:*AnyType", "", 2, 0, C)                              \
  M(WebServiceEngine, SetFaultCode, "code:STRING,namespace:STRING", "", 2, 0, C)                             \
  M(WebServiceEngine, SetFaultString, "text:STRING", "", 1, 0, C)                                            \
  M(WebServiceEngine, SetFaultDetail, "detail:*AnyType", "", 1, 0, C)                                        \
  M(WebServiceEngine, SetOption, "name:STRING,value:STRING", "", 2, 0, C)                                    \
  M(WebServiceEngine, GetOption, "name:STRING", "STRING", 1, 1, C)                                           \
  M(WebServiceEngine, GetHTTPServiceRequest, "timeout:INTEGER", "com.HttpServiceRequest", 1, 1, C)          \
  M(WebServiceEngine, HandleRequest, "timeout:INTEGER,status:*AnyType", "com.HttpServiceRequest", 2, 1, C)

COM_WEB_METHODS(COM_METHOD)
// com.HttpServiceRequest: the query, the other body readers and the senders;
// com.HttpPart and the part methods of the message classes.
#define COM_SERVICE_PART_METHODS(M)                                                                      \
  M(HttpServiceRequest, getUrlQuery, "query:DYNAMIC ARRAY OF RECORD", "", 2, 0, X)                       \
  M(HttpServiceRequest, readXmlRequest, "", "xml.DomDocument", 1, 1, X)                                  \
  M(HttpServiceRequest, readDataRequest, "data:BYTE", "", 2, 0, X)                                       \
  M(HttpServiceRequest, beginXmlRequest, "", "xml.StaxReader", 1, 1, X)                                  \
  M(HttpServiceRequest, endXmlRequest, "reader:xml.StaxReader", "", 2, 0, X)                             \
  M(HttpServiceRequest, setResponseVersion, "version:STRING", "", 2, 0, X)                               \
  M(HttpServiceRequest, setResponseCharset, "charset:STRING", "", 2, 0, X)                               \
  M(HttpServiceRequest, setResponseCookies, "cookies:DYNAMIC ARRAY OF WSServerCookiesType", "", 2, 0, X) \
  M(HttpServiceRequest, setResponseMultipartType, "type:STRING,start:STRING,boundary:STRING", "", 4, 0, X) \
  M(HttpServiceRequest, sendXmlResponse, "code:INTEGER,description:STRING,document:xml.DomDocument", "", 4, 0, X) \
  M(HttpServiceRequest, sendFileResponse, "code:INTEGER,description:STRING,path:STRING", "", 4, 0, X)    \
  M(HttpServiceRequest, sendDataResponse, "code:INTEGER,description:STRING,data:BYTE", "", 4, 0, X)      \
  M(HttpServiceRequest, beginXmlResponse, "code:INTEGER,description:STRING", "xml.StaxWriter", 3, 1, X)  \
  M(HttpServiceRequest, endXmlResponse, "writer:xml.StaxWriter", "", 2, 0, X)                            \
  M(HttpServiceRequest, addResponsePart, "part:com.HttpPart", "", 2, 0, X)                               \
  M(HttpServiceRequest, getRequestPart, "position:INTEGER", "com.HttpPart", 2, 1, X)                     \
  M(HttpServiceRequest, getRequestPartFromID, "id:STRING", "com.HttpPart", 2, 1, X)                      \
  M(HttpRequest, addPart, "part:com.HttpPart", "", 2, 0, X)                                              \
  M(HttpResponse, getPart, "position:INTEGER", "com.HttpPart", 2, 1, X)                                  \
  M(HttpResponse, getPartFromID, "id:STRING", "com.HttpPart", 2, 1, X)                                   \
  M(HttpPart, CreateFromString, "text:STRING", "com.HttpPart", 1, 1, C)                                  \
  M(HttpPart, CreateFromDomDocument, "document:xml.DomDocument", "com.HttpPart", 1, 1, C)                \
  M(HttpPart, CreateFromData, "data:BYTE", "com.HttpPart", 1, 1, C)                                      \
  M(HttpPart, CreateAttachment, "path:STRING", "com.HttpPart", 1, 1, C)                                  \
  M(HttpPart, setHeader, "name:STRING,value:STRING", "", 3, 0, X)                                        \
  M(HttpPart, removeHeader, "name:STRING", "", 2, 0, X)                                                  \
  M(HttpPart, clearHeaders, "", "", 1, 0, X)                                                             \
  M(HttpPart, getHeader, "name:STRING", "STRING", 2, 1, X)                                               \
  M(HttpPart, getHeaderCount, "", "INTEGER", 1, 1, X)                                                    \
  M(HttpPart, getHeaderName, "position:INTEGER", "STRING", 2, 1, X)                                      \
  M(HttpPart, getHeaderValue, "position:INTEGER", "STRING", 2, 1, X)                                     \
  M(HttpPart, getAttachment, "", "STRING", 1, 1, X)                                                      \
  M(HttpPart, getContentAsString, "", "STRING", 1, 1, X)                                                 \
  M(HttpPart, getContentAsDomDocument, "", "xml.DomDocument", 1, 1, X)                                   \
  M(HttpPart, getContentAsData, "data:BYTE", "", 2, 0, X)

COM_SERVICE_PART_METHODS(COM_METHOD)

// com.WebServiceEngine's REST registration. Columns as above, plus the stem
// of the exported name apart from the access kind: RegisterRestResources is
// a class method exported as _X_, and takes a variable count (at least 3).
#define COM_REST_METHODS(M)                                                                              \
  M(WebServiceEngine, RegisterRestService, "module:STRING,path:STRING", "", 2, 0, C, C)                  \
  M(WebServiceEngine, RegisterRestResources, "path:STRING,info:*AnyType,scope:STRING,...", "", -1, 0, X, C)
#define COM_REST_METHOD(cls, name, params, result, npar, nret, stem, kind) \
  QBX_API int cls##_##stem##_##name(int argc);
#define COM_REST_ROW(cls, name, params, result, npar, nret, stem, kind) \
  {"com." #cls "." #name "(" params ")" result, cls##_##stem##_##name, npar, nret, COM_ACCESS_##kind},

COM_REST_METHODS(COM_REST_METHOD)

// com.TcpRequest, com.TcpResponse, com.APNS and com.util: their own list, with
// the qualified class name spelled out (com.util is lower case). Columns:
// qualified class, exported stem, name, parameters, result, counts, kind.
#define COM_TCP_APNS_UTIL_METHODS(M)                                                                   \
  M("com.TcpRequest", TcpRequest, Create, "url:STRING", "com.TcpRequest", 1, 1, C)                     \
  M("com.TcpRequest", TcpRequest, setKeepConnection, "flag:INTEGER", "", 2, 0, X)                      \
  M("com.TcpRequest", TcpRequest, setTimeOut, "seconds:INTEGER", "", 2, 0, X)                          \
  M("com.TcpRequest", TcpRequest, setConnectionTimeOut, "seconds:INTEGER", "", 2, 0, X)                \
  M("com.TcpRequest", TcpRequest, setMaximumResponseLength, "kilobytes:INTEGER", "", 2, 0, X)          \
  M("com.TcpRequest", TcpRequest, doRequest, "", "", 1, 0, X)                                          \
  M("com.TcpRequest", TcpRequest, doTextRequest, "text:STRING", "", 2, 0, X)                           \
  M("com.TcpRequest", TcpRequest, doXmlRequest, "document:xml.DomDocument", "", 2, 0, X)               \
  M("com.TcpRequest", TcpRequest, beginXmlRequest, "", "xml.StaxWriter", 1, 1, X)                     \
  M("com.TcpRequest", TcpRequest, endXmlRequest, "writer:xml.StaxWriter", "", 2, 0, X)                 \
  M("com.TcpRequest", TcpRequest, doDataRequest, "data:BYTE", "", 2, 0, X)                             \
  M("com.TcpRequest", TcpRequest, getResponse, "", "com.TcpResponse", 1, 1, X)                         \
  M("com.TcpRequest", TcpRequest, getAsyncResponse, "", "com.TcpResponse", 1, 1, X)                    \
  M("com.TcpResponse", TcpResponse, getXmlResponse, "", "xml.DomDocument", 1, 1, X)                    \
  M("com.TcpResponse", TcpResponse, getTextResponse, "", "STRING", 1, 1, X)                            \
  M("com.TcpResponse", TcpResponse, getDataResponse, "data:BYTE", "", 2, 0, X)                         \
  M("com.TcpResponse", TcpResponse, beginXmlResponse, "", "xml.StaxReader", 1, 1, X)                   \
  M("com.TcpResponse", TcpResponse, endXmlResponse, "reader:xml.StaxReader", "", 2, 0, X)              \
  M("com.APNS", APNS, EncodeMessage,                                                                   \
    "data:BYTE,deviceToken:STRING,message:STRING,identifier:STRING,expiry:INTEGER,priority:INTEGER", "", 6, 0, C) \
  M("com.APNS", APNS, DecodeError, "data:BYTE", "STRING,INTEGER", 1, 2, C)                              \
  M("com.APNS", APNS, DecodeFeedback, "data:BYTE,records:*AnyType", "", 2, 0, C)                       \
  M("com.util", Util, UniqueApplicationInstance, "path:STRING", "INTEGER", 1, 1, C)

#define COM_QMETHOD(q, cls, name, params, result, npar, nret, kind) QBX_API int cls##_##kind##_##name(int argc);
#define COM_QROW(q, cls, name, params, result, npar, nret, kind) \
  {q "." #name "(" params ")" result, cls##_##kind##_##name, npar, nret, COM_ACCESS_##kind},

COM_TCP_APNS_UTIL_METHODS(COM_QMETHOD)

// The function-style web-service interface: plain function rows (no class).
// Columns: name, parameters, result, parameter count, result count.
#define COM_WS_FUNCTIONS(M)                                                                            \
  M(qbx_ws_server_start, "port STRING", "", 1, 0)                                                      \
  M(qbx_ws_server_process, "timeout SMALLINT", "INTEGER", 1, 1)                                        \
  M(qbx_ws_server_setfault, "fault STRING", "", 1, 0)                                                  \
  M(qbx_ws_server_getfault, "", "STRING", 0, 1)                                                        \
  M(qbx_ws_server_setnamespace, "namespace STRING", "", 1, 0)                                          \
  M(qbx_ws_server_publishfunction,                                                                     \
    "operation STRING, inputNamespace STRING, inputRecord STRING, outputNamespace STRING, "             \
    "outputRecord STRING, function STRING", "", 6, 0)                                                  \
  M(qbx_ws_server_generatewsdl, "service STRING, address STRING, file STRING", "INTEGER", 3, 1)        \
  M(qbx_ws_setoption, "name STRING, value INTEGER", "", 2, 0)                                          \
  M(qbx_ws_getoption, "name STRING", "INTEGER", 1, 1)

#define COM_WS_DECL(name, params, result, npar, nret) QBX_API int name(int argc);
#define COM_WS_ROW(name, params, result, npar, nret) {#name "(" params ")" result, name, npar, nret, 0},

COM_WS_FUNCTIONS(COM_WS_DECL)

QBX_API extern const UsrFunction usrFunctions[];
// A const array at namespace scope has internal linkage in C++ by default, and the braces of an
// extern "C" block do not change that. Declaring it extern first gives it external linkage, which
// the definition below keeps; without this line the symbol would stay local to this object file.
// The second const makes the array itself constant, so neither its pointers nor the descriptors
// seen through them can be changed from here. QBX_API stands on this declaration and is not
// repeated at the definition. usrFunctions is declared ahead for the same reason.
QBX_API extern const MyClass* const usrClasses[];

// Fields of a row: signature text, function, parameter count, result count, access value. The
// macros end their rows with a comma, so the lists join without separators and the null row can
// follow directly; it must stay last, as no count is kept beside the table. Two rows that differ
// from the usual form: qbx_ws_server_process becomes "qbx_ws_server_process(timeout
// SMALLINT)INTEGER" with 1, 1, 0 and no class in front, and APNS.DecodeError has result
// "STRING,INTEGER" with counts 1 and 2, since it returns two values. Keep the result count in step
// with the result text by hand.
const UsrFunction usrFunctions[] = {
    COM_METHODS(COM_ROW)
    COM_SERVICE_METHODS(COM_ROW)
    COM_WEB_METHODS(COM_ROW)
    COM_SERVICE_PART_METHODS(COM_ROW)
    COM_REST_METHODS(COM_REST_ROW)
    COM_TCP_APNS_UTIL_METHODS(COM_QROW)
    COM_WS_FUNCTIONS(COM_WS_ROW)
    {nullptr, nullptr, 0, 0, 0}};

// Applied by QBX_COM_CLASSES to its entries, which have three arguments; only the first is used,
// the other two are accepted to fit the list. A first argument Foo would give &Foo__myClass and a
// comma. C is a macro parameter here, the identifier of a class, and has nothing to do with the
// kind letter C of the method lists. The pasted name must be that of a descriptor declared before
// this point, or the build stops. Only its address is taken, so filling the table does not depend
// on what the descriptor holds at that moment.
#define COM_CLASS_ENTRY(C, name, pool) &C##__myClass,
// The entries bring their own commas, which is why none stands before nullptr; the null pointer
// marks the end and has to remain last, since no length is kept beside the array. The order is
// that of QBX_COM_CLASSES. Method rows and descriptors are not linked by index or pointer: a row
// carries its class as text, such as com.HttpPart in front of the method name. Adding a class
// therefore takes an entry in QBX_COM_CLASSES for its descriptor and, separately, rows in one of
// the method lists above, with the class name spelled alike.
const MyClass* const usrClasses[] = {QBX_COM_CLASSES(COM_CLASS_ENTRY) nullptr};

// The argument is ignored. With false, binding::start brings up the library but leaves out
// QbxXML_Init. It returns 0 when the library runs and -1 when Initialize does not return 1; a
// first start that fails leaves the started flag false, registers no exit handler and gives
// qbxextfini nothing to end. A second call while the library runs goes through Initialize again
// but finds the flag set, so no second handler is added. The two tables need no work here: they
// consist of constants and addresses and do not depend on the library having started.
QBX_API int qbxextinit(int) { return binding::start(false); }

// The argument is ignored here too. finish clears the started flag before it calls Terminate, so a
// call that arrives while Terminate is running, or after it, returns at once. The flag is not a
// counter: two calls of qbxextinit followed by two of this function run Terminate once, at the
// first of them. The exit handler registered by start stays registered after this call; at program
// end it finds the flag false and does nothing. If qbxextinit is called again after this, the flag
// is set anew and the library can be ended again.
QBX_API void qbxextfini(int) { binding::finish(); }

}  // extern "C"
