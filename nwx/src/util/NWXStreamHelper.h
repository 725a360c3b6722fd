// Message bodies to and from the language's values: an HTTP or TCP body
// stream copied into or out of a string buffer (with character-set
// conversion), a BYTE value or a file.
#pragma once

#include "qbx_export.h"

typedef struct MyString MyString;
typedef struct StringBuffer StringBuffer;

namespace transport {
class StreamingInterface;
}

namespace webservice {

class BlobInterface;

// Result codes of the stream helpers.
enum StreamHelperCode : int {
  kStreamDone = 0,
  kStreamCharsetError = 1,     // no converter for the character set, or a conversion error
  kStreamReadError = 2,        // reading the body failed
  kStreamWriteError = 3,       // writing the body failed
  kStreamByteError = 4,        // reading or writing the BYTE value failed
  kStreamFileOpenError = 5,    // opening the file failed
  kStreamFileWriteError = 6,   // writing the file failed; or the body failed with file data left
  kStreamFileCloseError = 7,   // closing the file failed
  kStreamFileReadError = 8,    // the file opened but reading it failed (a directory, an I/O error)
};
// One more than the highest code: the size of a table indexed by code.
constexpr int kStreamCodeCount = kStreamFileReadError + 1;

class QBX_API StreamReaderHelper {
 public:
  // Appends the body's text, converted from charset (null: ISO-8859-1) to
  // the locale's character set; a UTF-8 byte-order mark is skipped when the
  // content type allows one.
  static int ReadStringBuf(transport::StreamingInterface* body, const char* charset, const char* contentType,
                           StringBuffer* out);
  // Copies the body into the BYTE value; an empty body makes it NULL.
  static int ReadBlob(transport::StreamingInterface* body, BlobInterface& blob);
  // Copies the body into the file path (created or truncated) and appends
  // path to out; an empty body leaves an empty file and empties out.
  static int ReadFile(transport::StreamingInterface* body, const char* path, StringBuffer* out);
};

class QBX_API StreamWriterHelper {
 public:
  // Writes text converted from the locale's character set to charset (null:
  // ISO-8859-1).
  static int WriteString(transport::StreamingInterface* body, const char* charset, MyString* text);
  static int WriteBlob(transport::StreamingInterface* body, BlobInterface& blob);
  static int WriteFile(transport::StreamingInterface* body, const char* path);
};

}  // namespace webservice
