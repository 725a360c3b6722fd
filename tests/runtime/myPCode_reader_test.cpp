// Module reader: records registered from files written by qbxasm (checked
// through the dump), the reader's errors, initializers, program files.
#include "myPCode_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "myLocalStr.h"
#include "myMultiByte.h"
#include "myString.h"
#include "qbxasm.h"
#include "recorders.h"
#include "support.h"

namespace {

// Fixture for loads that change process-wide state: the module, function and type registries, the
// opened string tables, vm_program.flags and QBX_LOGICAL_CHARS. Each test starts with these
// cleared or set to known values and puts them back afterwards. A module left registered by an
// earlier test would stop a later load of the same name as a duplicate.
class ModuleReader : public testing::Test {
 public:
  qbxtest::ScopedEnv env_;  // the variables the test sets, given back at its end
 protected:
  void SetUp() override {
    // The last argument 0 keeps a QBXDIR already set in the environment; the built-in path serves
    // only when there is none.
    setenv("QBXDIR", QBX_TEST_QBXDIR, 0);
    env_.set("LC_ALL", "en_US");
    _myPCode_cleanup();
    myLStr_cleanup();
    vm_program.flags = 0;
    savedChars_ = QBX_LOGICAL_CHARS;
    // CHAR sizes depend on this process-wide factor, so the expected dumps hold only for a fixed
    // value. TearDown puts the old one back.
    QBX_LOGICAL_CHARS = 4;
    dir_ = qbxtest::tempDir();
  }
  void TearDown() override {
    // A recorder callback may refer to locals of the test body, as in
    // InitializerMayLoadFurtherModules, and those are gone by now, so it must not be called again.
    qbxtest::uninstallRecorders();
    _myPCode_cleanup();
    myLStr_cleanup();
    vm_program.flags = 0;
    QBX_LOGICAL_CHARS = savedChars_;
  }
  // Writes the text form as <dir>/<file> and returns the path.
  std::string put(const std::string& file, const std::string& text) {
    std::string p = dir_ + "/" + file;
    // The string is built from an iterator pair and not from a C string, so zero bytes in the
    // assembled module reach the file.
    qbxasm::Bytes b = qbxasm::assemble(text);
    qbxtest::writeFile(p, std::string(b.begin(), b.end()));
    return p;
  }
  static std::string dump(Module* m) {
    char* t = vm_dumpModule(m);
    // The dump buffer belongs to the caller, so the text is copied before the buffer is freed.
    std::string s = t;
    myFree(t);
    return s;
  }
  std::string dir_;
  int32_t savedChars_ = 0;
};

// Numbers in this text name records by their position, counted from 0 in each table. So "record 0
// a 1 b 2 c" builds its members from types 0, 1 and 2, "type reference 3" points to good.rec,
// "type array 3 2" is three elements of type 2, and "global g_count 0 text 0" takes type 0 and
// constant 0. A type, constant or moduleref inserted in the middle shifts the later references and
// the expected dump with them.
const char* kModule = R"QASM(
module good
  buildno "42"
  buildsource "good.4gl"
  modref other
  builddate "2026-01-01"
  attribute json_name x
  const string "hello"
  const null
  const int -42
  const lstring "greeting"
  type integer
  type char 10
  type smallint
  type named "good.rec" distinct record 0 a 1 b 2 c attrs 0
  type reference 3
  type array 0 0
  type array 3 2
  type bigint
  global g_count 0 text 0
  modvar m_name 1 flags 2
  modvar m_big 7
  methodref helper 1 1 module 0
  methodref local 0 -1 sig "()"
  fieldref 0 shared
  function main
    nret 0
    local x 0 pair 1 2
    local s 1
    code
      .line 3
      pushLoc 0
      pop
    loop:
      .line 4
      jnc loop
      ret
    end
    catch 0 4 3 loop
    catch 1 8 2 0
    text "()"
    types 0 1
    attrs 0
    value 7
  end
  function hidden private
    code
      ret
    end
  end
  function "good.rec.show"
    npar 1
    local self 4
    code
      ret
    end
  end
  report rep
    npar -1
    code
      ret
    end
  end
  raw 0F 12 FF
end
)QASM";

}  // namespace

