// Module search, lookups and binding over a small link set of modules written
// by qbxasm; C extension loading with the test extensions testext_a/b.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "myFileName.h"
#include "myPCode_reader.h"
#include "myString.h"
#include "qbxasm.h"
#include "recorders.h"
#include "support.h"

namespace {

// Fixture for loading and binding modules by name. A test writes its modules into a temporary
// folder with put, starts the VM state with vm_initVm, loads a file or module, and then inspects
// lookups, references and flags. The VM keeps its modules and paths in process-wide state, so this
// is cleared on both sides of a test, and paths must be in the environment before vm_initVm.
// Errors that end the program are checked with EXPECT_EXIT, whose statement runs in a child
// process and leaves the loaded modules of the test as they were. Extensions builds on this
// fixture for C libraries.
class Linking : public testing::Test {
 public:
  qbxtest::ScopedEnv env_;  // the variables the test sets, given back at its end
 protected:
  // Cleans up before the test as well as after it, because code run earlier in the same process
  // may have left modules that a lookup by name would find.
  void SetUp() override {
    // The last argument 0 keeps a QBXDIR that is already set, so a run can choose its own
    // installation. It is set outside env_ and therefore stays set for later tests.
    setenv("QBXDIR", QBX_TEST_QBXDIR, 0);
    // A fixed locale keeps the tests independent of the one they are started in.
    env_.set("LC_ALL", "en_US");
    env_.unset("QBXSOURCEPATH");
    // If this were inherited from the environment, an extension could fail to start in tests that
    // expect it to work.
    env_.unset("QBXTESTEXT_FAIL");
    _myPCode_cleanup();
    vm_moduleLayerCleanup(4);
    vm_moduleLayerCleanup(8);
    // ModuleImportsAnExtension sets QBX_PROG_EXECUTE here; the flag must not reach another test.
    vm_program.flags = 0;
    _fn_setTopDir(0);
    dir_ = qbxtest::tempDir();
    // Set before the tests call vm_initVm, which takes it into the search paths, as
    // SearchPathsInOrder shows.
    env_.set("QBXLDPATH", dir_.c_str());
  }
  // Runs before the fixture's members are destroyed, so env_ gives back the outside values after
  // this cleanup has finished.
  void TearDown() override {
    qbxtest::uninstallRecorders();
    _myPCode_cleanup();
    vm_moduleLayerCleanup(8);
    vm_program.flags = 0;
    env_.unset("QBXLDPATH");
  }
  // Building the string from iterators keeps NUL bytes, which a conversion from a C string would
  // cut off. An empty dir means the test's own folder, the one on QBXLDPATH.
  void put(const std::string& file, const std::string& text, const std::string& dir = "") {
    qbxasm::Bytes b = qbxasm::assemble(text);
    qbxtest::writeFile((dir.empty() ? dir_ : dir) + "/" + file, std::string(b.begin(), b.end()));
  }
  // A module defining each function "name/nPar/nRet" with a ret body.
  static std::string module(const std::string& name, std::initializer_list<std::string> fns, const std::string& extra = "") {
    // extra stands ahead of the functions, so it can add types, variables or references to the
    // module.
    std::string t = "module " + name + "\n" + extra;
    for (auto& f : fns) {
      // For "three/3/0" the slashes are at 5 and 7: the name is the part before 5, nPar is the one
      // character between them, and nRet is what follows 7.
      size_t a = f.find('/'), b = f.rfind('/');
      std::string fname = f.substr(0, a);
      // A leading "!" marks the function private and is cut off, so "!priv/0/0" defines priv.
      bool priv = fname[0] == '!';
      if (priv) fname = fname.substr(1);
      // The body is a lone ret even when nRet is 1, so these functions serve for lookup and
      // binding, not for running.
      t += "function " + fname + (priv ? " private" : "") + "\nnpar " + f.substr(a + 1, b - a - 1) + "\nnret " +
           f.substr(b + 1) + "\ncode\nret\nend\nend\n";
    }
    return t + "end\n";
  }
  // A fresh folder made in SetUp, so files of the same name in different tests do not meet.
  std::string dir_;
};

}  // namespace

