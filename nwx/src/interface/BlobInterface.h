// Blob handles (webservice::BlobInterface): streams the content of a BYTE or
// TEXT value in chunks, whether the value lives in memory or in a file, and
// adapts that to the byte-stream callbacks of the transport and XML layers.
//
// Design. The object holds one reference on the value's locator and a
// position. In file mode the position is the byte offset of the next read or
// write; each call opens the file, works at the position and closes it, so
// the program may look at the file between two calls. In memory mode the
// position is the offset of the next read and counts the writes: the first
// write on an object replaces the content, later ones append to it.
//
// A file write goes to the position (the file is opened for update, never for
// appending). The first write of a pass (position 0: a new object, or after
// the closed callback) truncates the file, so the file holds exactly what the
// pass wrote, as the memory mode's first write replaces the content. A write
// the file system refuses wholly or partly (a full disk, a size limit)
// answers -1; the position then counts only the bytes that reached the file.
#pragma once

#include "myBlob.h"
#include "qbx_export.h"

namespace webservice {

class QBX_API BlobInterface {
 public:
  BlobInterface(MyLocator* locator, bool flag);
  virtual ~BlobInterface();
  BlobInterface(const BlobInterface&) = delete;
  BlobInterface& operator=(const BlobInterface&) = delete;

  // Bytes written (the count given; 0 for an empty write), -1 when the
  // locator is not located or the bytes could not all be stored.
  int write(unsigned char* bytes, unsigned int count);
  // Bytes read into the buffer, 0 at the end, -1 on failure.
  int read(unsigned char* buffer, unsigned int count);
  // Makes the value NULL (a file-held value's file is truncated).
  void initNull();

  int getPosition() const { return position_; }
  bool getFlag() const { return flag_; }

  // The stream callbacks: the first argument is the BlobInterface.
  static int QbxByteStreamReaderCallback(void* blob, unsigned char* buffer, unsigned int count);
  static int QbxByteStreamWriterCallback(void* blob, unsigned char* bytes, unsigned int count);
  // A pass over the content ended: the next read starts again at byte 0.
  static void QbxByteStreamClosedCallback(void* blob);
  // Deletes the object; null does nothing.
  static void QbxByteStreamReleasedCallback(void* blob);

 private:
  int writeFile(const unsigned char* bytes, unsigned int count);
  int readFile(unsigned char* buffer, unsigned int count);

  MyLocator* locator_ = nullptr;
  int position_ = 0;
  const char* fileName_ = nullptr;  // the locator's, when the content is in a file
  bool flag_;
};

}  // namespace webservice