TEST_F(ModuleReader, RegistersEveryRecordAsWritten) {
  Module* m = vm_loadPCode(put("good.42m", kModule).c_str(), 1);
  ASSERT_NE(m, nullptr);
  // The numbers follow from the text. In main, pushLoc and pop fill bytes 0 to 2, so the label
  // loop is 3, which is also the argument of the first exception; the jnc operand fe is -2,
  // counted from byte 5 back to 3. The frame is 4 for x plus 41 for s, 45. In the record, b ends
  // at 53, so the SMALLINT c moves to 54 and the size is 56. The code size 9 adds up the four
  // functions: 6, 1, 1 and 1.
  EXPECT_EQ(dump(m),
            "module good listed imports-pending\n"
            "  buildNo 42\n"
            "  buildDate 2026-01-01\n"
            "  buildSource good.4gl\n"
            "  moduleref 0 f other\n"
            "  attribute json_name=x\n"
            "  constant 0 STRING \"hello\"\n"
            "  constant 1 STRING NULL\n"
            "  constant 2 INTEGER -42\n"
            "  constant 3 STRING \"greeting\"\n"
            "  type 0 INTEGER[size 4 align 4 dim 0]\n"
            // CHAR(10) with 4 bytes per logical character: 41 bytes.
            "  type 1 CHAR[size 41 align 1 dim 0]\n"
            // Members after the weak-reference slot, each at its alignment.
            "  type 2 SMALLINT[size 2 align 2 dim 0]\n"
            "  type 3 RECORD[size 56 align 8 dim 3] name good.rec {a@8:INTEGER[size 4 align 4 dim 0] "
            "b@12:CHAR[size 41 align 1 dim 0] c@54:SMALLINT[size 2 align 2 dim 0]} attrs json_name=x\n"
            "  type 4 REFERENCE[size 8 align 8 dim 0] of RECORD good.rec\n"
            "  type 5 ARRAY[size 8 align 8 dim 0] of INTEGER[size 4 align 4 dim 0]\n"
            "  type 6 ARRAY[size 6 align 2 dim 3] of SMALLINT[size 2 align 2 dim 0]\n"
            "  type 7 BIGINT[size 8 align 8 dim 0]\n"
            "  global g_count INTEGER[size 4 align 4 dim 0] text \"hello\"\n"
            "  modvar m_name CHAR[size 41 align 1 dim 0] offset -1 flags 1\n"
            "  modvar m_big BIGINT[size 8 align 8 dim 0] offset -1 flags 0\n"
            "  methodref 0 helper (1,1) flags 0 module other\n"
            "  methodref 1 local (0,-1) flags 0 sig ()\n"
            "  fieldref 0 shared module other\n"
            "  function main (0,0) static text () code 6 frame 45\n"
            "    bytes 01 00 3a 24 fe 1d\n"
            "    local x@0 INTEGER[size 4 align 4 dim 0] pair 1 2\n"
            "    local s@4 CHAR[size 41 align 1 dim 0] pair 0 0\n"
            "    lines(short) 3:0 4:3 4:6\n"
            "    exception ip 0 class 4 action 3 arg 3\n"
            "    exception ip 1 class 8 action 2 arg 0\n"
            "    types INTEGER[size 4 align 4 dim 0] CHAR[size 41 align 1 dim 0]\n"
            "    attrs json_name=x\n"
            "    value 7\n"
            "  function hidden (0,0) static private code 1 frame 0\n"
            "    bytes 1d\n"
            "  function good.rec.show (1,0) code 1 frame 8\n"
            "    bytes 1d\n"
            "    local self@0 REFERENCE[size 8 align 8 dim 0] of RECORD good.rec ref\n"
            "  function rep (-1,0) static report code 1 frame 0\n"
            "    bytes 1d\n"
            "  codeSize 9\n");
  // Program-wide table: public plain functions only; methods hang on their record.
  EXPECT_NE(vm_lookupProgramFunction("main"), nullptr);
  EXPECT_EQ(vm_lookupProgramFunction("hidden"), nullptr);
  // The module's own lookup still finds the private function, and it ignores case.
  EXPECT_NE(qbxModule_lookupFunction(m, "HIDDEN"), nullptr);
  // Type 3 is good.rec. Its ftX holds the method table, filled from the function whose name starts
  // with the record's name.
  auto* rm = static_cast<RecordMethods*>(m->_typeV[3]->ftX);
  ASSERT_NE(rm, nullptr);
  ASSERT_EQ(rm->count, 1);
  EXPECT_STREQ(rm->methods[0]->name, "good.rec.show");
  // The registry must return the very descriptor the module uses, not an equal copy, as types are
  // compared by pointer here.
  EXPECT_EQ(vm_lookupNamedType("good.rec"), m->_typeV[3]);
  EXPECT_EQ(m->constantTexts, nullptr);  // freed at the end of the module
}

