// Message parts: the MIME parts of multipart bodies and attachments, with
// their header block and a body held in a file, in memory or behind a
// caller's callbacks; the containers that hold them and their factory.
#pragma once

#include <cstdint>
#include <cstdio>

#include "VxmBuffer.h"
#include "http/HTTPHeader.h"
#include "net/RefCounter.h"
#include "qbx_export.h"

namespace transport {

class PartContainer;

// Bounds of received bodies that are gathered or stored whole: the number
// of parts of one multipart body and the bytes of a body, form or part
// body read whole. The server settings set them; defaults 100 parts, 64 MiB.
struct QBX_API BodyLimits {
  static unsigned maximumParts;
  static uint64_t maximumBodyLength;
};

class QBX_API Part : public RefCounter {
 public:
  Part() = default;
  ~Part() override = default;
  virtual int getEncodingType() const = 0;
  virtual int getType() const = 0;

  // Takes a reference for the container; false when the part already
  // belongs (or belonged) to one.
  bool attach(PartContainer* owner);
  static void Destroy(Part* part) { RefCounterRelease(part); }
  static void Detached(Part* part) { RefCounterRelease(part); }

  PartContainer* container = nullptr;
};

class QBX_API HTTPPart : public Part {
 public:
  enum { FILE_PART = 0, MEM_PART = 1, STREAMED_PART = 2 };

  HTTPPart();
  explicit HTTPPart(const HTTPHeader& received);

  // 1 none or "7bits", 2 "8bits", 3 "base64", 4 "binary", 0 anything else.
  static int ParseEncodingType(const HTTPHeader& header);
  int getEncodingType() const override { return ParseEncodingType(header); }

  virtual bool openForRead() = 0;
  virtual bool openForWrite() = 0;
  virtual int read(unsigned char* buffer, unsigned size) = 0;
  virtual int write(const unsigned char* data, unsigned size) = 0;
  virtual void close() = 0;

  void setDefaultString(const char* charset);
  void setDefaultDomDocument(const char* charset);
  void setDefaultBase64();
  void setDefaultBinary();
  void setDefaultAttachment(const char* contentType, const char* filename);
  void setDataCharset(const char* name);
  const char* getDataCharset() const { return charset.length > 1 ? charset.data : nullptr; }

  // Content-Transfer-Encoding is refused: only the defaults set it.
  bool setHeader(const char* name, const char* value);
  const char* getHeader(const char* name) const;
  bool removeHeader(const char* name) { return header.removeHeader(name); }
  void clearHeaders() { header.clear(false); }
  void mergeHeaders(const HTTPHeader& other) { header.mergeHeader(other); }
  void setContentDisposition(const char* type, const char* name, const char* filename) {
    header.setContentDisposition(type, name, filename);
  }
  bool hasXmlContentType();
  // The whole body in a new buffer; null when the part cannot be opened, a
  // read fails or the body passes BodyLimits::maximumBodyLength.
  VxmBuffer<unsigned char>* readAll();

  HTTPHeader header;
  VxmBuffer<char> charset;  // zero-terminated when set
};

class QBX_API HTTPFilePart : public HTTPPart {
 public:
  static HTTPFilePart* Build(const char* path);
  static HTTPFilePart* Parse(const HTTPHeader& header, const char* path);
  ~HTTPFilePart() override;

  int getType() const override { return FILE_PART; }
  bool openForRead() override;
  bool openForWrite() override;
  int read(unsigned char* buffer, unsigned size) override;
  int write(const unsigned char* data, unsigned size) override;
  void close() override;

  const char* getFilename(bool fullPath) const;
  int removeFile();
  int renameFile(const char* to);
  // Marks the file as one the transport stored a received part in: it goes
  // with the part, or when the process ends, unless the program takes it
  // over (renameFile).
  void markReceived();

  FILE* file = nullptr;
  char* path;
  bool kept = false;
  bool received = false;

 private:
  explicit HTTPFilePart(const char* path);
  HTTPFilePart(const HTTPHeader& header, const char* path);
};

class QBX_API HTTPMemPart : public HTTPPart {
 public:
  static HTTPMemPart* Build(const unsigned char* data, unsigned size);
  static HTTPMemPart* Build();
  static HTTPMemPart* Parse(const HTTPHeader& header);

  int getType() const override { return MEM_PART; }
  bool openForRead() override;
  bool openForWrite() override;
  int read(unsigned char* buffer, unsigned size) override;
  int write(const unsigned char* bytes, unsigned size) override;
  void close() override { position = -1; }

  int position = -1;
  VxmBuffer<unsigned char> data;

 private:
  HTTPMemPart() = default;
  explicit HTTPMemPart(const HTTPHeader& header) : HTTPPart(header) {}
};

class QBX_API HTTPStreamedPart : public HTTPPart {
 public:
  using ReadCallback = int (*)(void* userData, unsigned char* buffer, unsigned size);
  using WriteCallback = int (*)(void* userData, const unsigned char* data, unsigned size);
  using CloseCallback = void (*)(void* userData);
  using ReleaseCallback = void (*)(void* userData);

  static HTTPStreamedPart* Build(void* userData, ReadCallback read, CloseCallback close, ReleaseCallback release);
  static HTTPStreamedPart* Parse(void* userData, WriteCallback write, CloseCallback close, ReleaseCallback release);
  ~HTTPStreamedPart() override;

  int getType() const override { return STREAMED_PART; }
  bool openForRead() override { return readCallback != nullptr; }
  bool openForWrite() override { return writeCallback != nullptr; }
  int read(unsigned char* buffer, unsigned size) override;
  int write(const unsigned char* bytes, unsigned size) override;
  void close() override;

  void* userData = nullptr;
  ReadCallback readCallback = nullptr;
  WriteCallback writeCallback = nullptr;
  CloseCallback closeCallback = nullptr;
  ReleaseCallback releaseCallback = nullptr;

 private:
  HTTPStreamedPart() = default;
};

class QBX_API PartContainer {
 public:
  PartContainer();
  PartContainer(const PartContainer&) = delete;
  PartContainer& operator=(const PartContainer&) = delete;
  virtual ~PartContainer();

  void setType(const char* newType);
  bool addPart(Part* part);
  void removePart(Part* part);
  void clear();
  Part* get(unsigned index) const { return parts[index]; }
  Part* getFromIndex(unsigned index) const;
  const char* getType() const { return type; }

  static Part* RetrievePartFromContentID(PartContainer* container, const char* contentId);
  static void RemoveAllPartFilesOnDisk(PartContainer* container);
  // Removes the files of the received parts the program did not take over.
  static void RemoveReceivedPartFiles(PartContainer* container);

  unsigned capacity = 16;
  unsigned count = 0;
  Part** parts;
  char* type = nullptr;
};

class QBX_API PartFactory {
 public:
  PartFactory() = delete;
  static HTTPFilePart* CreateHTTPFilePart(const char* path, const char* contentType);
  static HTTPMemPart* CreateHTTPStringPart(const char* data, unsigned size);
  static HTTPStreamedPart* CreateHTTPReaderPart(void* userData, HTTPStreamedPart::ReadCallback read,
                                                HTTPStreamedPart::CloseCallback close,
                                                HTTPStreamedPart::ReleaseCallback release);
  static HTTPMemPart* CreateHTTPDomPart(const char* charset);
};

}  // namespace transport
