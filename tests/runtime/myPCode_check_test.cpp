// Module file checker: every malformed image gets its error number and is
// never read past its end; well-formed images written by qbxasm pass.
#include <gtest/gtest.h>

#include <string>

#include "myPCode_check.h"
#include "qbxasm.h"

namespace {

// Runs a module image through vm_checkPCode and hands back the filled PCodeCheck, which the tests
// below compare with an expected error number, detail text and code offset. Cases are written as
// assembler text: checkText turns the text into bytes and passes them on here, while withCode
// wraps a few instructions in a module with small, known tables. The tests go from the layout of
// the file, through single instructions and stack depth, to exception rows, constants and argument
// counts. A text starting with "unchecked" makes the writer put out images it would otherwise
// refuse.
PCodeCheck check(const qbxasm::Bytes& b) {
  PCodeCheck r;
  // A copy of exactly the file's size, so ASan sees any read past the end.
  std::vector<uint8_t> copy(b);
  // For an empty image the size is 0 and data() may be null, so the checker has to test the size
  // before it reads the first byte.
  vm_checkPCode(copy.data(), copy.size(), 0, &r);
  // Nothing in r may point into copy: copy is destroyed on return, while the callers go on reading
  // r.function and r.detail.
  return r;
}

// The assembled bytes are a temporary that lives until check returns, which is long enough because
// check makes its own copy.
PCodeCheck checkText(const std::string& text) { return check(qbxasm::assemble(text)); }

// Tables are addressed by position from 0, so the order of these lines matters. "iface 6" means
// the seventh type line, the interface, and "local self 3" means the reference to type 2, the
// record good.rec whose method show needs it. Likewise "module 0" is other and "javafieldref 1" is
// java/lang/System. Inserting a type or modref line further up shifts these numbers and breaks the
// image. Modref 0 serves 4GL calls and modref 1 Java, since one reference may not serve both.
const char* kGood = R"QASM(
module good
  buildno "42"
  buildsource "good.4gl"
  extension util
  modref other
  modref "java/lang/System"
  builddate "2026-01-01"
  attribute json_name x
  const string "hello"
  const null
  const int 42
  const decimal "3.14"
  const lstring "greeting"
  type integer
  type char 10
  type named "good.rec" distinct record 0 a 1 b attrs 0
  type reference 2
  type array 0 0
  type dictionary 1
  type interface "m" "(x INTEGER)"
  type function "f" 1 2 params 0 results 1
  type clone 2 attrs 0
  type alias "good.alias" 2
  type javaarray 0
  global g_count 0 text 0
  modvar m_name 1 flags 2
  methodref helper 1 1 module 0
  methodref m 1 0 iface 6
  fieldref 0 shared
  javafieldref 1 out "Ljava/io/PrintStream;" static
  function main
    npar 0
    nret 0
    local x 0 pair 1 2
    code
      .line 3
      pushInt 1
      popArg 0
    loop:
      .line 4
      pushLoc 0
      jnz loop
      ret
    end
    catch 0 4 3 loop
    catch 0 4 2 0
    text "()"
    types 0 1
    attrs 0
    value 7
  end
  function "good.rec.show"
    npar 1
    local self 3
    code
      ret
    end
  end
  report rep
    code
      ret
    end
  end
  raw 0F 12 FF
end
index main good 0 0
)QASM";

}  // namespace

// Besides the full module, this covers files with several modules and files that hold index
// entries alone.
TEST(PCodeCheck, WellFormedFilesPass) {
  PCodeCheck r = checkText(kGood);
  EXPECT_EQ(r.code, 0) << r.detail << " at " << r.offset;
  EXPECT_EQ(checkText("module a\nend\nmodule b\nend\n").code, 0);
  // The two numbers of an index entry are the argument and result counts; -1 must be accepted in
  // either place.
  EXPECT_EQ(checkText("index f m 1 -1\nindex g m -1 0\n").code, 0);
  EXPECT_EQ(checkText("indexwide\nindex f m 1 1\n").code, 0);
}

