// com.APNS: the binary records of the push-notification provider interface
// for 4GL programs: the notification frame built into a BYTE, the 6-byte
// error response and the 38-byte feedback records read from one. The record
// layouts are util/APNS's; this file checks the arguments and moves values
// between them and the program's variables.
#include <cstdlib>
#include <cstring>

#include "APNS.h"
#include "COMLibrary.h"
#include "Converter.h"
#include "myArray.h"
#include "myAssign.h"
#include "myBlob.h"
#include "myField.h"
#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"

using com::done;
using com::isEmpty;
using com::popString;
using com::raise;

namespace {

constexpr int kFeedbackRecord = 38;
constexpr int kTokenRoom = 32;  // token bytes of one feedback record

// The bytes a decoder reads: the memory content of the BYTE; one held in a
// file gives none.
void contentOf(MyLocator* data, const char** bytes, int* length) {
  *bytes = nullptr;
  *length = 0;
  if (myloc_getFileName(data) || myloc_isNull(data)) return;
  char* buffer = nullptr;
  int size = 0;
  myloc_getBuffer(data, &buffer, &size);
  if (buffer && size > 0) {
    *bytes = buffer;
    *length = size;
  }
}

bool usable(MyLocator* data) { return data && myloc_isLocated(data); }

// Builds the frame into push; null on success, else the failure's text.
const char* buildFrame(APNS_Push* push, const MyString* token, const MyString* message, const MyString* identifier,
                       int expiry, int priority) {
  if (!APNS_Push_AddBase64Item(push, 1, token->chars, token->len)) return "Invalid base64 string for device Id";
  char* utf8 = ConverterDefaultTranslateAllFromLCPToUTF8(message->chars, static_cast<size_t>(message->len));
  if (!utf8) return "Message cannot be converted to UTF-8";
  int added = APNS_Push_AddStringItem(push, 2, utf8, static_cast<int>(std::strlen(utf8)));
  std::free(utf8);
  if (!added) return "Invalid message";
  if (!isEmpty(identifier) && !APNS_Push_AddBase64Item(push, 3, identifier->chars, identifier->len))
    return "Invalid base64 string for UUID";
  if (expiry != QBX_NULL_INT && !APNS_Push_AddItem4(push, 4, static_cast<uint32_t>(expiry)))
    return "Binary format error";
  if (priority != QBX_NULL_INT && !APNS_Push_AddItem1(push, 5, static_cast<uint8_t>(priority & 0xFF)))
    return "Binary format error";
  return nullptr;
}

// The shape DecodeFeedback fills: a one-dimensional dynamic array of records
// of an INTEGER and a STRING. Null when it fits, else the failure's text.
const char* feedbackShapeError(const Field* records) {
  const FieldType* t = records ? records->type : nullptr;
  if (!t || t->ftType != T_DArray) return "Dynamic array expected";
  const FieldType* element = t->ftElementType;
  if (element && (element->ftType == T_DArray || element->ftType == T_Array)) return "One dimentional array expected";
  if (!element || element->ftType != T_Struct) return "Expected array of record";
  if (element->ftDim != 2) return "Expected array of record with 2 members";
  if (element->ftMemberList[0].type->ftType != T_int) return "Expected array of record with first member of type INTEGER";
  if (element->ftMemberList[1].type->ftType != T_String)
    return "Expected array of record with second member of type STRING";
  return nullptr;
}

// Feedback data the records can hold: whole 38-byte records, each naming a
// token that fits in its 32 bytes (a longer length would reach into the next
// record; such data is refused rather than cut).
bool feedbackWellFormed(const unsigned char* bytes, int length) {
  if (length % kFeedbackRecord) return false;
  for (int off = 0; off < length; off += kFeedbackRecord)
    if ((bytes[off + 4] << 8 | bytes[off + 5]) > kTokenRoom) return false;
  return true;
}

}  // namespace

