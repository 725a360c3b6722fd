// Module, function and type registries: duplicate-function rules, lookups,
// type uniqueness, compatibility and GLOBALS type sharing.
#include <gtest/gtest.h>

#include "support.h"

#include <cstring>

#include "myHash.h"
#include "myPCode.h"
#include "myString.h"
#include "myStringBuffer.h"
#include <sys/stat.h>

namespace {

// Builds modules, functions and types through the registry calls, without any module file. The
// registries are process-wide, so each test must leave them empty for the next one.
class Registry : public ::testing::Test {
 protected:
  void TearDown() override { _myPCode_cleanup(); }
  QbxFunction* define(const char* module, bool listed, const char* fn) {
    Module* m = vm_moduleByName(module);
    if (!m) m = vm_createModule(module);
    // The flag has to be set before vm_enterFunction, where a clash with an earlier definition is
    // settled by it. It is only added: a later call with listed false leaves a listed module
    // listed.
    if (listed) m->flags |= QBX_MODULE_LISTED;
    QbxFunction* f = vm_createFunction(m, fn, 0, 0);
    vm_enterFunction(f);
    return f;
  }
};

TEST_F(Registry, ListedWinsOverLazy) {
  QbxFunction* lazy = define("lib", false, "f");
  // The names differ in case and still clash. The listed function takes the place of the lazy one
  // entered before it, and only the lazy one is marked ambiguous.
  QbxFunction* listed = define("prog", true, "F");
  EXPECT_EQ(vm_lookupProgramFunction("f"), listed);
  EXPECT_TRUE(lazy->flags2 & QBX_FUNC2_AMBIGUOUS);
  EXPECT_FALSE(listed->flags2 & QBX_FUNC2_AMBIGUOUS);
  // A lazy module loaded after the listed one leaves the listed entry alone.
  QbxFunction* later = define("lib2", false, "f");
  EXPECT_EQ(vm_lookupProgramFunction("f"), listed);
  EXPECT_TRUE(later->flags2 & QBX_FUNC2_AMBIGUOUS);
  EXPECT_FALSE(listed->flags2 & QBX_FUNC2_AMBIGUOUS);
}

TEST_F(Registry, TwoLazyDefinitionsAreAmbiguous) {
  QbxFunction* a = define("a", false, "f");
  QbxFunction* b = define("b", false, "f");
  // With no listed module to decide, the function entered first is marked as well as the second.
  EXPECT_TRUE(a->flags2 & QBX_FUNC2_AMBIGUOUS);
  EXPECT_TRUE(b->flags2 & QBX_FUNC2_AMBIGUOUS);
}

TEST_F(Registry, TwoListedDefinitionsStop) {
  // Both definitions stand inside the child process, so the parent's registry never sees them.
  EXPECT_EXIT(
      {
        define("a", true, "f");
        define("b", true, "f");
      },
      ::testing::ExitedWithCode(1), "6203");
}

TEST_F(Registry, LookupsIgnoreCase) {
  Module* m = vm_createModule("prog");
  QbxFunction* f = vm_createFunction(m, "main", 0, 0);
  EXPECT_EQ(qbxModule_lookupFunction(m, "MAIN"), f);
  EXPECT_EQ(qbxModule_lookupFunction(m, "other"), nullptr);
  int g = 1, mv = 2;
  vm_createGlobal("counter", &FT_int, &g);
  // The name differs from the global only in case, so the lookups below show which of the two is
  // searched first.
  ModuleVar vars[1] = {{{&mv, &FT_int}, "Counter", 0}};
  // The table goes into allocated memory, since the module still refers to it in TearDown, when
  // this local array is gone.
  m->variables = static_cast<ModuleVar*>(myMalloc(sizeof vars));
  std::memcpy(m->variables, vars, sizeof vars);
  m->variableC = 1;
  EXPECT_EQ(vm_lookupVariable(m, "COUNTER")->data, &mv) << "module variable before global";
  // Without a module only the globals are searched; a null name finds nothing.
  EXPECT_EQ(vm_lookupVariable(nullptr, "COUNTER")->data, &g);
  EXPECT_EQ(vm_lookupVariable(m, nullptr), nullptr);
  m->variables[0].var.type = nullptr;  // storage is the test's
}

TEST_F(Registry, SourceLines) {
  std::string dir = qbxtest::tempDir() + "/qbxsrc";
  mkdir(dir.c_str(), 0700);
  FILE* fp = std::fopen((dir + "/prog.4gl").c_str(), "w");
  std::fputs("MAIN\n\tDISPLAY 1\nEND MAIN\n", fp);
  std::fclose(fp);
  s_ass(&vm_program.sourcePath, mystr_create(dir.c_str()));
  Module* m = vm_createModule("prog");
  EXPECT_EQ(vm_openSource(m), 0);
  EXPECT_EQ(m->sourceLineC, 3);
  StringBuffer* b = StringBuffer_create();
  // Lines count from 1, so both 0 and the number after the last line give null.
  EXPECT_EQ(vm_getSourceLine(b, m, 0), nullptr);
  EXPECT_EQ(vm_getSourceLine(b, m, 4), nullptr);
  EXPECT_STREQ(vm_getSourceLine(b, m, 3), "END MAIN");
  m->mtime = 1;  // module file older than the source
  // Both buffers are freed and set to null, so the next open starts with no source loaded and no
  // dangling pointer.
  myFree(m->sourceBuffer);
  m->sourceBuffer = nullptr;
  myFree(m->sourceLines);
  m->sourceLines = nullptr;
  EXPECT_EQ(vm_openSource(m), -1);
  EXPECT_EQ(m->sourceLineC, 3) << "stale sources are loaded all the same";
  StringBuffer_free(b);
}

// Lays members out in slots of 8 bytes, starting at 8: a is at 8, b at 16. The names are not
// copied, so callers pass string literals, which live long enough for the registry.
FieldMember* members(std::initializer_list<std::pair<const char*, FieldType*>> ms) {
  FieldMember* rows = static_cast<FieldMember*>(myMallocZero(sizeof(FieldMember) * ms.size()));
  int i = 0, off = 8;
  for (auto& m : ms) {
    rows[i].offset = off;
    rows[i].type = m.second;
    rows[i].name = const_cast<char*>(m.first);
    off += 8;
    i++;
  }
  return rows;
}

// The descriptor is returned by value, but its member array is newly allocated on each call. Two
// calls with the same members therefore give equal records at different addresses. Two members
// make a size of 8 + 8 * 2 = 24.
FieldType record(std::initializer_list<std::pair<const char*, FieldType*>> ms) {
  FieldType x{};
  x.ftType = T_Struct;
  x.ftDim = (int32_t)ms.size();
  x.ftSize = 8 + 8 * (int32_t)ms.size();
  x.ftAlign = 8;
  x.ftMemberList = members(ms);
  return x;
}

TEST_F(Registry, UniqueTypesAndCompatibleVariants) {
  FieldType* i = vm_constIntType();
  FieldType* s = vm_constStringType();
  FieldType x1 = record({{"a", i}, {"b", s}});
  FieldType* t1 = getUniqueType(&x1);
  FieldType x2 = record({{"a", i}, {"b", s}});
  EXPECT_EQ(getUniqueType(&x2), t1) << "structurally equal records share one descriptor";
  // One member name differs in case only. That makes a descriptor of its own, linked to the first
  // one as compatible.
  FieldType x3 = record({{"a", i}, {"B", s}});
  FieldType* t3 = getUniqueType(&x3);
  EXPECT_NE(t3, t1);
  EXPECT_EQ(t3->compatipleWith, t1);
  EXPECT_TRUE(typeEqualsExisting(t1, t3, 0, 1));
  // A member type carrying an attribute.
  QbxAttribute** attrs = static_cast<QbxAttribute**>(myMallocZero(2 * sizeof(QbxAttribute*)));
  attrs[0] = vm_getAttribute(mystr_create("json_name"), mystr_create("bee"));
  FieldType sa{};
  sa.ftType = T_String;
  sa.ftSize = sizeof(void*);
  sa.ftAttr = attrs;
  FieldType* sAttr = getUniqueType(&sa);
  EXPECT_NE(sAttr, s);
  EXPECT_EQ(sAttr->compatipleWith, s);
  // The attribute sits on the member's type, not on the record. The new record is distinct from t1
  // but has t1 as its root.
  FieldType x4 = record({{"a", i}, {"b", sAttr}});
  FieldType* t4 = getUniqueType(&x4);
  EXPECT_NE(t4, t1);
  EXPECT_EQ(fieldtype_root(t4), t1);
  // A named record with methods is compatible with nothing else.
  FieldType x5 = record({{"a", i}, {"b", s}});
  // The last argument 1 gives the record a method table (ftX). Such a type stays apart even from
  // t1, which has the same members.
  FieldType* named = getNamedType("prog.point", &x5, 1);
  EXPECT_EQ(named->compatipleWith, nullptr);
  EXPECT_NE(named->ftX, nullptr);
  EXPECT_FALSE(typeEqualsExisting(named, t1, 0, 1));
  EXPECT_EQ(vm_lookupNamedType("prog.point"), named);

  FieldType inner = record({{"x", i}, {"y", i}, {"z", i}});
  FieldType* tin = getUniqueType(&inner);
  FieldType outer = record({{"p", i}, {"q", s}, {"r", tin}});
  // The record has three direct members; the count is higher because nested records are walked
  // too, so x, y and z of r add to it.
  EXPECT_EQ(vm_getMemberCount(getUniqueType(&outer)), 7);
  EXPECT_GT(vm_getUniqueTypesSize(), 0);
}

TEST_F(Registry, GlobalsTypesAreShared) {
  FieldType* i = vm_constIntType();
  FieldType xa = record({{"a", i}});
  Module* m1 = vm_createModule("m1");
  vm_loadingModule = m1;
  // The part from "#" on is not in the registered name. The second module uses another suffix, yet
  // gets the same descriptor, as name and members agree.
  FieldType* t1 = getNamedType("GLOBALS.t#abc", &xa, 0);
  // No reader fills the module's type table here, so the type is entered by hand.
  m1->_typeV = static_cast<FieldType**>(myMalloc(sizeof(FieldType*)));
  m1->_typeV[0] = t1;
  m1->_typeC = 1;
  EXPECT_STREQ(t1->name, "GLOBALS.t");
  FieldType xb = record({{"a", i}});
  vm_loadingModule = vm_createModule("m2");
  EXPECT_EQ(getNamedType("GLOBALS.t#def", &xb, 0), t1);
  EXPECT_EQ(vm_lookupNamedType("GLOBALS.t"), t1);
  // Reset before TearDown drops the modules, or the global pointer would still refer to m2.
  vm_loadingModule = nullptr;
}

TEST_F(Registry, GlobalsTypeRedefinedDifferentlyStops) {
  // The second record has one member more under the same GLOBALS name. It cannot share the first
  // descriptor, so the process ends, which is why everything runs in the child.
  EXPECT_EXIT(
      {
        FieldType* i = vm_constIntType();
        FieldType xa = record({{"a", i}});
        Module* m1 = vm_createModule("m1");
        FieldType* t1 = getNamedType("GLOBALS.t#abc", &xa, 0);
        m1->_typeV = static_cast<FieldType**>(myMalloc(sizeof(FieldType*)));
        m1->_typeV[0] = t1;
        m1->_typeC = 1;
        FieldType xb = record({{"a", i}, {"b", i}});
        vm_loadingModule = vm_createModule("m2");
        getNamedType("GLOBALS.t#def", &xb, 0);
      },
      ::testing::ExitedWithCode(1), "1337");
}

TEST_F(Registry, ClassesAndClones) {
  // Both are static because the registry keeps their addresses: registering writes the new type
  // through slot, and the type and the lookup refer back to cls until cleanup.
  static FieldType* slot = nullptr;
  static const MyClass cls = {"test.Thing", nullptr, &slot, 0};
  vm_registerClass(&cls);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->ftType, (uint32_t)T_ObjectP);
  EXPECT_EQ(slot->ftClass, &cls);
  EXPECT_EQ(vm_lookupClass("test.Thing"), &cls);
  FieldType x = record({{"a", vm_constIntType()}});
  FieldType* named = getNamedType("prog.r", &x, 0);
  QbxAttribute** a1 = static_cast<QbxAttribute**>(myMallocZero(2 * sizeof(QbxAttribute*)));
  a1[0] = vm_getAttribute(mystr_create("xml_name"), mystr_create("R"));
  QbxAttribute** a2 = static_cast<QbxAttribute**>(myMallocZero(2 * sizeof(QbxAttribute*)));
  a2[0] = vm_getAttribute(mystr_create("xml_name"), mystr_create("R"));
  // Equal name and value give one record, so attribute lists can be matched by pointer. That is
  // how the separately allocated a1 and a2 lead to the same clone below.
  EXPECT_EQ(a1[0], a2[0]) << "attribute records are shared";
  FieldType* c1 = getClonedType(named, a1);
  EXPECT_EQ(getClonedType(named, a2), c1);
  EXPECT_EQ(c1->cloneOf, named);
  EXPECT_EQ(fieldtype_root(c1), fieldtype_root(named));
}

}  // namespace
