// Test-only natives of qbxtest.Records: records of the runtime handed to Java
// the way the Java bridge hands them over (a QbxRecord with the image and the
// type), so the record natives can be tried on real images.
#include <jni.h>

#include <cstring>

#include "myAssign.h"
#include "myDate.h"
#include "myField.h"
#include "myJava.h"
#include "myAlloc.h"
#include "myPCode.h"

namespace {

struct Member {
  const char* name;
  const char* type;
};

// id INTEGER, name VARCHAR(20), d DATE, amount DECIMAL(10,2), s STRING,
// note VARCHAR(10), f FLOAT, ts DATETIME YEAR TO SECOND, iv INTERVAL DAY(3) TO SECOND
const Member kMembers[] = {{"id", "INTEGER"},
                           {"name", "VARCHAR(20)"},
                           {"d", "DATE"},
                           {"amount", "DECIMAL(10,2)"},
                           {"s", "STRING"},
                           {"note", "VARCHAR(10)"},
                           {"f", "FLOAT"},
                           {"ts", "DATETIME YEAR TO SECOND"},
                           {"iv", "INTERVAL DAY(3) TO SECOND"}};
constexpr int kCount = sizeof kMembers / sizeof kMembers[0];

FieldType* recordType() {
  static FieldMember members[kCount];
  static FieldType type;
  if (type.ftType == T_Struct) return &type;
  int offset = static_cast<int>(sizeof(void*));  // the weak-reference slot
  for (int i = 0; i < kCount; i++) {
    FieldType* t = getUniqueType(fieldtypeByName(kMembers[i].type));
    // Every member on an 8-byte boundary: enough for any member type.
    offset = (offset + 7) / 8 * 8;
    members[i] = {offset, t, const_cast<char*>(kMembers[i].name)};
    offset += t->ftSize;
  }
  std::memset(&type, 0, sizeof type);
  type.ftType = T_Struct;
  type.ftSize = (offset + 7) / 8 * 8;
  type.ftDim = kCount;
  type.ftMemberList = members;
  type.ftAlign = 8;
  return &type;
}

void assign(Field& record, int i, const char* text) {
  Field m{static_cast<char*>(record.data) + record.type->ftMemberList[i].offset, record.type->ftMemberList[i].type};
  field_assign_str(&m, text);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) jobject JNICALL Java_qbxtest_Records_sample(JNIEnv* env, jclass) {
  FieldType* t = recordType();
  alignas(16) char storage[512] = {};
  Field record{storage, t};
  field_init_null(&record);
  int32_t id = 42;
  std::memcpy(storage + t->ftMemberList[0].offset, &id, sizeof id);
  assign(record, 1, "Zo\xc3\xab");
  int32_t day = 0;
  strToDate("2021-03-04", &day, "YYYY-MM-DD", 0);
  std::memcpy(storage + t->ftMemberList[2].offset, &day, sizeof day);
  assign(record, 3, "1234.5");
  assign(record, 4, "text");
  double f = 2.5;
  std::memcpy(storage + t->ftMemberList[6].offset, &f, sizeof f);
  assign(record, 7, "2021-03-04 05:06:07");
  assign(record, 8, "3 04:05:06");

  MyObject* slot = nullptr;
  Field target{&slot, vm_typeForClassName("java:java/lang/Object")};
  MyObject* boxed = qbx_boxPrimitive(&record, &target);
  jobject out = nullptr;
  if (boxed) {
    myobj_retain(boxed);
    out = env->NewLocalRef(qbx_javaRef(boxed));
    myobj_release(boxed);
  }
  field_auto_free(&record);
  return out;
}