// A row breaks its module in one place and keeps the rest small, so that the error can have a
// single cause. A bad magic gives -6202, an unsupported version -6201, and damage to the structure
// behind them -6204.
TEST(PCodeCheck, MalformedFilesGetTheirError) {
  struct Case {
    const char* name;
    std::string text;
    int code;
    // Expected value of argIsModule. The rows that set it are those in which a module or function
    // lacks its end or claims more bytes than follow; a bad index or a wrong kind of entry leaves
    // it false.
    bool namesModule = false;
  } cases[] = {
      {"3 bytes", "magic 4A4A4A\nnoversion\n", -6202},
      {"fourth byte", "magic \"JJJX\"\nmodule m\nend\n", -6202},
      {"empty", "magic \"\"\n", -6202},
      {"version 30", "version 30\nmodule m\nend\n", -6201},
      {"bad further magic", "module a\nend\nraw 4A4A4A58\n", -6202},
      {"unknown top-level tag", "module a\nend\nraw 05\n", -6204},
      {"module without end", "module m\nnoend\nend\n", -6204, true},
      {"truncated function", "module m\nfunction f\ncode\nret\nend\nend\nend\ntruncate 20\n", -6204, true},
      {"text without NUL", "module m\nend\nraw 01 0100 41\n", -6204},
      {"text of length 0", "module m\nend\nraw 01 0000\n", -6204},
      {"forward type", "module m\ntype array 0 1\ntype integer\nend\n", -6204},
      {"clone of itself", "module m\ntype clone 0\nend\n", -6204},
      {"clone of unnamed", "module m\ntype integer\ntype clone 0\nend\n", -6204},
      {"alias of unnamed", "module m\ntype integer\ntype alias a 0\nend\n", -6204},
      {"empty alias", "module m\ntype named t integer\ntype alias \"\" 0\nend\n", -6204},
      {"unknown type code", "module m\ntype code 19\nend\n", -6204},
      {"attribute index", "module m\ntype integer attrs 0\nend\n", -6204},
      {"java array dimension", "module m\ntype integer\ntype javaarray 0 3\nend\n", -6204},
      {"java array of records", "module m\ntype integer\ntype record 0 a\ntype javaarray 1\nend\n", -6204},
      {"global type", "module m\nglobal g 0\nend\n", -6204},
      {"global text length", "module m\nconst string x\ntype integer\nglobal g 0 attr 1 000000\nend\n", -6204},
      {"global text index", "module m\nconst string x\ntype integer\nglobal g 0 text 1\nend\n", -6204},
      {"attribute past end", "module m\ntype integer\nglobal g 0 attrlen 5 100 00\nend\n", -6204, true},
      {"local pair length", "module m\ntype integer\nfunction f\nlocal x 0 attr 2 00\nend\nend\n", -6204},
      {"method ref module", "module m\nmethodref f 0 0 module 0\nend\n", -6204},
      {"iface not interface", "module m\ntype integer\nmethodref f 0 0 iface 0\nend\n", -6204},
      {"field ref module", "module m\nfieldref 0 v\nend\n", -6204},
      {"field ref negative", "module m\nmodref x\nfieldref -1 v\nend\n", -6204},
      {"extension path", "module m\nextension \"../evil\"\nend\n", -6204},
      {"extension absolute", "module m\nextension \"/tmp/evil\"\nend\n", -6204},
      {"line past code", "module m\nfunction f\nhexcode 1d\nlines 1:0 2:5\nend\nend\n", -6204},
      {"lines out of order", "module m\nfunction f\nhexcode 1d1d\nlines 1:1 2:0\nend\nend\n", -6204},
      {"lines without code", "module m\nfunction f\nlines 1:0\nend\nend\n", -6204},
      {"empty line table", "module m\nfunction f\nhexcode 1d\nlines\nend\nend\n", -6204},
      {"goto past code", "module m\nfunction f\nhexcode 1d\ncatch 0 4 3 1\nend\nend\n", -6204},
      {"ip past code", "module m\nfunction f\nhexcode 1d\ncatch 2 4 1 0\nend\nend\n", -6204},
      {"call index", "module m\nmethodref g 0 0\nfunction f\nhexcode 1d\ncatch 0 4 2 1\nend\nend\n", -6204},
      {"code past end", "module m\nfunction f\nnoend\nraw 02 FF00 1d\nend\nnoend\nend\n", -6204, true},
      {"method without self", "module m\ntype integer\nfunction \"r.m\"\nnpar 1\nlocal x 0\nend\nend\n", -6204},
      {"repeated constants", "module m\nconst int 1\nraw 00 0100 01 02003100\nend\n", -6204},
      {"index truncated", "index f m 0 0\ntruncate 12\n", -6204},
      // A module reference serves either a 4GL module or a Java class: a Java
      // call bound through a 4GL module would run without a Java VM.
      {"java call on a 4gl module ref", "module m\nmodref x\nmethodref f 1 0 module 0\nmethodref f 1 0 module 0 java\nend\n",
       -6204},
      {"4gl call on a java class ref", "module m\nmodref x\nmethodref f 0 0 module 0 java\nmethodref g 0 0 module 0\nend\n",
       -6204},
      {"java field on a 4gl module ref", "module m\nmodref x\nfieldref 0 v\njavafieldref 0 y \"I\"\nend\n", -6204},
      {"field on a java class ref", "module m\nmodref x\nmethodref f 0 0 module 0 java\nfieldref 0 v\nend\n", -6204},
      {"java interface call", "module m\ntype interface \"i\" \"()\"\nmethodref f 1 0 iface 0 java\nend\n", -6204},
      {"magic alone", "noversion\n", -6204},
      {"version without module", "versionrecord\n", -6204},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and c.name tells which
  // row it was.
  for (auto& c : cases) {
    PCodeCheck r = checkText("unchecked\n" + c.text);  // broken on purpose: the writer's own index checks off
    EXPECT_EQ(r.code, c.code) << c.name << ": " << r.detail;
    // argIsModule is compared for -6204 alone, so namesModule has no effect on rows that expect
    // another code.
    if (c.code == -6204) {
      // The cast brings the flag to true or false, so that a nonzero value other than 1 would
      // still compare equal to namesModule.
      EXPECT_EQ(static_cast<bool>(r.argIsModule), c.namesModule) << c.name;
    }
  }
}

// The text has no "unchecked" line, so this also relies on the assembler writing a numeric kind as
// given.
TEST(PCodeCheck, UnknownConstantKindHasNoArgument) {
  PCodeCheck r = checkText("module m\nconst kind 9 x\nend\n");
  EXPECT_EQ(r.code, -6204);
  EXPECT_TRUE(r.noArgument);
}

// Cuts the image after each possible byte, from 0 bytes up to one less than the full size; the
// full size is covered by WellFormedFilesPass. Since check copies just n bytes, a length field
// that points behind the cut shows up as a read past the end under ASan, even where the error code
// happens to be right.
TEST(PCodeCheck, EveryPrefixOfAGoodFileFailsCleanly) {
  qbxasm::Bytes b = qbxasm::assemble(kGood);
  for (size_t n = 0; n < b.size(); n++) {
    // The cast gives the iterator arithmetic a signed offset, as n is an unsigned size_t.
    qbxasm::Bytes prefix(b.begin(), b.begin() + static_cast<long>(n));
    PCodeCheck r = check(prefix);
    // A prefix that ends exactly between top-level records is a good file.
    if (r.code == 0) continue;
    // -6201 is deliberately not accepted: a version that is cut short must count as a damaged
    // file, not as a file of some other version.
    EXPECT_TRUE(r.code == -6202 || r.code == -6204) << n;
  }
}

namespace {

// A module with one entry in each table the code can name, and a function f
// with one local whose code (and rows) the case gives. References: 0 plain,
// 1 Java, 2 interface.
std::string withCode(const std::string& code, const std::string& rows = "") {
  // Written unchecked: the cases name indexes the writer would refuse.
  return "unchecked\nmodule m\n modref other\n modref jclass\n const int 7\n type integer\n type interface \"i\" \"()\"\n"
         " global g 0\n modvar v 0\n methodref p 0 0\n methodref j 0 0 java\n methodref i 1 0 iface 1\n"
         " fieldref 0 x\n javafieldref 1 y \"I\"\n function f\n  local a 0\n  code\n" +
         code + "\n  end\n" + rows + " end\nend\n";
}

}  // namespace

// The checker follows the stack depth along the paths through the code. In "depths differ" pushInt
// and pushLoc leave two values and jnz takes one. The jump reaches l with one value, but the pop
// at offset 7 falls through to l with none, so that pop is refused. "growing loop" fails in the
// same way: goto comes back to offset 0 with one value where the function started with none.
TEST(PCodeCheck, CodeIsVerifiedInstructionByInstruction) {
  struct Case {
    const char* name;
    std::string code;
    // Offsets count bytes: pushInt takes three, pushLoc two, pop and ret one. In "ret with a value
    // left" the ret after pushInt is therefore at 3. Where two paths disagree, this is the offset
    // of the instruction that leads to the meeting point, not of the meeting point itself.
    long offset;       // of the instruction refused
    const char* what;  // part of the detail
  } cases[] = {
      {"operand past the end", "hex 0900", 0, "past the end of the code"},
      {"local", "pushLoc 1\npop\nret\n", 0, "local index"},
      {"local of popArg", "pushInt 1\npopArg 3\nret\n", 3, "local index"},
      {"module variable", "pushMod 1\npop\nret\n", 0, "module-variable index"},
      {"global", "pushGlb 1\npop\nret\n", 0, "global index"},
      {"constant", "pushCon 1\npop\nret\n", 0, "constant index"},
      {"imported variable", "pushImp 1\npop\nret\n", 0, "imported-variable index"},
      {"Java field", "getstatic 1\npop\nret\n", 0, "Java field index"},
      {"method reference", "call0 3\nret\n", 0, "method-reference index"},
      {"Java method as a function reference", "pushInt 1\npop\npushFuRef 1\npop\nret\n", 4, "Java or interface"},
      {"interface method called", "pushFuRef 2\npop\nret\n", 0, "Java or interface"},
      {"interface call of a plain method", "callIface 0\nret\n", 0, "no interface method"},
      {"operator", "pushInt 1\nop 26 37\nret\n", 3, "operator index"},
      {"jump into an instruction", "goto 1\npushInt 5\npop\nret\n", 0, "jump target"},
      {"jump outside", "goto 100\nret\n", 0, "jump target"},
      {"jump before the code", "goto -3\nret\n", 0, "jump target"},
      {"jump into the prologue", "top:\npopArg 0\ngoto top\n", 3, "prologue"},
      {"running past the end", "pushInt 1\npop\n", 3, "runs past its end"},
      {"conditional jump last", "top:\npushInt 1\njnz top\n", 3, "runs past its end"},
      {"empty code", "", 0, "empty code"},
      {"below the base", "pop\nret\n", 0, "more values than the stack holds"},
      {"below the base by a call", "pushInt 1\npop\ncallIface 2\nret\n", 4, "more values"},
      {"depths differ", "pushInt 1\npushLoc 0\njnz l\npop\nl:\npop\nret\n", 7, "differs between paths"},
      {"growing loop", "top:\npushInt 1\ngoto top\n", 3, "differs between paths"},
      {"ret with a value left", "pushInt 1\nret\n", 3, "values left"},
      {"retAll of more values", "pushInt 1\nretAll 2\n", 3, "another number of values"},
      {"load without values", "pushLoc 0\nload 2\nret\n", 2, "fewer values than targets"},
      {"below the base after a native call", "callNative 0 0\ndup\npop\npop\nret\n", 5, "more values"},
      {"report operation outside a report", "pushInt 1\nrepSetOp\npop\nret\n", 3, "outside a report"},
      {"CASE selector popped twice", "pushLoc 0\npushInt 1\noper Op2Test\njnz m\npop\nm:\npop\nret\n", 10,
       "more values"},
  };
  for (auto& c : cases) {
    // withCode declares the tables so that the indexes just past their ends are known: one local,
    // one global, one module variable and one constant make index 1 the first bad one, and method
    // reference 3 is the first past the three declared.
    PCodeCheck r = checkText(withCode(c.code));
    EXPECT_EQ(r.code, -6204) << c.name;
    // Errors inside code set argIsModule and also give the function and offset, unlike the plain
    // table errors of the test above.
    EXPECT_TRUE(r.argIsModule) << c.name;
    EXPECT_STREQ(r.function, "f") << c.name;
    EXPECT_EQ(r.codeOffset, c.offset) << c.name << ": " << r.detail;
    // A substring is enough, so the wording around it can change; the fragment still proves that
    // the intended check refused the code and not an earlier one.
    EXPECT_NE(std::string(r.detail).find(c.what), std::string::npos) << c.name << ": " << r.detail;
  }
}

// The four values of a catch row are the code offset, the condition, the action and the action's
// argument. For action 2, CALL, the argument is a method reference; for 3, GOTO, and 5, JUMP, it
// is a code offset that must be the start of an instruction.
TEST(PCodeCheck, ExceptionRowsAndConstantsAreVerified) {
  // pushInt occupies offsets 0 to 2, pop is at 3 and ret at 4. Arguments 1 and 2 thus fall inside
  // pushInt, and 9 lies outside the code.
  const std::string code = "pushInt 1\npop\nret\n";
  struct Case {
    const char* name;
    std::string text;
    const char* what;
  } cases[] = {
      {"GOTO into an instruction", withCode(code, "catch 0 2 3 1\n"), "jump target"},
      {"JUMP outside the code", withCode(code, "catch 0 2 5 9\n"), "outside the code"},
      {"JUMP into an instruction", withCode(code, "catch 0 2 5 2\n"), "jump target"},
      {"condition past the mask", withCode(code, "catch 0 32 0 0\n"), "condition out of range"},
      {"unknown action", withCode(code, "catch 0 2 6 0\n"), "action out of range"},
      {"CALL of a Java method", withCode(code, "catch 0 2 2 1\n"), "Java or interface"},
      {"CALL of an interface method", withCode(code, "catch 0 2 2 2\n"), "Java or interface"},
      {"integer past the range", "module m\nconst int 2147483648\nend\n", "integer constant"},
      {"integer NULL", "module m\nconst int -2147483648\nend\n", "integer constant"},
      {"integer not a number", "module m\nconst int 12abc\nend\n", "integer constant"},
      {"integer empty", "module m\nconst int \"\"\nend\n", "integer constant"},
  };
  for (auto& c : cases) {
    // No "unchecked" is added here because withCode already puts it in; the integer rows go
    // through the writer as ordinary modules.
    PCodeCheck r = checkText(c.text);
    EXPECT_EQ(r.code, -6204) << c.name;
    EXPECT_NE(std::string(r.detail).find(c.what), std::string::npos) << c.name << ": " << r.detail;
  }
  // What a compiler writes: a GOTO row to a statement, the stack back at its
  // base; the CASE test and multiple assignment with their variable depths.
  EXPECT_EQ(checkText(withCode("pushInt 1\npop\nl:\nret\n", "catch 0 2 3 l\ncatch 0 2 5 l\n")).code, 0);
  // When the test matches, the selector is gone and the code falls into ret with an empty stack.
  // When it does not, jpz reaches n with the selector still there, and the pop removes it. This is
  // the counterpart of "CASE selector popped twice", where m is reached with nothing left to pop.
  EXPECT_EQ(checkText(withCode("pushLoc 0\npushInt 1\noper Op2Test\njpz n\nret\nn:\npop\nret\n")).code, 0);
  // Two values for one target are accepted, and load leaves nothing behind, since ret would refuse
  // leftover values. Fewer values than targets is the refused case in the table above.
  EXPECT_EQ(checkText(withCode("pushInt 1\npushInt 2\npushLoc 0\nload 1\nret\n")).code, 0);
  // The jump arrives at n with an empty stack; the other path still holds one value and pops it,
  // so both meet at the same depth.
  EXPECT_EQ(checkText(withCode("pushLoc 0\noper Op1NVL\njnc n\npop\nn:\nret\n")).code, 0);
  // A record expanded: its leaves, nested records included.
  const char* record =
      "module m\n type integer\n type record 0 a 0 b\n type record 0 x 1 r\n methodref p 3 0\n function f\n"
      "  local v 2\n  code\n   pushLoc 0\n   extend\n   call0 0\n   ret\n  end\n end\nend\n";
  // Local v has type 2, whose fields are x and the nested record r with a and b. extend must
  // therefore push three values, which is what reference p with its 3 arguments takes. Counting r
  // as one value would leave the call one short.
  EXPECT_EQ(checkText(record).code, 0);
  // Leading blanks are accepted, and both ends of the valid range pass. One step below the lower
  // end is the integer NULL, which the table above refuses.
  EXPECT_EQ(checkText("module m\nconst int \" -2147483647\"\nconst int 2147483647\nend\n").code, 0);
}

// Argument count -1 ("any number") is kept for the calls that carry their own
// count and for function values; a call that takes its count from the
// reference cannot use it, and counts below -1 mean nothing.
TEST(PCodeCheck, AnyArgumentCountOnlyWhereTheCallCarriesItsOwn) {
  // nPar is the count declared by method reference 0. In "report call" the second operand of
  // callRep, 2, covers the two values pushed before it, so the -1 in the reference is not needed
  // to balance the stack.
  struct Case {
    const char* name;
    int nPar;
    const char* code;
    bool ok;
  } cases[] = {
      {"report call", -1, "pushInt 1\npushInt 2\ncallRep 0 2\nret\n", true},
      {"native call", -1, "pushInt 1\ncallNative 0 1\nret\n", true},
      {"function value", -1, "pushFuRef 0\npop\nret\n", true},
      {"direct call", -1, "call0 0\nret\n", false},
      {"call with results", -1, "callN 0\nret\n", false},
      {"report call, count -2", -2, "callRep 0 0\nret\n", false},
  };
  for (auto& c : cases) {
    // nPar goes into the text unaltered, so reference 0 carries -1 or -2 into the image; the
    // "unchecked" line added below keeps the writer from judging it first.
    std::string text = "module m\n methodref r " + std::to_string(c.nPar) + " 0\n report rp\n  code\n   ret\n  end\n"
                       " end\n function f\n  code\n" + c.code + "  end\n end\nend\n";
    PCodeCheck r = checkText("unchecked\n" + text);
    if (c.ok) {
      EXPECT_EQ(r.code, 0) << c.name << ": " << r.detail;
    } else {
      EXPECT_EQ(r.code, -6204) << c.name;
      // The word "argument" ties the refusal to the count; without it, a stack error in the same
      // short code would pass for the expected result.
      EXPECT_NE(std::string(r.detail).find("argument"), std::string::npos) << c.name << ": " << r.detail;
    }
  }
}
