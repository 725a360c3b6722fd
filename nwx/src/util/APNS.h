// Records of the push-notification service's binary provider interface:
// notifications (simple, enhanced and frame layouts), the 6-byte error
// response and the 38-byte feedback records. Integers are big-endian.
#pragma once

#include <stdint.h>

#include "List.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct APNS_Push {
  uint8_t command;
  List* items;
  int32_t size;     // bytes of the binary form
  uint8_t* binary;  // the last form built, owned by the record
} APNS_Push;

typedef struct APNS_Item {
  uint8_t id;
  int32_t length;
  uint8_t* data;
} APNS_Item;

typedef struct APNS_Error {
  uint8_t command;
  uint8_t status;
  uint8_t identifier[4];
  char identifierBase64[9];
} APNS_Error;

typedef struct APNS_FeedbackItem {
  int32_t time;
  char tokenBase64[52];
} APNS_FeedbackItem;

QBX_API APNS_Push* APNS_Push_Create(int command);
// 1 when the item was added; 0 when it was refused (bad input, memory).
QBX_API int APNS_Push_AddStringItem(APNS_Push* push, int id, const void* data, int n);
QBX_API int APNS_Push_AddItem4(APNS_Push* push, int id, uint32_t value);
QBX_API int APNS_Push_AddItem1(APNS_Push* push, int id, uint8_t value);
QBX_API int APNS_Push_AddBase64Item(APNS_Push* push, int id, const char* text, int n);
QBX_API int APNS_Push_AddHexBinaryItem(APNS_Push* push, int id, const char* text, int n);
QBX_API uint8_t* APNS_Push_doBinFormat(APNS_Push* push, int* size);
QBX_API void APNS_Push_Release(APNS_Push* push);

QBX_API APNS_Error* APNS_Error_Create(const void* data, int n);
QBX_API int APNS_Error_Code(APNS_Error* error);
QBX_API const char* APNS_Error_UUIDBase64(APNS_Error* error);
QBX_API void APNS_Error_Release(APNS_Error* error);

QBX_API List* APNS_Feedback_Create(const void* data, int n);
QBX_API int APNS_Feedback_getItemCount(List* list);
QBX_API int32_t APNS_Feedback_getTimestamp(List* list, int i);
QBX_API const char* APNs_Feedback_getDeviceIdBase64(List* list, int i);
QBX_API void APNS_Feedback_Release(List* list);

QBX_EXTERN_C_END
