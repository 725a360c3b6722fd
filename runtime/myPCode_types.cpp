// Type registry: unique, named, alias and clone descriptors, and registered classes.
// Structurally equal types share one descriptor, so most type tests compare pointers.
//
// Unique types live in 389 hash buckets chained through ftNext. A type that
// differs from a registered one only in attributes or member-name case gets
// its own descriptor whose compatipleWith points at the common root, which
// makes the two assignment-compatible.
#include <strings.h>

#include <cstring>
#include <string>
#include <unordered_set>

#include "myHash.h"
#include "myJava.h"
#include "myLog.h"
#include "myPCode.h"
#include "myString.h"

namespace {

// Turns FieldType templates filled in by callers into registered descriptors: getUniqueType copies
// a template when nothing matches, and otherwise frees its lists and returns the existing entry.
// Either way the registry owns a template's lists once it is passed in. getNamedType builds on
// that unless a distinct type is wanted, while aliases and clones are shallow copies of a type
// that already has a name. Those copies share member lists and signatures, so _myTypes_cleanup
// must remember what it has freed. Member and parameter types should be registered before the
// types that use them, because comparisons rely on their pointers.
constexpr uint32_t kBuckets = 389;

QBX_ALLOC_POOL(g_typePool, "FieldType");

FieldType* g_unique[kBuckets];
MyHash* g_named = nullptr;       // name -> named type or alias
FieldType* g_clones = nullptr;   // chained through ftNext
struct NamedEntry {
  FieldType* type;
  NamedEntry* next;
};
NamedEntry* g_namedEntries = nullptr;
struct ClassEntry {
  const MyClass* c;
  ClassEntry* next;
};
ClassEntry* g_classes = nullptr;
FieldType* g_constString = nullptr;
FieldType* g_constInt = nullptr;

// Hashes only fields that typeEquals requires to be equal in every mode, so a variant differing in
// attributes or name case lands in its root's bucket and one chain walk finds both. Size 8,
// dimension 2 and type number 3 give 8 + 162 + 27 = 197, hence bucket 197.
uint32_t bucketOf(const FieldType* x) {
  return ((uint32_t)x->ftSize + (uint32_t)x->ftDim * 81u + x->ftType * 9u) % kBuckets;
}

// The copy is shallow: lists, ftX and attributes stay shared with the source. Only the chain link
// is reset, so callers must set name, cloneOf and compatipleWith themselves where the copied
// values don't fit.
FieldType* newType(const FieldType* from) {
  FieldType* t = static_cast<FieldType*>(my_malloc_x(&g_typePool, sizeof(FieldType)));
  *t = *from;
  t->ftNext = nullptr;
  return t;
}

// Lists end with a null pointer; a null list counts as empty.
int attrCount(QbxAttribute** a) {
  int n = 0;
  while (a && a[n]) n++;
  return n;
}

// Names beginning "GLOBALS." are cut at '#', so all modules share one type per cut name.
std::string globalsName(const char* name) {
  // "GLOBALS.m#7" becomes "GLOBALS.m", so a later module with another suffix meets the same
  // registry entry. With the import list flag set, names stay whole.
  if ((vm_program.flags & QBX_PROG_IMPORTLIST) || std::strncmp(name, "GLOBALS.", 8) != 0) return name;
  const char* hash = std::strchr(name, '#');
  if (!hash) msgInternalError("myPCode", __LINE__, "GLOBALS type name without '#': %s", name);
  return std::string(name, (size_t)(hash - name));
}

bool isGlobalsName(const std::string& n) { return n.compare(0, 8, "GLOBALS.") == 0; }

// The caller must have checked that both lists exist and that the dimensions agree. Member types
// are compared by pointer and names with their case.
bool sameRecordMembers(const FieldType* a, const FieldType* b) {
  for (int32_t i = 0; i < a->ftDim; i++) {
    if (a->ftMemberList[i].type != b->ftMemberList[i].type) return false;
    if (std::strcmp(a->ftMemberList[i].name, b->ftMemberList[i].name) != 0) return false;
  }
  return true;
}

// Identity of a redefinition of a registered name.
bool identicalRedefinition(FieldType* e, FieldType* x, QbxAttribute** attrs) {
  if (e == x) return true;
  if (e->ftType != x->ftType || e->ftDim != x->ftDim || e->ftSize != x->ftSize || e->ftClass != x->ftClass ||
      e->ftElementType != x->ftElementType)
    return false;
  // The attributes come as a separate argument because those of an alias are not yet part of any
  // descriptor, while x still carries the attributes of the aliased type.
  if (!attrListEquals(e->ftAttr, attrs)) return false;
  if (e->ftType == T_Struct && (e->ftMemberList || x->ftMemberList)) {
    if (!e->ftMemberList || !x->ftMemberList || !sameRecordMembers(e, x)) return false;
  }
  if (e->ftType == T_Function)
    return FunctionDescrEquals(static_cast<FunctionDescr*>(e->ftX), static_cast<FunctionDescr*>(x->ftX));
  return true;
}

// Name of the loaded module whose type table holds t.
const char* moduleOfType(FieldType* t) {
  // A linear search over all type tables is acceptable here, since the result only serves the
  // error message in redefined().
  for (Module* m = vm_program.modules; m; m = m->next)
    for (int32_t i = 0; m->_typeV && i < m->_typeC; i++)
      if (m->_typeV[i] == t) return m->name->chars;
  return "<unknown>";
}

[[noreturn]] void redefined(const std::string& name, FieldType* e) {
  // Drops the eight characters of "GLOBALS.", so "GLOBALS.m" is reported as "m". The name must
  // therefore have passed isGlobalsName.
  std::string bare = name.substr(8);
  const char* current = vm_loadingModule && vm_loadingModule->name ? vm_loadingModule->name->chars : "<unknown>";
  msgError3(-1337, bare.c_str(), moduleOfType(e), current);
}

// The descriptor owns its duplicated name. The hash serves lookups, while the linked entries give
// cleanup a way to visit every named type and alias.
FieldType* registerNamed(const std::string& name, FieldType* t) {
  t->name = myStrdup(name.c_str());
  if (!g_named) g_named = MyHash_create();
  myhash_set(g_named, t->name, t);
  g_namedEntries = new NamedEntry{t, g_namedEntries};
  return t;
}

}  // namespace

