// Push-notification records: building notifications, reading the error
// response and the feedback records. Readers take their length from the
// caller and never read past it.
#include "APNS.h"

#include <cstdlib>
#include <cstring>

#include "Encoding.h"

namespace {

// Builds push notifications item by item, flattens them into one block of bytes, and decodes error
// responses and feedback data into heap records. The Add functions put their input into heap
// memory and hand it to addItem, which keeps it in push->items and grows push->size;
// APNS_Push_doBinFormat later allocates by that size and writes the items in the order they were
// added. put16, put32 and get32 shift byte by byte, so the big-endian layout does not depend on
// the host.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Bytes an item takes in the binary form of its command.
int32_t itemSize(uint8_t command, int id, int32_t n) {
  // APNS_Push_doBinFormat allocates by the sum of these sizes, so each case must match what its
  // loop writes: a 32-byte item with id 1 takes 35 bytes in command 2 (id and two length bytes in
  // front) and 34 in the other commands.
  if (command == 2) return n + 3;
  if (command == 1 && (id == 3 || id == 4)) return 4;
  return (id == 1 || id == 2) ? n + 2 : n;
}

void freeItem(void* p) {
  auto* item = static_cast<APNS_Item*>(p);
  if (!item) return;
  std::free(item->data);
  std::free(item);
}

// Takes ownership of data (n bytes, heap).
int addItem(APNS_Push* push, int id, uint8_t* data, int32_t n) {
  // Lengths go out in two bytes; the enhanced layout's identifier and
  // expiration are exactly four.
  if (n > 0xFFFF || (push->command == 1 && (id == 3 || id == 4) && n != 4)) {
    // Ownership has already passed to this function, so each refusal frees data and the callers do
    // not free it after addItem.
    std::free(data);
    return 0;
  }
  auto* item = static_cast<APNS_Item*>(std::malloc(sizeof(APNS_Item)));
  if (!item) {
    std::free(data);
    return 0;
  }
  item->id = static_cast<uint8_t>(id);
  item->length = n;
  item->data = data;
  if (!ListAddElement(push->items, item)) {
    freeItem(item);
    return 0;
  }
  push->size += itemSize(push->command, id, n);
  return 1;
}

uint8_t* copyBytes(const void* data, int n) {
  // At least one byte is requested because malloc(0) may return null, which the caller would take
  // for lack of memory; an empty item is valid.
  auto* p = static_cast<uint8_t*>(std::malloc(n > 0 ? static_cast<size_t>(n) : 1));
  if (p && n > 0) std::memcpy(p, data, static_cast<size_t>(n));
  return p;
}

}  // namespace

extern "C" {

APNS_Push* APNS_Push_Create(int command) {
  if (command < 0 || command > 2) return nullptr;
  auto* p = static_cast<APNS_Push*>(std::calloc(1, sizeof(APNS_Push)));
  if (!p) return nullptr;
  p->items = ListCreate();
  if (!p->items) {
    std::free(p);
    return nullptr;
  }
  p->command = static_cast<uint8_t>(command);
  p->size = command == 2 ? 5 : 1;
  return p;
}

int APNS_Push_AddStringItem(APNS_Push* push, int id, const void* data, int n) {
  if (!push || n < 0 || (n > 0 && !data)) return 0;
  uint8_t* copy = copyBytes(data, n);
  return copy ? addItem(push, id, copy, n) : 0;
}

int APNS_Push_AddItem4(APNS_Push* push, int id, uint32_t value) {
  if (!push) return 0;
  uint8_t* p = static_cast<uint8_t*>(std::malloc(4));
  if (!p) return 0;
  put32(p, value);
  return addItem(push, id, p, 4);
}

int APNS_Push_AddItem1(APNS_Push* push, int id, uint8_t value) {
  if (!push) return 0;
  uint8_t* p = static_cast<uint8_t*>(std::malloc(1));
  if (!p) return 0;
  p[0] = value;
  return addItem(push, id, p, 1);
}

int APNS_Push_AddBase64Item(APNS_Push* push, int id, const char* text, int n) {
  if (!push || !text) return 0;
  int bound = Base64DecodedSize(n);
  if (bound <= 0) return 0;
  auto* p = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bound)));
  if (!p) return 0;
  int got = Base64Decode(p, text, n);
  // Unlike APNS_Push_AddStringItem, an empty result is refused along with a failed decode. The
  // item records the decoded count, not the bound used for the allocation.
  if (got <= 0) {
    std::free(p);
    return 0;
  }
  return addItem(push, id, p, got);
}