// The order is the current folder, the program's folder, then QBXLDPATH. The source path ends with
// QBXSOURCEPATH, the module path with the lib folder of the installation.
TEST_F(Linking, SearchPathsInOrder) {
  env_.set("QBXSOURCEPATH", "/src");
  // prog.42r is never written here: the program folder comes from the path text alone.
  vm_initVm((dir_ + "/prog.42r").c_str(), 0, "");
  // dir_ appears twice because it is both the program's folder and the value of QBXLDPATH.
  std::string expected = ".:" + dir_ + ":" + dir_;
  EXPECT_EQ(std::string(vm_program.sourcePath->chars), expected + ":/src");
  EXPECT_EQ(std::string(vm_program.modulePath->chars), expected + ":" + fn_localName("lib")->chars);
  EXPECT_EQ(std::string(vm_program.programDir->chars), dir_);
  env_.unset("QBXSOURCEPATH");
  // Without a program path there is no program folder, so dir_ is left once, from QBXLDPATH.
  vm_initVm(nullptr, 0, "");
  EXPECT_EQ(std::string(vm_program.sourcePath->chars), ".:" + dir_);
}

TEST_F(Linking, CurrentDirectoryCopyWinsOverQbxldpath) {
  std::string cwd = qbxtest::tempDir();
  put("dup.42m", module("dup", {"from_ldpath/0/0"}));
  // Same module name, different function: whichever function is found tells which copy was read.
  put("dup.42m", module("dup", {"from_cwd/0/0"}), cwd);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // ASSERT, since the test means nothing if the folder was not changed.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  vm_initVm(nullptr, 0, "");
  Module* m = vm_moduleForName("dup");
  EXPECT_NE(qbxModule_lookupFunction(m, "from_cwd"), nullptr);
  // The current folder belongs to the whole process and has to be put back for the tests that
  // follow.
  EXPECT_EQ(chdir(old), 0);
  char buf[8];
  // buf is shorter than the name searched for; a miss must return null and leave an empty string
  // in it.
  EXPECT_EQ(vm_searchModule("nosuchmodule", buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "");
}

// The program file brings in only an index from function to module. Looking up F, in the wrong
// case on purpose, is what loads lib.
TEST_F(Linking, ProgramFileLoadsModulesLazily) {
  put("lib.42m", module("lib", {"f/1/1", "g/0/0"}));
  // lib does not define lost, so this entry can only fail once the module is read.
  put("prog.42r", "index f lib 1 1\nindex g lib 0 0\nindex lost lib 0 0\n");
  vm_initVm((dir_ + "/prog.42r").c_str(), 0, "");
  vm_loadPCode((dir_ + "/prog.42r").c_str(), 0);
  EXPECT_EQ(vm_moduleByName("lib"), nullptr);
  QbxFunction* f = qbxFunction_lookup("F");
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->module->name->chars, "lib");
  // A module loaded on demand lacks QBX_MODULE_LISTED, while one loaded by vm_loadLibraries has
  // it, as the next test shows.
  EXPECT_FALSE(f->module->flags & QBX_MODULE_LISTED);
  // The qualified name resolves because lib is loaded by now; LookupOfAQualifiedNameDoesNotLoad
  // covers the other case.
  EXPECT_EQ(qbxFunction_lookup("LIB.G"), qbxModule_lookupFunction(f->module, "g"));
  EXPECT_EQ(qbxFunction_lookupPR("f", 1, 1), f);
  // f returns 1 value, so asking for 0 gives null instead of an error.
  EXPECT_EQ(qbxFunction_lookupPR("f", 1, 0), nullptr);
  EXPECT_EXIT(qbxFunction_forNamePR("lost", 0, 0), testing::ExitedWithCode(1), "ERROR\\(-6606\\).*'lost'.*'lib'");
}

TEST_F(Linking, LoadLibrariesResolvesTheWholeIndex) {
  put("one.42m", module("one", {"f/0/0"}));
  put("two.42m", module("two", {"g/0/0"}));
  put("prog.42r", "index f one 0 0\nindex g two 0 0\nindex absent two 0 0\n");
  vm_initVm(nullptr, 0, "");
  vm_loadPCode((dir_ + "/prog.42r").c_str(), 0);
  // Loads the indexed modules at once and fills in the entries. An entry whose module lacks the
  // function keeps a null function and does not stop the program, unlike the forNamePR call on
  // "lost" above.
  vm_loadLibraries();
  ASSERT_NE(vm_moduleByName("one"), nullptr);
  EXPECT_TRUE(vm_moduleByName("two")->flags & QBX_MODULE_LISTED);
  EXPECT_NE(vm_lookupExternFunction("g")->function, nullptr);
  EXPECT_EQ(vm_lookupExternFunction("absent")->function, nullptr);
}

