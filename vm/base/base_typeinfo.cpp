// base.TypeInfo: a variable's type and value as a tree of DOM nodes (create), and
// its type structure printed for diagnosis (describe). The nodes live in one
// private document kept for the whole process.
#include <cstdio>
#include <string>

#include "myArray.h"
#include "myConv.h"
#include "myDom.h"
#include "myPCode.h"
#include "myStack.h"
#include "myString.h"
#include "qbx_builtins.h"
#include "vm_builtins.h"

namespace {

// Walks a variable's type recursively, either building DOM nodes with its values or printing the
// structure to standard output. Records and arrays recurse into their members or elements, and
// other types end the descent. Creation first sets up the shared document and the node and
// attribute names, which stay in place until the clean-up drops them together; a later creation
// then makes them anew. Printing needs only the type and does not touch the document.
struct Names {
  MyString* field = nullptr;
  MyString* record = nullptr;
  MyString* array = nullptr;
  MyString* name = nullptr;
  MyString* type = nullptr;
  MyString* value = nullptr;
  MyString* length = nullptr;
};

DomDocument* g_document = nullptr;
Names g_names;

void ensureDocument() {
  // The document pointer stands for the names as well: they are set and freed together, so this
  // one test covers both.
  if (g_document) return;
  g_document = DomDocument_create();
  // Holds a reference for g_document, given back in TypeInfo_cleanup.
  myobj_retain(g_document);
  s_ass(&g_names.field, mystr_create("Field"));
  s_ass(&g_names.record, mystr_create("Record"));
  s_ass(&g_names.array, mystr_create("Array"));
  s_ass(&g_names.name, mystr_create("name"));
  s_ass(&g_names.type, mystr_create("type"));
  s_ass(&g_names.value, mystr_create("value"));
  s_ass(&g_names.length, mystr_create("length"));
}

bool isArray(uint32_t code) { return code == T_DArray || code == T_Array; }

// Types shown with their name and value: the texts, numbers, dates and intervals.
bool isScalar(uint32_t code) {
  return code == T_String || (code >= 2 && code <= 5) || code == T_Varchar || (code >= 9 && code <= 15) ||
         (code >= 25 && code <= 27);
}

void setName(DomNode* n, const char* member) {
  if (member) mydom_setAttrS(n, g_names.name, member);
}

// Returns a node not yet attached to a parent; the caller attaches or frees it. A type that is
// neither record, array, object nor scalar gives a Field node with at most a name.
DomNode* build(Field* f, const char* member) {
  uint32_t code = f->type->ftType;
  DomNode* n;
  if (code == T_Struct) {
    n = mydom_createNode(g_document, g_names.record);
    setName(n, member);
    FieldType* t = f->type;
    for (int i = 0; i < t->ftDim; i++) {
      Field m;
      field_get_member(f, i, &m);
      DomNode* child = build(&m, t->ftMemberList[i].name);
      // A child that could not be attached has no parent to own it, so it is freed here.
      if (mydom_appendChild(n, child) != 0) DomNode_free(child);
    }
  } else if (isArray(code)) {
    n = mydom_createNode(g_document, g_names.array);
    // A dynamic array whose data pointer is null has no storage yet, so its length is taken as 0
    // without asking qbxArray_getLength.
    int length = code == T_DArray && !*static_cast<void**>(f->data) ? 0 : qbxArray_getLength(f);
    mydom_setAttrI(n, g_names.length, length);
    setName(n, member);
    // Built from the last element, each inserted before the one built after it.
    DomNode* next = nullptr;
    // With three elements, the third is appended, the second goes before it and the first before
    // that, which gives 1, 2, 3. An element that cannot be read or attached is skipped and next
    // stays as it was, so the order holds, though the length attribute still counts it.
    for (int i = length - 1; i >= 0; i--) {
      Field e;
      if (qbxArray_getElement(f, i, &e) != 0) continue;
      DomNode* child = build(&e, nullptr);
      if ((next ? mydom_insertBefore(n, child, next) : mydom_appendChild(n, child)) != 0) {
        DomNode_free(child);
        continue;
      }
      next = child;
    }
  } else {
    n = mydom_createNode(g_document, g_names.field);
    if (code == T_ObjectP) {
      mydom_setAttrS(n, g_names.type, "object");
    } else if (isScalar(code)) {
      mydom_setAttrS(n, g_names.type, fieldtypeName(f->type));
      // A null value gets no value attribute, which sets it apart from a blank text, whose
      // attribute is empty once its trailing spaces are removed.
      if (!field_is_null(f)) {
        MyString* text = field_to_string(f);
        std::string v(text ? text->chars : "", text ? (size_t)text->len : 0);
        while (!v.empty() && v.back() == ' ') v.pop_back();
        mydom_setAttrS(n, g_names.value, v.c_str());
      }
    }
    setName(n, member);
  }
  return n;
}

// Gives text to append directly to a line, with its own leading space, such as <a = "1", b>, where
// b has no value. The list ends at a null pointer; no attributes give an empty string.
std::string attributeList(FieldType* t) {
  if (!t->ftAttr || !*t->ftAttr) return "";
  std::string out = " <";
  for (QbxAttribute** a = t->ftAttr; *a; a++) {
    if (a != t->ftAttr) out += ", ";
    out += (*a)->name ? (*a)->name->chars : "";
    if ((*a)->value && (*a)->value->len) out += std::string(" = \"") + (*a)->value->chars + "\"";
  }
  return out + ">";
}

// Each level indents by two spaces. The caller starts at depth 1, so an outer array is indented by
// two and its element type, on the next line, by four.
void describe(FieldType* t, int depth, const char* member) {
  std::string line(2 * (size_t)depth, ' ');
  if (member) line += std::string(member) + ":";
  uint32_t code = t->ftType;
  // T_Byte and T_Text are kept out of the code range, so they reach the last branch and print as
  // "other type".
  if (code == T_String || (code >= 2 && code <= 15 && code != T_Byte && code != T_Text) || (code >= 25 && code <= 27)) {
    line += fieldtypeName(t);
    line += attributeList(t);
    std::printf("%s\n", line.c_str());
  } else if (code == T_Struct) {
    char head[64];
    std::snprintf(head, sizeof head, "RECORD (%d members)", t->ftDim);
    std::printf("%s%s%s\n", line.c_str(), head, attributeList(t).c_str());
    for (int i = 0; i < t->ftDim; i++) describe(t->ftMemberList[i].type, depth + 1, t->ftMemberList[i].name);
  } else if (isArray(code)) {
    char head[64];
    std::snprintf(head, sizeof head, "ARRAY [%d]", t->ftDim);
    std::printf("%s%s%s OF \n", line.c_str(), head, attributeList(t).c_str());
    if (t->ftElementType) describe(t->ftElementType, depth + 1, nullptr);
  } else if (code == T_ObjectP) {
    std::printf("%sOBJECT%s\n", line.c_str(), attributeList(t).c_str());
  } else {
    std::printf("%sDefault: other type!! %s\n", line.c_str(), attributeList(t).c_str());
  }
}

}  // namespace

extern "C" {

int TypeInfo_C_create(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Field* f;
  qbx_popFieldP(&f);
  ensureDocument();
  // The root has no member name, so it carries no name attribute.
  DomNode* root = build(f, nullptr);
  qbx_pushDomNodeP(root);
  return 1;
}

int TypeInfo_C_describe(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Field* f;
  qbx_popFieldP(&f);
  std::fflush(stdout);
  std::printf("Field type is :\n");
  describe(f->type, 1, nullptr);
  std::printf("Field type end.\n");
  std::fflush(stdout);
  return 0;
}

void TypeInfo_cleanup(void) {
  // Without a document no names were set either, so a call before any creation, or a second one,
  // does nothing.
  if (!g_document) return;
  mydom_docRelease(g_document);
  g_document = nullptr;
  for (MyString** s : {&g_names.field, &g_names.record, &g_names.array, &g_names.name, &g_names.type,
                       &g_names.value, &g_names.length})
    s_free(s);
}

// Null before the first TypeInfo_C_create and again after TypeInfo_cleanup.
DomDocument* TypeInfo_document(void) { return g_document; }

}  // extern "C"