int APNS_Push_AddHexBinaryItem(APNS_Push* push, int id, const char* text, int n) {
  if (!push || !text) return 0;
  int bound = HexBinaryDecodedSize(n);
  if (bound <= 0) return 0;
  auto* p = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bound)));
  if (!p) return 0;
  int got = HexBinaryDecode(p, text, n);
  if (got <= 0) {
    std::free(p);
    return 0;
  }
  return addItem(push, id, p, got);
}

// The returned bytes stay owned by the push: the next successful call or APNS_Push_Release frees
// them, so the caller must not. The items remain in place, so more can be added and the form built
// again.
uint8_t* APNS_Push_doBinFormat(APNS_Push* push, int* size) {
  if (!push) return nullptr;
  auto* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(push->size)));
  if (!out) return nullptr;
  int32_t o = 0;
  out[o++] = push->command;
  if (push->command == 2) {
    // The field leaves out the command byte and itself: a single 32-byte item makes size 40 and
    // this value 35.
    put32(out + o, static_cast<uint32_t>(push->size - 5));
    o += 4;
  }
  for (int i = 0; i < ListSize(push->items); i++) {
    auto* item = static_cast<APNS_Item*>(ListElementAt(push->items, i));
    if (push->command == 2) {
      out[o++] = item->id;
      put16(out + o, static_cast<uint32_t>(item->length));
      o += 2;
    } else if (item->id == 1 || item->id == 2) {
      // No id is written in these layouts, so position alone tells the items apart and the caller
      // must add them in wire order.
      put16(out + o, static_cast<uint32_t>(item->length));
      o += 2;
    }
    if (item->length) std::memcpy(out + o, item->data, static_cast<size_t>(item->length));
    o += item->length;
  }
  std::free(push->binary);
  push->binary = out;
  if (size) *size = push->size;
  return out;
}

void APNS_Push_Release(APNS_Push* push) {
  if (!push) return;
  std::free(push->binary);
  ListRelease(&push->items, freeItem);
  std::free(push);
}

APNS_Error* APNS_Error_Create(const void* data, int n) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (!p || n != 6 || p[0] != 8) return nullptr;
  auto* e = static_cast<APNS_Error*>(std::calloc(1, sizeof(APNS_Error)));
  if (!e) return nullptr;
  e->command = 8;
  e->status = p[1];
  std::memcpy(e->identifier, p + 2, 4);
  // For an all-zero identifier the text stays empty from calloc, and APNS_Error_UUIDBase64 answers
  // null. Four bytes encode to eight characters, which with the terminator fill the nine-byte
  // field.
  if (get32(p + 2) != 0) {
    int w = Base64Encode(e->identifierBase64, e->identifier, 4);
    e->identifierBase64[w] = '\0';
  }
  return e;
}

int APNS_Error_Code(APNS_Error* error) { return error ? error->status : -1; }

const char* APNS_Error_UUIDBase64(APNS_Error* error) {
  return error && error->identifierBase64[0] ? error->identifierBase64 : nullptr;
}

void APNS_Error_Release(APNS_Error* error) { std::free(error); }

List* APNS_Feedback_Create(const void* data, int n) {
  const auto* p = static_cast<const uint8_t*>(data);
  // Only whole records are accepted. An n of 0 gives an empty list, not null, even without data.
  if (n < 0 || n % 38 || (n && !p)) return nullptr;
  List* list = ListCreate();
  if (!list) return nullptr;
  for (int off = 0; off < n; off += 38) {
    auto* item = static_cast<APNS_FeedbackItem*>(std::calloc(1, sizeof(APNS_FeedbackItem)));
    if (!item) {
      APNS_Feedback_Release(list);
      return nullptr;
    }
    item->time = static_cast<int32_t>(get32(p + off));
    int len = p[off + 4] << 8 | p[off + 5];
    // A record has 32 token bytes after 4 of time and 2 of length, so the clamp keeps a larger
    // stated length from reading into the next record or past the end. The 32 bytes encode to 44
    // characters, within tokenBase64.
    if (len > 32) len = 32;
    int w = Base64Encode(item->tokenBase64, p + off + 6, len);
    item->tokenBase64[w] = '\0';
    if (!ListAddElement(list, item)) {
      std::free(item);
      APNS_Feedback_Release(list);
      return nullptr;
    }
  }
  return list;
}

int APNS_Feedback_getItemCount(List* list) { return list ? ListSize(list) : 0; }

// The element is used directly, so i must lie between 0 and the item count less one.
int32_t APNS_Feedback_getTimestamp(List* list, int i) {
  return static_cast<APNS_FeedbackItem*>(ListElementAt(list, i))->time;
}

const char* APNs_Feedback_getDeviceIdBase64(List* list, int i) {
  return static_cast<APNS_FeedbackItem*>(ListElementAt(list, i))->tokenBase64;
}

void APNS_Feedback_Release(List* list) {
  if (!list) return;
  ListRelease(&list, std::free);
}

}  // extern "C"
