// Natives of com.vexmoor.qbx.lang.QbxRecord: a RECORD's storage carried in the
// Java object's byte array impl, its type as the descriptor's address in type.
// Java code can write anything into both fields, so the type is followed only
// when the Java bridge handed it out, and the storage is read only when impl
// has exactly the type's size; otherwise every getter gives an empty value.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "myConv.h"
#include "myDatetime.h"
#include "myDecimal.h"
#include "myField.h"
#include "myJava.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myString.h"
#include "qbx_export.h"
#include "qbxwrapper.h"

using qbxwrapper::newUtf8String;

namespace {

struct RecordIds {
  jfieldID impl = nullptr;
  jfieldID type = nullptr;
  jmethodID init = nullptr;
};
RecordIds g_ids;

// The type descriptor the object names, or null.
FieldType* recordType(JNIEnv* env, jobject self) {
  if (!g_ids.type || !self) return nullptr;
  auto* t = reinterpret_cast<FieldType*>(static_cast<uintptr_t>(env->GetLongField(self, g_ids.type)));
  return qbxj_isRecordType(t) ? t : nullptr;
}

// Member i (1-based) of the object's type, or null when there is none.
const FieldMember* member(JNIEnv* env, jobject self, int i) {
  FieldType* t = recordType(env, self);
  if (!t || i < 1 || i > t->ftDim) return nullptr;
  return &t->ftMemberList[i - 1];
}

// The record's storage copied out of impl, with member i's place in it.
struct MemberValue {
  std::vector<char> storage;  // the allocator's alignment suits every member type
  Field field{nullptr, nullptr};
};

bool readMember(JNIEnv* env, jobject self, int i, MemberValue& out) {
  FieldType* t = recordType(env, self);
  const FieldMember* m = member(env, self, i);
  if (!m || !g_ids.impl) return false;
  jbyteArray a = static_cast<jbyteArray>(env->GetObjectField(self, g_ids.impl));
  if (!a) return false;
  bool ok = env->GetArrayLength(a) == t->ftSize && m->offset >= 0 && m->offset + m->type->ftSize <= t->ftSize;
  if (ok) {
    out.storage.assign(static_cast<size_t>(t->ftSize) + 1, 0);
    env->GetByteArrayRegion(a, 0, t->ftSize, reinterpret_cast<jbyte*>(out.storage.data()));
    out.field = {out.storage.data() + m->offset, m->type};
  }
  env->DeleteLocalRef(a);
  return ok;
}

// Type codes seen by Java, by the runtime's type code.
int javaTypeCode(uint32_t code) {
  static const int kCodes[28] = {15, -1, 2, -1, 4, 9, 1, 17, 16, 14, 8, 3, 13, 7,
                                 5,  11, 12, 0, 6, -1, -1, -1, -1, -1, 0, 18, 19, 20};
  return code < 28 ? kCodes[code] : -1;
}

void missing(const char* identifier) { msgInternalError(__FILE__, __LINE__, "QbxRecord.%s", identifier); }

}  // namespace

