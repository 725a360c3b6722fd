// Blob handles over memory and file locators (see BlobInterface.h).
#include "BlobInterface.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace webservice {

// The file name is read through the object's own locator reference, and only here. Whether it is
// null fixes file or memory mode for the object's life.
BlobInterface::BlobInterface(MyLocator* locator, bool flag) : flag_(flag) {
  myloc_assignLoc(&locator_, locator);
  fileName_ = myloc_getFileName(locator_);
}

BlobInterface::~BlobInterface() { myloc_unref(&locator_); }

int BlobInterface::write(unsigned char* bytes, unsigned int count) {
  if (!myloc_isLocated(locator_)) return -1;
  // The answer is an int, so larger counts are refused. Null bytes are allowed only for an empty
  // write.
  if (count > INT_MAX || (count && !bytes)) return -1;
  if (fileName_) return writeFile(bytes, count);
  // The second argument asks to append. It is false only at position 0, so three writes of 10
  // bytes leave position_ at 3, not 30.
  if (myloc_putData(locator_, position_ > 0, reinterpret_cast<const char*>(bytes), static_cast<int>(count)) < 0)
    return -1;
  if (position_ < INT_MAX) position_++;
  return static_cast<int>(count);
}

int BlobInterface::writeFile(const unsigned char* bytes, unsigned int count) {
  // The first write of a pass replaces the content: a longer old file must
  // not leave its tail behind the new bytes. An empty first write leaves an
  // empty file, as it leaves an empty value in memory.
  bool first = position_ == 0;
  if (count == 0 && !first) return 0;
  // Keeps position_ within an int: at 2147483000 there is room for 647 more bytes, and a longer
  // write is refused before the file is opened.
  if (static_cast<unsigned int>(INT_MAX - position_) < count) return -1;
  int fd = ::open(fileName_, O_WRONLY | O_CREAT | O_CLOEXEC | (first ? O_TRUNC : 0), 0666);
  if (fd < 0) return -1;
  if (first) myloc_setNotNull(locator_);
  unsigned int done = 0;
  bool failed = false;
  while (done < count) {
    ssize_t n = ::pwrite(fd, bytes + done, count - done, static_cast<off_t>(position_));
    // A signal before any byte was written is no failure, so the same piece is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = true;
      break;
    }
    // A short write moves both counters: after 60 of 100 bytes, the loop writes the other 40 right
    // behind them.
    done += static_cast<unsigned int>(n);
    position_ += static_cast<int>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) failed = true;
  return failed ? -1 : static_cast<int>(count);
}

int BlobInterface::read(unsigned char* buffer, unsigned int count) {
  if (!myloc_isLocated(locator_)) return -1;
  if (count && !buffer) return -1;
  if (fileName_) return readFile(buffer, count);
  char* data = nullptr;
  int size = 0;
  myloc_getBuffer(locator_, &data, &size);
  if (!data) return -1;
  // Also keeps the subtraction below from going negative.
  if (position_ >= size) return 0;
  unsigned int left = static_cast<unsigned int>(size - position_);
  unsigned int n = count < left ? count : left;
  std::memcpy(buffer, data + position_, n);
  position_ += static_cast<int>(n);
  return static_cast<int>(n);
}

int BlobInterface::readFile(unsigned char* buffer, unsigned int count) {
  FILE* f = std::fopen(fileName_, "rb");
  if (!f) return -1;
  // Seeking past the end succeeds; the read then gets 0 bytes, which is the end answer.
  if (std::fseek(f, position_, SEEK_SET) != 0) {
    std::fclose(f);
    return -1;
  }
  // Shortens the read so that position_ cannot overflow.
  if (count > static_cast<unsigned int>(INT_MAX - position_)) count = static_cast<unsigned int>(INT_MAX - position_);
  size_t n = std::fread(buffer, 1, count, f);
  // A short count may mean the end or an error, and only ferror tells them apart. After an error
  // position_ stays, so the same bytes can be asked for again.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return -1;
  position_ += static_cast<int>(n);
  return static_cast<int>(n);
}

void BlobInterface::initNull() { myloc_initNull(locator_); }

int BlobInterface::QbxByteStreamReaderCallback(void* blob, unsigned char* buffer, unsigned int count) {
  return static_cast<BlobInterface*>(blob)->read(buffer, count);
}

int BlobInterface::QbxByteStreamWriterCallback(void* blob, unsigned char* bytes, unsigned int count) {
  return static_cast<BlobInterface*>(blob)->write(bytes, count);
}

void BlobInterface::QbxByteStreamClosedCallback(void* blob) { static_cast<BlobInterface*>(blob)->position_ = 0; }

void BlobInterface::QbxByteStreamReleasedCallback(void* blob) { delete static_cast<BlobInterface*>(blob); }

}  // namespace webservice