extern "C" {

// One step is enough: compatipleWith is only ever assigned null or the result of this function, so
// a root never points further.
FieldType* fieldtype_root(FieldType* t) { return t && t->compatipleWith ? t->compatipleWith : t; }

// Order matters: the same attributes in another sequence make a different list. A null list equals
// an empty one.
int attrListEquals(QbxAttribute** a, QbxAttribute** b) {
  int n = attrCount(a);
  if (n != attrCount(b)) return 0;
  for (int i = 0; i < n; i++)
    if (a[i] != b[i] && (a[i]->name != b[i]->name || a[i]->value != b[i]->value)) return 0;
  return 1;
}

// The two signature words are compared first; when they agree the counts must agree too, and a
// mismatch is an internal error. Parameter and result types are compared by pointer, so two
// structurally equal types with separate descriptors still make the signatures differ.
int FunctionDescrEquals(FunctionDescr* f1, FunctionDescr* f2) {
  if (f1 == f2) return 1;
  if (!f1 || !f2) return 0;
  if (f1->word1 != f2->word1 || f1->word2 != f2->word2) return 0;
  if ((f1->name == nullptr) != (f2->name == nullptr) || (f1->name && std::strcmp(f1->name, f2->name) != 0)) return 0;
  if (f1->paramC != f2->paramC || f1->returnC != f2->returnC)
    msgInternalError("myPCode", __LINE__, "signatures of %s agree but their counts differ", f1->name ? f1->name : "?");
  for (int32_t i = 0; i < f1->paramC; i++)
    if (f1->params[i] != f2->params[i]) return 0;
  for (int32_t i = 0; i < f1->returnC; i++)
    if (f1->results[i] != f2->results[i]) return 0;
  return 1;
}

// With strict, member names must match in case; with compatible, attributes are ignored here and
// nested types need only share a root. getUniqueType asks first with (1, 0) for an identical type
// and then with (0, 1) for a compatible one.
int typeEquals(FieldType* a, FieldType* b, int strict, int compatible) {
  if (a == b) return 1;
  if (a->ftType != b->ftType || a->ftDim != b->ftDim || a->ftSize != b->ftSize) return 0;
  if (!compatible && !attrListEquals(a->ftAttr, b->ftAttr)) return 0;
  switch (a->ftType) {
    case T_Struct: {
      if (a->ftX || b->ftX) return a->ftX == b->ftX;  // records with methods: only their own table
      // A record without a member list equals only another one without a list; this also protects
      // the loop from a null pointer.
      if (!a->ftMemberList || !b->ftMemberList) return a->ftMemberList == b->ftMemberList;
      for (int32_t i = 0; i < a->ftDim; i++) {
        FieldMember* ma = &a->ftMemberList[i];
        FieldMember* mb = &b->ftMemberList[i];
        if (!typeEqualsExisting(ma->type, mb->type, strict, compatible)) return 0;
        if ((strict ? std::strcmp(ma->name, mb->name) : strcasecmp(ma->name, mb->name)) != 0) return 0;
      }
      return 1;
    }
    case T_Interface:
      // Two interface descriptors are equal only if they are the same one, so registering an
      // interface always makes a new entry.
      return 0;
    case T_DArray: case T_Array: case T_Dictionary:
      return typeEqualsExisting(a->ftElementType, b->ftElementType, strict, compatible);
    case T_ObjectP:
      return a->ftClass == b->ftClass;
    case T_Function:
      return FunctionDescrEquals(static_cast<FunctionDescr*>(a->ftX), static_cast<FunctionDescr*>(b->ftX));
    case T_Reference:
      return a->ftElementType != nullptr && a->ftElementType == b->ftElementType;
    default:
      return 1;
  }
}

// Compares types nested in another type. Null equals only null, and in the non-compatible mode a
// named type does not strictly match an unnamed one of the same structure.
int typeEqualsExisting(FieldType* a, FieldType* b, int strict, int compatible) {
  if (a == b) return 1;
  if (!a || !b) return 0;
  if (compatible) {
    // Roots already ignore name case, so a strict comparison by root would contradict itself.
    QBX_ASSERT(!strict);
    return fieldtype_root(a) == fieldtype_root(b);
  }
  bool sameName = (a->name == nullptr && b->name == nullptr) || (a->name && b->name && std::strcmp(a->name, b->name) == 0);
  if (sameName || (!strict && a->ftX == b->ftX)) return typeEquals(a, b, strict, 0);
  return 0;
}

// Releases what the descriptor points to but not the descriptor itself, which may live on the
// caller's stack. The pointers are cleared so that a second call on it finds nothing left to free.
void fieldtype_freeLists(FieldType* t) {
  if (!t) return;
  switch (t->ftType) {
    case T_Struct:
      myFree(t->ftMemberList);
      if (RecordMethods* rm = static_cast<RecordMethods*>(t->ftX)) {
        myFree(rm->methods);
        myFree(rm);
      }
      break;
    case T_Interface:
      myFree(t->ftX);
      break;
    case T_Function:
      if (FunctionDescr* fd = static_cast<FunctionDescr*>(t->ftX)) {
        myFree(fd->params);
        myFree(fd->results);
        myFree(fd);
      }
      break;
    default:
      break;
  }
  t->ftMemberList = nullptr;
  t->ftX = nullptr;
  myFree(t->ftAttr);
  t->ftAttr = nullptr;
}

// The template must be anonymous, because names and clone origins play no part in the comparison.
// x itself is copied or dropped and stays the caller's.
FieldType* getUniqueType(FieldType* x) {
  if (x->name || x->cloneOf) msgInternalError("myPCode", __LINE__, "unique type with a name or clone origin");
  uint32_t b = bucketOf(x);
  for (FieldType* e = g_unique[b]; e; e = e->ftNext)
    if (typeEquals(e, x, 1, 0)) {
      fieldtype_freeLists(x);
      return e;
    }
  // With {a: int} registered, {A: int} fails the strict pass but matches here, and gets its own
  // descriptor whose root is the first one. A third spelling takes the root of whichever entry it
  // meets, so all of them share one.
  for (FieldType* e = g_unique[b]; e; e = e->ftNext)
    if (typeEquals(e, x, 0, 1)) {
      FieldType* t = newType(x);
      t->compatipleWith = fieldtype_root(e);
      t->ftNext = e->ftNext;
      e->ftNext = t;
      return t;
    }
  FieldType* t = newType(x);
  t->compatipleWith = nullptr;
  t->ftNext = g_unique[b];
  g_unique[b] = t;
  return t;
}

// A distinct type becomes its own root, compatible with no structural twin; otherwise the named
// type takes the root of the unique type beneath it. Registering a name again returns the first
// descriptor if the definitions agree and is an error if they don't.
FieldType* getNamedType(const char* rawName, FieldType* x, int distinct) {
  if (!rawName) msgInternalError("myPCode", __LINE__, "named type without a name");
  std::string name = globalsName(rawName);
  if (FieldType* e = vm_lookupNamedType(name.c_str())) {
    if (!identicalRedefinition(e, x, x->ftAttr)) {
      if (isGlobalsName(name)) redefined(name, e);
      msgInternalError("myPCode", __LINE__, "type %s defined twice differently", name.c_str());
    }
    fieldtype_freeLists(x);
    return e;
  }
  FieldType* t;
  if (distinct) {
    t = newType(x);
    t->compatipleWith = nullptr;
    // A private method table, even an empty one, sets the record apart, since typeEquals compares
    // records by the table pointer as soon as one of them has it.
    if (t->ftType == T_Struct && !t->ftX) t->ftX = myMallocZero(sizeof(RecordMethods));
  } else {
    // getUniqueType may have freed x's lists in favour of an existing entry, so the copy has to be
    // made from u and not from x.
    FieldType* u = getUniqueType(x);
    t = newType(u);
    t->compatipleWith = fieldtype_root(u);
  }
  return registerNamed(name, t);
}

// Takes ownership of attributes: they are stored in the new alias, or freed when the name is
// already registered. The alias shares all other lists with x, and cloneOf marks it so that
// cleanup leaves those lists alone.
FieldType* getAliasFor(const char* rawName, FieldType* x, QbxAttribute** attributes) {
  QBX_ASSERT(x && x->name);
  std::string name = globalsName(rawName);
  if (FieldType* e = vm_lookupNamedType(name.c_str())) {
    if (isGlobalsName(name) && !identicalRedefinition(e, x, attributes)) redefined(name, e);
    QBX_ASSERT(fieldtype_root(e) == fieldtype_root(x));
    myFree(attributes);
    return e;
  }
  FieldType* t = newType(x);
  t->ftAttr = attributes;
  t->cloneOf = x;
  t->compatipleWith = fieldtype_root(x);
  return registerNamed(name, t);
}

// Gives a named type other attributes under the same name. The clone is not entered in g_named, so
// a lookup by that name still finds x. The attributes are taken over here as well, and freed when
// a matching clone exists.
FieldType* getClonedType(FieldType* x, QbxAttribute** attributes) {
  QBX_ASSERT(x && x->name);
  for (FieldType* c = g_clones; c; c = c->ftNext)
    if (c->cloneOf == x && attrListEquals(c->ftAttr, attributes)) {
      myFree(attributes);
      return c;
    }
  FieldType* t = newType(x);
  t->ftAttr = attributes;
  t->cloneOf = x;
  t->compatipleWith = fieldtype_root(x);
  t->name = myStrdup(x->name);
  t->ftNext = g_clones;
  g_clones = t;
  return t;
}

FieldType* vm_lookupNamedType(const char* name) {
  return g_named && name ? static_cast<FieldType*>(myhash_get(g_named, name)) : nullptr;
}

// The template can live on the stack because getUniqueType copies it. Class descriptors are equal
// when ftClass is, so registering a class twice yields the same type but adds a second list entry.
void vm_registerClass(const MyClass* c) {
  FieldType x{};
  x.ftType = T_ObjectP;
  x.ftSize = (int32_t)sizeof(void*);
  x.ftAlign = (int32_t)alignof(void*);
  x.ftClass = c;
  FieldType* t = getUniqueType(&x);
  if (c->typeSlot) *c->typeSlot = t;
  g_classes = new ClassEntry{c, g_classes};
}

// The newest entry comes first, so of two classes with the same name the one registered last is
// found.
const MyClass* vm_lookupClass(const char* name) {
  for (ClassEntry* e = g_classes; e; e = e->next)
    if (std::strcmp(e->c->name, name) == 0) return e->c;
  return nullptr;
}

// Counts descriptors in the buckets and their member lists; named types, aliases, clones,
// attributes and signatures are left out.
long vm_getUniqueTypesSize(void) {
  long total = 0;
  for (uint32_t b = 0; b < kBuckets; b++)
    for (FieldType* t = g_unique[b]; t; t = t->ftNext) {
      total += (long)sizeof(FieldType);
      if (t->ftType == T_Struct && t->ftMemberList) total += (long)sizeof(FieldMember) * t->ftDim;
    }
  return total;
}

// Counts the type itself plus all nested members: a record of an int and a record of two ints
// gives 1 + 1 + 3 = 5. Null and non-record types count as 1.
int vm_getMemberCount(FieldType* type) {
  if (!type || type->ftType != T_Struct) return 1;
  int n = 1;
  for (int32_t i = 0; type->ftMemberList && i < type->ftDim; i++) n += vm_getMemberCount(type->ftMemberList[i].type);
  return n;
}

int qbx_isSameObject(MyObject* a, MyObject* b) {
  // Two wrappers of Java objects are the same when their references denote one object.
  JNIEnv* e = qbx_javaBridge.environment;
  if (a != b && e && qbx_isJavaObject(a) && qbx_isJavaObject(b))
    return e->IsSameObject(qbx_javaRef(a), qbx_javaRef(b)) ? 1 : 0;
  // Without a Java environment, or when either object is no Java wrapper, pointer identity
  // decides, which also makes two nulls the same.
  return a == b;
}

// The descriptor is registered on first use and cached; cleanup resets the cache so that a later
// call registers it again.
FieldType* vm_constStringType(void) {
  if (!g_constString) {
    FieldType x{};
    x.ftType = T_String;
    x.ftSize = (int32_t)sizeof(void*);
    x.ftAlign = (int32_t)alignof(void*);
    g_constString = getUniqueType(&x);
  }
  return g_constString;
}

FieldType* vm_constIntType(void) {
  if (!g_constInt) {
    FieldType x{};
    x.ftType = T_int;
    x.ftSize = 4;
    x.ftAlign = 4;
    g_constInt = getUniqueType(&x);
  }
  return g_constInt;
}

void _myTypes_cleanup(void) {
  // Lists may be shared between a root, its variants and named copies: free each once.
  std::unordered_set<void*> freed;
  auto freeOnce = [&](void* p) {
    if (p && freed.insert(p).second) myFree(p);
  };
  auto freeLists = [&](FieldType* t) {
    if (t->ftType == T_Struct) {
      freeOnce(t->ftMemberList);
      // The table must be checked before rm->methods is read, since a type sharing it may already
      // have released it.
      if (t->ftX && !freed.count(t->ftX)) {
        RecordMethods* rm = static_cast<RecordMethods*>(t->ftX);
        freeOnce(rm->methods);
        freeOnce(rm);
      }
    } else if (t->ftType == T_Interface) {
      freeOnce(t->ftX);
    } else if (t->ftType == T_Function && t->ftX && !freed.count(t->ftX)) {
      FunctionDescr* fd = static_cast<FunctionDescr*>(t->ftX);
      freeOnce(fd->params);
      freeOnce(fd->results);
      freeOnce(fd);
    }
    freeOnce(t->ftAttr);
  };
  for (FieldType* c = g_clones; c;) {
    FieldType* next = c->ftNext;
    freeOnce(c->ftAttr);
    myFree(c->name);
    my_free_x(&g_typePool, c);
    c = next;
  }
  g_clones = nullptr;
  // cloneOf is only tested and never followed, because the type it names may already be gone.
  for (NamedEntry* e = g_namedEntries; e;) {
    NamedEntry* next = e->next;
    if (e->type->cloneOf) freeOnce(e->type->ftAttr);  // aliases own only their attributes
    else freeLists(e->type);
    myFree(e->type->name);
    my_free_x(&g_typePool, e->type);
    delete e;
    e = next;
  }
  g_namedEntries = nullptr;
  MyHash_free(g_named);
  g_named = nullptr;
  // Unique types still point to lists freed with their named copies above; the set of freed
  // pointers makes those calls do nothing.
  for (uint32_t b = 0; b < kBuckets; b++) {
    for (FieldType* t = g_unique[b]; t;) {
      FieldType* next = t->ftNext;
      freeLists(t);
      my_free_x(&g_typePool, t);
      t = next;
    }
    g_unique[b] = nullptr;
  }
  g_constString = g_constInt = nullptr;
  for (ClassEntry* e = g_classes; e;) {
    ClassEntry* next = e->next;
    // Clears the class's own pointer to its descriptor, which has just been returned to the pool.
    if (e->c->typeSlot) *e->c->typeSlot = nullptr;
    delete e;
    e = next;
  }
  g_classes = nullptr;
}

}  // extern "C"