TEST_F(ModuleReader, ExecuteModeGivesStorageAndRunsTheInitializerOnce) {
  // Without this flag a load only registers records, and the dump above shows the module variables
  // at offset -1; with it the variables get storage and the initializer runs.
  vm_program.flags |= QBX_PROG_EXECUTE;
  qbxtest::installInterpreterRecorder();
  Module* m = vm_loadPCode(put("init.42m", R"(
module init
  type integer
  type bigint
  type smallint
  global g 0
  modvar a 2
  modvar b 1
  function <initializer>
    code
      ret
    end
  end
  function f
    code
      ret
    end
  end
end
)").c_str(), 0);
  ASSERT_NE(m, nullptr);
  // Comparing the whole list also catches a second run of the initializer, and a run of f.
  EXPECT_EQ(qbxtest::interpretedCalls(), std::vector<std::string>{"init.<initializer>/0"});
  // The initializer is reachable through its module alone. In the program-wide table, initializers
  // of several modules would clash under one name.
  EXPECT_EQ(vm_lookupProgramFunction("<initializer>"), nullptr);
  ASSERT_NE(m->initializer, nullptr);
  ASSERT_EQ(m->variableC, 2);
  // Variable a is a SMALLINT of 2 bytes and b a BIGINT aligned to 8, so b starts at 8 and not at
  // 2.
  EXPECT_EQ(static_cast<char*>(m->variables[1].var.data) - static_cast<char*>(m->variables[0].var.data), 8);
  ASSERT_NE(m->globalsUsed[0]->var.data, nullptr);
  // Global storage starts zeroed; nothing in this module assigns g.
  EXPECT_EQ(*static_cast<int32_t*>(m->globalsUsed[0]->var.data), 0);
}

TEST_F(ModuleReader, InitializerMayLoadFurtherModules) {
  // The nested read must leave the outer reader's position intact.
  vm_program.flags |= QBX_PROG_EXECUTE;
  std::string inner = put("inner.42m", "module inner\nfunction g\ncode\nret\nend\nend\nend\n");
  // Running outer's initializer calls this function, which loads another file while outer.42m is
  // still being read: its second module comes after the one whose initializer runs. The lambda
  // refers to the local path, which lives until the load below is over.
  qbxtest::installInterpreterRecorder([&](const std::string& module) {
    if (module == "outer") vm_loadPCode(inner.c_str(), 0);
  });
  std::string outer = put("outer.42m",
                          "module outer\nfunction <initializer>\ncode\nret\nend\nend\nend\n"
                          "module second\nfunction h\ncode\nret\nend\nend\nend\n");
  Module* last = vm_loadPCode(outer.c_str(), 0);
  ASSERT_NE(last, nullptr);
  // The result is the last module of the file that was asked for, neither the nested one nor the
  // first.
  EXPECT_STREQ(last->name->chars, "second");
  EXPECT_NE(vm_moduleByName("inner"), nullptr);
  EXPECT_NE(vm_lookupProgramFunction("h"), nullptr);
}

TEST_F(ModuleReader, TwoModulesInOneFileAndSkippedTags) {
  // The raw lines put extra records into both modules, one through rawhead and one through raw.
  // The reader has to step over them and still find the end of a and the start of b.
  Module* m = vm_loadPCode(put("two.42m", "module a\nrawhead 0F\nend\nmodule b\nraw 0F 13\nend\n").c_str(), 0);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->name->chars, "b");
  EXPECT_NE(vm_moduleByName("a"), nullptr);
}

