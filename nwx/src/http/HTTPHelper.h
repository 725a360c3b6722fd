// HTTP helpers: the HTTP layer's shared texts (compared by address where the
// transport stores them as pointers) and the static functions of dates,
// quoting, header parameters, media types, Digest hashes and temporary names.
#pragma once

#include <string>

#include "VxmBuffer.h"
#include "qbx_export.h"

namespace transport {

class QBX_API HTTPHelper {
 public:
  HTTPHelper() = delete;

  static const char CRLF[];
  static const char HTTP10[];
  static const char HTTP11[];
  static const char HTTP20[];
  static const char GET[];
  static const char POST[];
  static const char HEAD[];
  static const char PUT[];
  static const char LINK[];
  static const char UNLINK[];
  static const char _DELETE[];
  static const char OPTIONS[];
  static const char TRACE[];
  static const char PATCH[];
  static const char CONNECT[];
  static const char HOST[];
  static const char DATE[];
  static const char CONNECTION[];
  static const char KEEPALIVE[];
  static const char MYCLOSE[];
  static const char CONTENTTYPE[];
  static const char CONTENTLENGTH[];
  static const char CONTENTENCODING[];
  static const char CONTENTTRANSFERENCODING[];
  static const char CONTENTDISPOSITION[];
  static const char CONTENTID[];
  static const char TRANSFERENCODING[];
  static const char CHUNKED[];
  static const char ACCEPT[];
  static const char ACCEPTENCODING[];
  static const char VARY[];
  static const char USERAGENT[];
  static const char VEXMOORAGENT[];
  static const char LOCATION[];
  static const char PRAGMA[];
  static const char NOCACHE[];
  static const char SOAPACTION[];
  static const char WWWAUTHENTICATE[];
  static const char PROXYAUTHENTICATE[];
  static const char AUTHENTICATION[];
  static const char PROXYAUTHORIZATION[];
  static const char COOKIE[];
  static const char SET_COOKIE[];
  static const char COOKIE_PATH[];
  static const char COOKIE_SESSIONID[];
  static const char CHARSET[];
  static const char TYPE[];
  static const char START_INFO[];
  static const char FORMDATA[];
  static const char ALTERNATIVE[];
  static const char RELATED[];
  static const char MIXED[];
  static const char MULTIPART_RELATED[];
  static const char APPLICATION_JSON[];
  static const char APPLICATIONXML[];
  static const char APPLICATION_XHTML[];
  static const char APPLICATION_SOAP_XML[];
  static const char APPLICATION_XOP_PLUS_XML[];
  static const char APPLICATION_OCTET_STREAM[];
  static const char APPLICATION_X_WWW_FORM_URLENCODED[];
  static const char TEXTPLAIN[];
  static const char TEXTXML[];
  static const char TEXT_HTML[];
  static const char TEXT_ANY[];
  static const char TEXT_PLUS_HTML[];
  static const char ANY_ANY[];
  static const char ANY_XML[];
  static const char ANY_PLUS_XML[];

  // The current time as an RFC 822 date in GMT (a static buffer).
  static const char* GetCurrentDate();
  // The text between double quotes, in a shared buffer the next call reuses.
  static const char* GetQuoteString(const char* text);
  // The value after the first "=", unquoted, in a shared buffer; null when
  // there is no "=" or a quote is not closed.
  static const char* GetHeaderRValue(const char* text);

  // Header parameters. The value is parsed as a list of parameters
  // (name=token or name="quoted string", separated by ";" or ","), and the
  // name must match a whole parameter name without regard to case, so
  // "name" is never found inside "filename". out receives the value without
  // quotes and without a terminating zero.
  // name includes its "=" ("realm="); the value must be quoted.
  static bool ExtractQuotedValue(const char* text, const char* name, VxmBuffer<char>& out);
  // name without "="; quoted or token value.
  static bool ExtractValue(const char* text, const char* name, VxmBuffer<char>& out);
  // name includes its "=" ("algorithm="); quoted or token value.
  static bool ExtractUnQuotedValue(const char* text, const char* name, VxmBuffer<char>& out);

  // The media-type list test: list is a writable, zero-terminated copy of a
  // comma-separated header value, split in place. The matching entry (or,
  // with parameter, that entry's parameter from its name on) as a pointer
  // into list; null when nothing matches.
  static char* CheckHeader(VxmBuffer<char>& list, const char* pattern, const char* parameter);

  // RFC 2617 hashes; each writes 32 lower-case hexadecimal digits to out
  // without a terminating zero, and answers true.
  static bool CalcDigestHA1(const VxmBuffer<char>& algorithm, const char* user, const VxmBuffer<char>& realm,
                            const VxmBuffer<char>& password, const VxmBuffer<char>& nonce, const char* cnonce,
                            char* out);
  static bool CalcDigestResponse(char* ha1Text, const VxmBuffer<char>& nonce, const char* nonceCount,
                                 const char* cnonce, const VxmBuffer<char>& qop, const char* method,
                                 const VxmBuffer<char>& digestUri, char* out);

  // Temporary files for received parts. The files live in a private folder
  // (mode 0700) that this process makes under the temporary directory; a
  // name is reserved by creating its file exclusively, without following
  // links, so the caller may open it with "wb" safely. The stem takes "_1",
  // "_2" ... while the name is in use. A static buffer; null when name is
  // empty or no file could be made.
  static const char* GetTemporaryUniqueFilename(const VxmBuffer<char>& name);
  // The private folder followed by a new upper-case UUID (a static buffer).
  static const char* GetTemporaryUUIDFilename();
  // The private folder of this process ("" when it cannot be made), for
  // the program's thread (a static buffer).
  static const char* GetPrivateTemporaryDirectory();
  // The same for a thread beside the program: it never reads the
  // environment, and makes the folder, if it has to, under the TMPDIR that
  // ReadTemporaryBase (on the program's thread) read last.
  static std::string GetPrivateTemporaryDirectoryBeside();
  static void ReadTemporaryBase();
  // The files the transport stored received parts in: a file still listed
  // when the process ends is removed then. Forget drops a path from the
  // list (the file was removed, or the program took it over).
  static void RegisterReceivedFile(const char* path);
  static void ForgetReceivedFile(const char* path);

  static bool MayBodyHaveBOMBasedOnContentType(const char* contentType);
  static const char* GetBodyDefaultCharsetBasedOnContentType(const char* contentType);
  static bool SkipUTF8BOM(const char* contentType, const unsigned char** data, int* length);

  // The media-type rules shared with the header block: entry against pattern.
  static bool MatchMediaType(const char* entry, const char* pattern);
};

}  // namespace transport