extern "C" {

QBX_API void JNICALL Java_com_vexmoor_qbx_lang_QbxRecord_initIDs(JNIEnv* env, jclass cls) {
  if (g_ids.impl) return;
  RecordIds ids;
  ids.impl = env->GetFieldID(cls, "impl", "[B");
  if (!ids.impl) {
    env->ExceptionClear();
    missing("impl");
  }
  ids.type = env->GetFieldID(cls, "type", "J");
  if (!ids.type) {
    env->ExceptionClear();
    missing("type");
  }
  ids.init = env->GetMethodID(cls, "<init>", "()V");
  if (!ids.init) {
    env->ExceptionClear();
    missing("<init>");
  }
  g_ids = ids;
}

QBX_API jint JNICALL Java_com_vexmoor_qbx_lang_QbxRecord_getFieldCount(JNIEnv* env, jobject self) {
  FieldType* t = recordType(env, self);
  return t ? t->ftDim : 0;
}

QBX_API jstring JNICALL Java_com_vexmoor_qbx_lang_QbxRecord_getFieldName(JNIEnv* env, jobject self, jint i) {
  const FieldMember* m = member(env, self, i);
  return newUtf8String(env, m && m->name ? m->name : "");
}

QBX_API jint JNICALL Java_com_vexmoor_qbx_lang_QbxRecord_getType(JNIEnv* env, jobject self, jint i) {
  const FieldMember* m = member(env, self, i);
  return m ? javaTypeCode(m->type->ftType) : 0;
}

QBX_API jint JNICALL Java_com_vexmoor_qbx_lang_QbxRecord_getTypeQualifier(JNIEnv* env, jobject self, jint i) {
  const FieldMember* m = member(env, self, i);
  if (!m) return 0;
  switch (m->type->ftType) {
    case T_Datetime:
    case T_Interval:
    case T_decimal:
      return m->type->ftDim;
    case T_Char:
    case T_Varchar:
      return (m->type->ftSize - 1) / (QBX_LOGICAL_CHARS > 0 ? QBX_LOGICAL_CHARS : 1);
    default:
      return 0;
  }
}

QBX_API jstring JNICALL Java_com_vexmoor_qbx_lang_QbxRecord_getTypeName(JNIEnv* env, jobject self, jint i) {
  const FieldMember* m = member(env, self, i);
  return m ? newUtf8String(env, fieldtypeName(m->type)) : nullptr;
}

QBX_API jint JNICALL Java_com_vexmoor_qbx_lang_QbxRecord_getInt(JNIEnv* env, jobject self, jint i) {
  MemberValue v;
  if (!readMember(env, self, i, v)) return 0;
  int32_t out = 0;
  if (v.field.type->ftType == T_int)
    std::memcpy(&out, v.field.data, sizeof out);
  else
    field_to_int(&v.field, &out);
  return out;
}

QBX_API jdouble JNICALL Java_com_vexmoor_qbx_lang_QbxRecord_getDouble(JNIEnv* env, jobject self, jint i) {
  MemberValue v;
  if (!readMember(env, self, i, v)) return 0.0;
  double out = 0.0;
  if (v.field.type->ftType == T_double)
    std::memcpy(&out, v.field.data, sizeof out);
  else
    field_to_double(&v.field, &out);
  return out;
}

QBX_API jstring JNICALL Java_com_vexmoor_qbx_lang_QbxRecord_getString(JNIEnv* env, jobject self, jint i) {
  MemberValue v;
  if (!readMember(env, self, i, v) || field_is_null(&v.field)) return newUtf8String(env, "");
  MyString* s = nullptr;
  s_ass(&s, field_to_string(&v.field));
  jstring out = newUtf8String(env, s ? std::string(s->chars, static_cast<size_t>(s->len)) : std::string());
  s_free(&s);
  return out;
}

QBX_API jobject JNICALL Java_com_vexmoor_qbx_lang_QbxRecord_getQbxDecimal(JNIEnv* env, jobject self, jint i) {
  MemberValue v;
  if (!readMember(env, self, i, v)) return nullptr;
  dec_t d{};
  if (v.field.type->ftType == T_decimal)
    std::memcpy(&d, v.field.data, sizeof d);
  else
    field_to_decimal(&v.field, &d);
  return qbxj_NewQbxDecimal(env, &d);
}

QBX_API jobject JNICALL Java_com_vexmoor_qbx_lang_QbxRecord_getQbxDate(JNIEnv* env, jobject self, jint i) {
  MemberValue v;
  if (!readMember(env, self, i, v)) return nullptr;
  int32_t day = QBX_NULL_DATE;
  if (v.field.type->ftType == T_Date)
    std::memcpy(&day, v.field.data, sizeof day);
  else
    field_to_date(&v.field, &day);
  return qbxj_NewQbxDate(env, &day);
}

// From a member of another type, a DATETIME is converted to YEAR TO
// FRACTION(3) and an INTERVAL to DAY(6) TO FRACTION(3).
QBX_API jobject JNICALL Java_com_vexmoor_qbx_lang_QbxRecord_getQbxDateTime(JNIEnv* env, jobject self, jint i) {
  MemberValue v;
  if (!readMember(env, self, i, v)) return nullptr;
  datetime_value dt{};
  if (v.field.type->ftType == T_Datetime) {
    std::memcpy(&dt, v.field.data, sizeof dt);
  } else {
    dt.qualifier = DTQ_MAKE(17, DTU_YEAR, DTU_FRAC3);
    field_to_datetime(&v.field, &dt);
  }
  return qbxj_NewQbxDateTime(env, &dt);
}

QBX_API jobject JNICALL Java_com_vexmoor_qbx_lang_QbxRecord_getQbxInterval(JNIEnv* env, jobject self, jint i) {
  MemberValue v;
  if (!readMember(env, self, i, v)) return nullptr;
  datetime_value iv{};
  if (v.field.type->ftType == T_Interval) {
    std::memcpy(&iv, v.field.data, sizeof iv);
  } else {
    iv.qualifier = DTQ_MAKE(15, DTU_DAY, DTU_FRAC3);
    field_to_interval(&v.field, &iv);
  }
  return qbxj_NewQbxInterval(env, &iv);
}

// Releases the strings, objects and locators the storage references and
// writes the storage back with those references cleared, so a second
// dispose finds nothing to release.
QBX_API void JNICALL Java_com_vexmoor_qbx_lang_QbxRecord_dispose(JNIEnv* env, jobject self) {
  FieldType* t = recordType(env, self);
  if (!t || !g_ids.impl) return;
  jbyteArray a = static_cast<jbyteArray>(env->GetObjectField(self, g_ids.impl));
  if (!a) return;
  if (env->GetArrayLength(a) == t->ftSize) {
    std::vector<char> storage(static_cast<size_t>(t->ftSize) + 1, 0);
    env->GetByteArrayRegion(a, 0, t->ftSize, reinterpret_cast<jbyte*>(storage.data()));
    Field record{storage.data(), t};
    field_auto_free(&record);
    env->SetByteArrayRegion(a, 0, t->ftSize, reinterpret_cast<const jbyte*>(storage.data()));
  }
  env->DeleteLocalRef(a);
}

}  // extern "C"