TEST_F(ModuleReader, LocalizedConstantsTranslateOrKeepTheKey) {
  // Both lengths are given because the data contains zero bytes, at which a plain C string would
  // end: 12 bytes first, then 14 for the two words with their terminators, 6 and 8.
  std::string s42 = std::string("\x01\0\0\0" "\0\0\0\0" "\x06\0\0\0", 12) + std::string("hello\0bonjour\0", 14);
  qbxtest::writeFile(dir_ + "/fr.42s", s42);
  // The string table is opened before the load, so hello finds its translation; the key missing
  // has no entry and stays as it is.
  kvf_openFile((dir_ + "/fr.42s").c_str(), "fr", 0);
  Module* m = vm_loadPCode(put("l.42m", "module l\nconst lstring hello\nconst lstring missing\nconst string \"\"\nend\n").c_str(), 0);
  std::string d = dump(m);
  EXPECT_NE(d.find("constant 0 STRING \"bonjour\""), std::string::npos) << d;
  EXPECT_NE(d.find("constant 1 STRING \"missing\""), std::string::npos) << d;
  EXPECT_NE(d.find("constant 2 STRING NULL"), std::string::npos) << d;
}

TEST_F(ModuleReader, ProgramFileIndexKeepsTheFirstEntry) {
  std::string r = put("prog.42r", "index f one 1 0\nindex f two 2 0\nindex g two 0 1\n");
  // A program file carries index entries and no module, so the load succeeds with a null result.
  EXPECT_EQ(vm_loadPCode(r.c_str(), 0), nullptr);
  ExternFunction* e = vm_lookupExternFunction("f");
  ASSERT_NE(e, nullptr);
  // The entry for f in two comes second and is ignored, parameter count included; the module two
  // is still known as indexed.
  EXPECT_STREQ(e->moduleName, "one");
  EXPECT_EQ(e->nPar, 1);
  EXPECT_TRUE(vm_isIndexedModule("two"));
  EXPECT_TRUE(vm_haveFunctionIndex());
}

TEST_F(ModuleReader, ModuleRefsListing) {
  // The records ahead of the references must be stepped over, and the reference with kind j is
  // left out of the list.
  std::string p = put("refs.42m", "module r\nbuildno 1\nextension util\nopaque 0102\nmodref a\nmodref \"java/lang/String\" kind j\nmodref b\nend\n");
  char** list = vm_readModuleRefs(p.c_str());
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list[0], "a");
  EXPECT_STREQ(list[1], "b");
  EXPECT_EQ(list[2], nullptr);
  // The list ends with a null pointer, and the caller frees each name and then the array.
  for (char** l = list; *l; l++) myFree(*l);
  myFree(list);
  // No reference at all gives an empty list, while the nomodrefs form below gives a null pointer.
  // Callers have to tell the two apart.
  char** none = vm_readModuleRefs(put("none.42m", "module n\nend\n").c_str());
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none[0], nullptr);
  myFree(none);
  EXPECT_EQ(vm_readModuleRefs(put("bare.42m", "module n\nnomodrefs\nend\n").c_str()), nullptr);
}