TEST_F(Linking, ModulesBuiltInMemoryThroughTheWriterLibrary) {
  qbxasm::File file;
  qbxasm::Module& lib = file.addModule("mem");
  // addType returns the index that the variable counter then uses as its type.
  uint16_t intType = lib.addType(qbxasm::TypeEntry::scalar(qbxasm::TC_INTEGER));
  lib.moduleVars.push_back({"counter", intType, 0, {}});
  qbxasm::Function& f = lib.addFunction("answer");
  // Has to agree with the retAll 1 in the code that follows.
  f.nRet = 1;
  f.code = qbxasm::assembleCode("pushInt 42\nretAll 1\n").code;
  // Encoding comes last, because it writes the module as it stands at that moment.
  qbxasm::Bytes b = file.encode();
  qbxtest::writeFile(dir_ + "/mem.42m", std::string(b.begin(), b.end()));
  vm_initVm(nullptr, 0, "");
  Module* m = vm_moduleForName("mem");
  QbxFunction* answer = qbxModule_lookupFunction(m, "answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->nRet, 1);
  // pushInt takes 3 bytes and retAll 2.
  EXPECT_EQ(answer->functionI->fuSize, 5);
  EXPECT_NE(vm_lookupVariable(m, "COUNTER"), nullptr);
}

// The file is on the search path, so the null result shows that a lookup leaves it unread, not
// that it could not be found.
TEST_F(Linking, LookupOfAQualifiedNameDoesNotLoad) {
  put("other.42m", module("other", {"h/0/0"}));
  vm_initVm(nullptr, 0, "");
  EXPECT_EQ(qbxFunction_lookup("other.h"), nullptr);
  EXPECT_EQ(vm_moduleByName("other"), nullptr);
}

// References 0 to 4 in main follow the order of the methodref lines, and the tests below use those
// positions. The two successful bindings run in the test process itself; the failures end their
// child process with status 1.
TEST_F(Linking, BindingErrors) {
  put("lib.42m", module("lib", {"three/3/0", "rep/0/0", "!priv/0/0", "one/1/1"}, "modvar shared 0\ntype integer\n"));
  // The file name and the module name differ on purpose, for reference 4.
  put("b.42m", module("c", {}));
  put("amb1.42m", module("amb1", {"dupf/0/0"}));
  put("amb2.42m", module("amb2", {"dupf/0/0"}));
  put("main.42m",
      "module main\nmodref lib\nmodref nomod\nmodref b\n"
      "methodref three 2 0\n"            // 0: count mismatch
      "methodref g 0 0 module 1\n"       // 1: missing module
      "methodref nothere 0 0 module 0\n" // 2: missing function in a named module
      "methodref one 1 1\n"              // 3: binds
      "methodref x 0 0 module 2\n"       // 4: file b holds module c
      "fieldref 0 shared\nfieldref 0 absent\n"
      "end\n");
  vm_initVm(nullptr, 0, "");
  Module* m = vm_loadPCode((dir_ + "/main.42m").c_str(), 1);
  // References 0 and 3 name no module, so lib must be loaded before they can be found by function
  // name.
  vm_moduleForName("lib");
  qbxFunction_bind(&m->methodRefs[3]);
  ASSERT_NE(m->methodRefs[3].function, nullptr);
  qbxField_bind(&m->fieldRefs[0]);
  EXPECT_NE(m->fieldRefs[0].variable, nullptr);
  // lib defines three with 3 arguments and the reference asks for 2; the message must show both
  // signatures.
  EXPECT_EXIT(qbxFunction_bind(&m->methodRefs[0]), testing::ExitedWithCode(1),
              "ERROR\\(-6200\\).*'lib'.*lib\\.three\\(3,0\\).*three\\(2,0\\)");
  EXPECT_EXIT(qbxFunction_bind(&m->methodRefs[1]), testing::ExitedWithCode(1), "ERROR\\(-6206\\).*'nomod'");
  EXPECT_EXIT(qbxFunction_bind(&m->methodRefs[2]), testing::ExitedWithCode(1), "ERROR\\(-6606\\).*'nothere'.*'lib'");
  EXPECT_EXIT(qbxFunction_bind(&m->methodRefs[4]), testing::ExitedWithCode(1), "bad module: b contains: c\n.*ERROR\\(-6206\\).*'b'");
  EXPECT_EXIT(qbxField_bind(&m->fieldRefs[1]), testing::ExitedWithCode(1), "ERROR\\(-6223\\).*'absent'.*'lib'");
  EXPECT_EXIT(qbxFunction_forNamePR("nowhere", 0, 0), testing::ExitedWithCode(1), "ERROR\\(-1338\\).*'nowhere'");
  // The error depends on how the name was written: a bare unknown name gives -1338, a qualified
  // name missing from its module -6207.
  EXPECT_EXIT(qbxFunction_forNamePR("lib.none", 0, 0), testing::ExitedWithCode(1), "ERROR\\(-6207\\).*'lib'.*'none'");
  EXPECT_EXIT(qbxFunction_forNamePR("lib.priv", 0, 0), testing::ExitedWithCode(1), "ERROR\\(-8400\\).*lib\\.priv");
  EXPECT_EXIT(qbxFunction_forNamePR("lib.one", 2, 1), testing::ExitedWithCode(1), "ERROR\\(-8134\\).*'lib\\.one' has 1 .* 2 ");
  EXPECT_EXIT(qbxFunction_forNamePR("one", 1, 0), testing::ExitedWithCode(1), "ERROR\\(-8135\\).*'one' returns 1 .* 0 ");
  // Two lazily loaded modules defining the same name: neither is found by name.
  vm_moduleForName("amb1");
  vm_moduleForName("amb2");
  // An ambiguous name gives null like an unknown one; forNamePR tells the two apart with -8401.
  EXPECT_EQ(qbxFunction_lookup("dupf"), nullptr);
  EXPECT_EXIT(qbxFunction_forNamePR("dupf", 0, 0), testing::ExitedWithCode(1), "ERROR\\(-8401\\).*'dupf'");
}

// The -1 in the reference matches rep with its 2 arguments, where BindingErrors has a plain 2
// against 3 refused.
TEST_F(Linking, ReportWithAnyArgumentsBinds) {
  put("lib.42m", "module lib\nreport rep\nnpar 2\nnret 0\ncode\nret\nend\nend\nend\n");
  put("main.42m", "module main\nmodref lib\nmethodref rep -1 0 module 0\nend\n");
  vm_initVm(nullptr, 0, "");
  Module* m = vm_loadPCode((dir_ + "/main.42m").c_str(), 1);
  qbxFunction_bind(&m->methodRefs[0]);
  EXPECT_NE(m->methodRefs[0].function, nullptr);
}

// a refers to b and b to c, so finding c after importing a proves that the walk goes beyond direct
// references.
TEST_F(Linking, ImportsDeepWalkAndLinkerReports) {
  put("a.42m", "module a\nmodref b\nmethodref fb 0 0 module 0\nend\n");
  put("b.42m", "module b\nmodref c\nmethodref fc 0 0 module 0\nfunction fb\ncode\nret\nend\nend\nend\n");
  put("c.42m", module("c", {"fc/0/0"}));
  vm_initVm(nullptr, 0, "");
  Module* a = vm_moduleForName("a");
  vm_doImports(a);
  ASSERT_NE(vm_moduleByName("c"), nullptr);
  EXPECT_NE(a->methodRefs[0].function, nullptr);
  EXPECT_FALSE(a->flags & QBX_MODULE_IMPORTS_PENDING);

  // fc is found in module c, loaded above, which leaves missing as the one error vm_linkModule
  // counts. It prints that error and returns instead of ending the program.
  put("l.42m", "module l\nmethodref missing 0 0\nmethodref fc 0 0\nend\n");
  Module* l = vm_moduleForName("l");
  std::string err = qbxtest::captureStderr([&] { EXPECT_EQ(vm_linkModule(l, 0), 1); });
  EXPECT_NE(err.find("ERROR(-1338):The function 'missing'"), std::string::npos) << err;
  EXPECT_EQ(vm_linkModule(l, 0), 0);  // linked already

  // The deep walk warns (with a program file) instead of stopping.
  put("p.42r", "index unknown_elsewhere nowhere 0 0\n");
  vm_loadPCode((dir_ + "/p.42r").c_str(), 0);
  put("w.42m", "module w\nmethodref missing2 0 0\nend\n");
  vm_moduleForName("w");
  err = qbxtest::captureStderr([] { vm_loadDeep(); });
  EXPECT_NE(err.find("WARNING(-1338):w.4gl:The function 'missing2'"), std::string::npos) << err;
  // The module counts as linked even though missing2 stayed unresolved.
  EXPECT_TRUE(vm_moduleByName("w")->flags & QBX_MODULE_LINKED);
}

// Adds the test extensions to the fixture: the search path points to their build folder, and they
// record their start and finish in a log file, which makes the order visible.
class Extensions : public Linking {
 protected:
  void SetUp() override {
    // Must run first: it creates dir_, used for the log, and sets the QBXLDPATH that is replaced
    // right after.
    Linking::SetUp();
    env_.set("QBXLDPATH", (std::string(QBX_TEST_BINARY_DIR) + "/tests/ext").c_str());
    log_ = dir_ + "/ext.log";
    env_.set("QBXTESTEXT_LOG", log_.c_str());
  }
  std::string log_;
};

// Extensions start in the order of the list and finish in reverse, so b may still rely on a while
// it shuts down.
TEST_F(Extensions, StartAndFinishInOrder) {
  vm_initVm(nullptr, 1, "testext_a,testext_b");
  EXPECT_EQ(qbxtest::readFile(log_), "a init 0\nb init 0\n");
  vm_finalize_extensions(1);
  vm_finalize_extensions(1);  // each finish function runs once
  EXPECT_EQ(qbxtest::readFile(log_), "a init 0\nb init 0\nb fini 1\na fini 1\n");
  // Rows: plain functions by name, class rows in their class's module.
  EXPECT_NE(qbxFunction_lookup("ext_a_only"), nullptr);
  EXPECT_EQ(qbxFunction_lookup("ext_hello"), nullptr);  // exported by both
  EXPECT_EXIT(qbxFunction_forNamePR("ext_hello", 0, 0), testing::ExitedWithCode(1), "ERROR\\(-8401\\)");
  // This module comes from the class rows of an extension, with no module file behind it.
  Module* tool = vm_moduleByName("mylib_a.Tool");
  ASSERT_NE(tool, nullptr);
  QbxFunction* make = qbxModule_lookupFunction(tool, "make");
  QbxFunction* run = qbxModule_lookupFunction(tool, "run");
  ASSERT_TRUE(make && run);
  EXPECT_TRUE(make->flags & QBX_FUNC_STATIC);
  EXPECT_FALSE(run->flags & QBX_FUNC_STATIC);
  EXPECT_NE(make->functionC, nullptr);
  // A class's function is reached through its module; its bare name must not become a program
  // function.
  EXPECT_EQ(vm_lookupProgramFunction("make"), nullptr);
}

// The full path and the bare name must be recognised as the same extension.
TEST_F(Extensions, BaseNameLoadsOnceAndLinkModeStartsNothing) {
  std::string full = std::string(QBX_TEST_BINARY_DIR) + "/tests/ext/testext_a";
  vm_initVm(nullptr, 0, full.c_str());
  vm_loadExtension("testext_a");
  vm_loadExtension("util");
  vm_loadExtension("util");
  EXPECT_EQ(qbxtest::readFile(log_), "");  // no start in the linker mode
  vm_initVm(nullptr, 0, "");               // the optional default extension is missing: fine
}

// The variable is set before vm_initVm because the extension is started inside that call. The
// failing calls run in child processes, so they do not disturb each other.
TEST_F(Extensions, FailuresStop) {
  env_.set("QBXTESTEXT_FAIL", "b");
  EXPECT_EXIT(vm_initVm(nullptr, 1, "testext_b"), testing::ExitedWithCode(1), "ERROR\\(-6221\\).*status -1");
  EXPECT_EXIT(vm_initVm(nullptr, 1, "no_such_ext"), testing::ExitedWithCode(1),
              "ERROR\\(-6220\\).*'no_such_ext'.*No such file or directory.*The file no_such_ext.so was looked for in "
              "the current folder .*QBXLDPATH .* and the installation");
}

TEST_F(Extensions, ModuleImportsAnExtension) {
  vm_program.flags |= QBX_PROG_EXECUTE;
  vm_initVm(nullptr, 1, "testext_a");
  // testext_a was started by vm_initVm, so importing it again must not add a second line to the
  // log, while testext_b starts when m is loaded.
  put("m.42m", "module m\nextension testext_b\nextension testext_a\nend\n");
  vm_loadPCode((dir_ + "/m.42m").c_str(), 0);
  EXPECT_EQ(qbxtest::readFile(log_), "a init 0\nb init 0\n");
}

// The descriptors repeat the C layout by hand: code takes bytes 0 to 3 and text starts at 4. The
// size comes from sizeof, which includes padding after the 11 characters.
TEST_F(Linking, NativeGlobalsFromCTypeDescriptors) {
  struct Rec {
    int32_t code;
    char text[11];
  } rec{};
  QbxCType intType{QBX_CTYPE_INTEGER, 4, 0, nullptr, nullptr};
  QbxCType charType{QBX_CTYPE_CHAR, 11, 0, nullptr, nullptr};
  QbxCMember members[] = {{0, &intType, "code"}, {4, &charType, "text"}};
  QbxCType recType{QBX_CTYPE_RECORD, sizeof(Rec), 2, nullptr, members};
  GlobalVar* g = vm_addNativeGlobal("sqlca_like", &recType, &rec);
  EXPECT_EQ(vm_lookupGlobal("SQLCA_LIKE"), g);
  // The global works on the C variable's own storage, not on a copy.
  EXPECT_EQ(g->var.data, &rec);
  EXPECT_TRUE(g->flags & QBX_GLOBAL_NATIVE);
  ASSERT_EQ(g->var.type->ftType, static_cast<uint32_t>(T_Struct));
  EXPECT_EQ(g->var.type->ftMemberList[1].offset, 4);
  EXPECT_EQ(g->var.type->ftMemberList[1].type->ftType, static_cast<uint32_t>(T_Char));
  int32_t arr[3];
  QbxCType arrType{QBX_CTYPE_ARRAY, sizeof arr, 3, &intType, nullptr};
  EXPECT_EQ(vm_addNativeGlobal("arr", &arrType, arr)->var.type->ftElementType->ftType, static_cast<uint32_t>(T_int));
  // arr is already registered, and a second registration with another type must stop.
  EXPECT_EXIT(vm_addNativeGlobal("arr", &intType, arr), testing::ExitedWithCode(1), "INTERNAL ERROR");
  // 13 lies above QBX_CTYPE_ARRAY, the highest type the descriptor check admits.
  QbxCType bad{13, 4, 0, nullptr, nullptr};
  EXPECT_EXIT(vm_addNativeGlobal("bad", &bad, arr), testing::ExitedWithCode(1), "u->ctype <= QBX_CTYPE_ARRAY");
}

// The wide forms of line table, exception table and index must give the same results through the
// same accessors.
TEST_F(Linking, WideFormsReadLikeShortOnes) {
  put("w.42m",
      "module w\nfunction f\ncode wide\n.line 7\nnoOp\nl: ret\nend\nlines wide 7:0 8:1 8:2\nexcwide\ncatch 0 4 3 l\nend\nend\n");
  put("w.42r", "indexwide\nindex f w 0 0\n");
  Module* m = vm_loadPCode((dir_ + "/w.42m").c_str(), 0);
  FunctionI* b = qbxModule_lookupFunction(m, "f")->functionI;
  EXPECT_EQ(b->lineNumberTable[0], 8);
  ASSERT_EQ(functionI_getDebC(b), 3);
  EXPECT_EQ(functionI_getDebL(b, 1), 8);
  EXPECT_EQ(functionI_getDebP(b, 2), 2);
  ASSERT_EQ(b->exceptionC, 1);
  // Label l stands after the one-byte noOp, so the handler's argument is 1, and with ret the code
  // is 2 bytes long.
  EXPECT_EQ(b->exceptions[0].arg, 1);
  EXPECT_EQ(b->fuSize, 2);
  vm_loadPCode((dir_ + "/w.42r").c_str(), 0);
  EXPECT_NE(vm_lookupExternFunction("f"), nullptr);
}