extern "C" {

QBX_API int APNS_C_EncodeMessage(int argc) {
  QBX_COM_ARGC(argc, 6);
  int priority = QBX_NULL_INT;
  qbx_popIntNull(&priority);
  int expiry = QBX_NULL_INT;
  qbx_popIntNull(&expiry);
  MyString* identifier = popString();
  MyString* message = popString();
  MyString* token = popString();
  MyLocator* data = nullptr;
  qbx_popMyByteP(&data);
  if (!usable(data)) {
    raise(-15535);
    return done(argc, 0);
  }
  if (isEmpty(token)) {
    raise(-15566, "Device Id is mandatory");
    return done(argc, 0);
  }
  if (isEmpty(message)) {
    raise(-15566, "Message is mandatory");
    return done(argc, 0);
  }
  APNS_Push* push = APNS_Push_Create(2);
  const char* failure = push ? buildFrame(push, token, message, identifier, expiry, priority) : "Binary format error";
  int size = 0;
  const uint8_t* frame = failure ? nullptr : APNS_Push_doBinFormat(push, &size);
  if (!failure && !frame) failure = "Binary format error";
  if (failure) {
    raise(-15566, failure);
  } else {
    // A BYTE held in a file keeps its content.
    if (!myloc_getFileName(data)) myloc_putData(data, 0, reinterpret_cast<const char*>(frame), size);
    com::setStatusOk();
  }
  APNS_Push_Release(push);
  return done(argc, 0);
}

QBX_API int APNS_C_DecodeError(int argc) {
  QBX_COM_ARGC(argc, 1);
  MyLocator* data = nullptr;
  qbx_popMyByteP(&data);
  APNS_Error* error = nullptr;
  if (!usable(data)) {
    raise(-15535);
  } else {
    const char* bytes;
    int length;
    contentOf(data, &bytes, &length);
    error = APNS_Error_Create(bytes, length);
    if (!error) raise(-15566, "Unable to decode error protocol");
  }
  // Results: the identifier (NULL when all four bytes are zero), the status.
  const char* identifier = error ? APNS_Error_UUIDBase64(error) : nullptr;
  if (identifier)
    qbx_pushMyStringP(mystr_create(identifier));
  else
    qbx_pushNull();
  qbx_pushInt(error ? APNS_Error_Code(error) : 0);
  APNS_Error_Release(error);
  return done(argc, 2);
}

QBX_API int APNS_C_DecodeFeedback(int argc) {
  QBX_COM_ARGC(argc, 2);
  Field* records = nullptr;
  qbx_popFieldP(&records);
  MyLocator* data = nullptr;
  qbx_popMyByteP(&data);
  qbx_status = 0;
  if (!usable(data)) {
    raise(-15535);
    return done(argc, 0);
  }
  if (const char* shape = feedbackShapeError(records)) {
    raise(-15566, shape);
    return done(argc, 0);
  }
  qbxArray_clear(records);
  const char* bytes;
  int length;
  contentOf(data, &bytes, &length);
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes);
  List* list = feedbackWellFormed(raw, length) ? APNS_Feedback_Create(raw, length) : nullptr;
  if (!list) {
    raise(-15566, "Unable to decode feedback protocol");
    return done(argc, 0);
  }
  for (int i = 0; i < APNS_Feedback_getItemCount(list); i++) {
    if (qbxArray_appendElement(records) != 0) {
      raise(-15566, "Unable to decode feedback protocol");
      break;
    }
    Field element;
    Field member;
    qbxArray_getElement(records, i, &element);
    field_get_member(&element, 0, &member);
    field_cv_int(&member, APNS_Feedback_getTimestamp(list, i));
    field_get_member(&element, 1, &member);
    field_assign_str(&member, APNs_Feedback_getDeviceIdBase64(list, i));
  }
  APNS_Feedback_Release(list);
  return done(argc, 0);
}

}  // extern "C"