TEST_F(ModuleReader, BadFilesStopWithTheirError) {
  // In the text mismatch case both globals say text 0, but that is "a" in m and "b" in n: the
  // texts are compared, not their positions in the constant tables. The truncated file must name
  // 'trunc' in its message, so the cut falls after the module name has been read.
  struct Case {
    const char* name;
    std::string text;
    const char* pattern;
  } cases[] = {
      {"three bytes", "magic 4A4A4A\nnoversion\n", "ERROR\\(-6202\\).*bad\\.42m"},
      {"fourth byte", "magic \"JJJX\"\nmodule m\nend\n", "ERROR\\(-6202\\)"},
      {"version 30", "version 30\nmodule m\nend\n",
       "ERROR\\(-6201\\).*bad\\.42m.*format version 30 and this runtime reads version 31: compile it again"},
      {"unknown constant kind", "module m\nconst kind 4 x\nend\n", "ERROR\\(-6204\\)"},
      {"truncated module", "module trunc\nfunction f\ncode\nret\nend\nend\nend\ntruncate 22\n", "ERROR\\(-6204\\).*'trunc'"},
      {"unknown top tag", "module m\nend\nraw 09\n", "ERROR\\(-6204\\).*bad\\.42m"},
      {"global text mismatch", "module m\nconst string a\nconst string b\ntype integer\nglobal g 0 text 0\nend\n"
                               "module n\nconst string b\ntype integer\nglobal g 0 text 0\nend\n", "ERROR\\(-6216\\).*'g'"},
      {"global text missing", "module m\nconst string a\ntype integer\nglobal g 0 text 0\nend\n"
                              "module n\ntype integer\nglobal g 0\nend\n", "ERROR\\(-6217\\).*'g'"},
      {"global types differ", "module m\ntype integer\nglobal g 0\nend\nmodule n\ntype smallint\nglobal g 0\nend\n",
       "ERROR\\(-1337\\).*'g'.*'m' and 'n'"},
      {"duplicate module", "module m\nend\nmodule m\nend\n", "ERROR\\(-6208\\).*'m'"},
      {"extension path", "module m\nextension \"../x\"\nend\n", "ERROR\\(-6204\\)"},
  };
  for (auto& c : cases) {
    std::string p = put("bad.42m", c.text);
    // A load error ends the process, so each case runs in a child process. What the child
    // registers is lost with it, and the next case starts from empty registries again.
    EXPECT_EXIT(vm_loadPCode(p.c_str(), 0), testing::ExitedWithCode(1), c.pattern) << c.name;
  }
  EXPECT_EXIT(vm_loadPCode((dir_ + "/missing.42m").c_str(), 0), testing::ExitedWithCode(1), "ERROR\\(-4448\\)");
}

TEST_F(ModuleReader, SameModuleLoadedTwiceStops) {
  std::string p = put("m.42m", "module m\nend\n");
  vm_loadPCode(p.c_str(), 0);
  // The child process starts with m registered by the load above, so a single further load is the
  // duplicate.
  EXPECT_EXIT(vm_loadPCode(p.c_str(), 0), testing::ExitedWithCode(1), "ERROR\\(-6208\\).*'m'");
}

TEST_F(ModuleReader, CoverageTablesMarkLinesWithCode) {
  vm_program.flags |= QBX_PROG_COVERAGE;
  Module* m = vm_loadPCode(put("cov.42m", "module cov\nfunction f\ncode\n.line 2\nnoOp\n.line 5\nnoOp\nret\nend\nend\nend\n").c_str(), 0);
  QbxFunction* f = qbxModule_lookupFunction(m, "f");
  ASSERT_NE(f->functionI->coverage, nullptr);
  EXPECT_EQ(f->functionI->firstLine, 2);
  EXPECT_EQ(f->functionI->coverage[1], 5);
  ASSERT_EQ(m->covC, 6);
  EXPECT_EQ(m->cov[2][0], 0);
  EXPECT_EQ(m->cov[3][0], -1);
  EXPECT_EQ(m->cov[5][0], 0);
  EXPECT_NE(m->fullPath, nullptr);
}
