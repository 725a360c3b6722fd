// Module writer tests: exact bytes of the encoded records, jump sizing,
// line tables, text-form errors and the command-line tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qbxasm.h"
#include "support.h"
#include "vm/vm_opcodes.h"

using qbxasm::Bytes;

namespace {

// High half first and no separators, so 0x1d becomes "1d" and the expected text can be split into
// literals at record boundaries.
std::string hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

}  // namespace

TEST(QbxAsmOpcodes, TableIsIndexedByOpcodeAndNamesFit) {
  for (int op = 0; op < VM_OP_COUNT; op++) {
    EXPECT_EQ(vm_opcodes[op].op, op);
    EXPECT_LE(std::string(vm_opcodes[op].name).size(), 10u);
    EXPECT_LE(vm_opcodes[op].format, 9);
  }
  EXPECT_EQ(vm_opcodes[VM_OP_POPREF].format, VM_FMT_U16);
  EXPECT_TRUE(vm_isJump(VM_OP_JPE24));
  EXPECT_FALSE(vm_isJump(VM_OP_PUSHINT));
  EXPECT_STREQ(vm_operators[36].name, "rts_Op1NVL");
}

TEST(QbxAsmWriter, MinimalModuleBytes) {
  // A name is stored as a 16-bit length, low byte first, then the text and a zero that the length
  // includes: "m" is 0200 6d00. The code record 0201001d has a length of the same kind, one byte
  // for ret.
  Bytes b = qbxasm::assemble(
      "module m\n"
      "  function f\n"
      "    nret 0\n"
      "    code\n"
      "      ret\n"
      "    end\n"
      "  end\n"
      "end\n");
  // magic, version 31, module "m", function "f" {nRet 0; code [ret]; end}, end.
  EXPECT_EQ(hex(b), "4a4a4a4a" "001f00" "010200" "6d00" "110000" "05020066" "00" "010000" "0201001d" "06" "0e");
}

TEST(QbxAsmWriter, SubRecordOrderPutsModuleRefsAfterBuildInfo) {
  qbxasm::File f;
  auto& m = f.addModule("a");
  // The fields are set in another order than the expected bytes show, so the encoder's own order
  // decides: the date, set first, comes out after the module reference.
  m.buildDate = "d";
  m.buildNo = "1";
  m.buildSource = "s";
  m.extensions = {"util"};
  m.addModuleRef("b");
  m.addConstant(1, "7");
  Bytes b = f.encode();
  std::string h = hex(b);
  // 6 "1", 8 "s", 9 [util], 17 [f b], 7 "d", 0 constants, 14.
  EXPECT_EQ(h, "4a4a4a4a" "001f00" "0102006100"
               "060200" "3100" "080200" "7300" "09" "0100" "05007574696c00"
               "11" "0100" "66" "02006200" "070200" "6400" "00" "0100" "01" "02003700" "0e");
}

TEST(QbxAsmWriter, TypeEntriesEncodeByCode) {
  // Each entry ends with a 16-bit attribute count and the attributes, so attrs 1 2 gives 0200 0100
  // 0200 and no attributes give 0000. Decimal 16 255 packs both numbers into one 16-bit value,
  // 0x10ff, stored as ff10.
  struct Case {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"type char 10", "00" "02" "0b00" "0000"},
      {"type named \"t\" distinct integer attrs 1 2", "03" "0200" "7400" "0a" "0000" "0200" "01000200"},
      {"type decimal 16 255", "00" "0e" "ff10" "0000"},
      {"type record 0 a 1 b", "00" "10" "0200" "0000" "020061 00" "0100" "020062 00" "0000"},
      {"type clone 0 attrs 3", "08" "0000" "0100" "0300"},
      {"type alias A 0", "04" "02004100" "0000" "0000"},
      {"type javaarray 0", "00" "18" "0000" "0000" "0000"},
      {"type function fn 1 2 params 0 results 1 1", "00" "16" "0300666e00" "0100" "0200" "0100" "0000" "0200" "0100" "0100" "0000"},
      {"type interface m \"(x)\"", "00" "1d" "0100" "02006d00" "0400" "28782900" "0000"},
  };
  for (auto& c : cases) {
    // Only the encoding matters here: indexes to tables left empty are fine.
    std::string text = std::string("unchecked\nmodule m\n") + c.text + "\nend\n";
    std::string h = hex(qbxasm::assemble(text));
    std::string want = "4a4a4a4a" "001f00" "0102006d00" "110000" "01" "0100";
    for (const char* p = c.bytes; *p; p++)
      if (*p != ' ') want += *p;
    want += "0e";
    EXPECT_EQ(h, want) << c.text;
  }
}

TEST(QbxAsmCode, JumpsGrowToTheSmallestFormThatReaches) {
  // A forward jump over 200 bytes needs the 16-bit form; a short one stays 8-bit.
  std::string text = "goto far\njnz near\nnear:\n";
  for (int i = 0; i < 200; i++) text += "pop\n";
  text += "far:\nret\n";
  auto a = qbxasm::assembleCode(text);
  // goto takes 3 bytes and jnz 2, so near is at 5 and, after 200 one-byte pops, far is at 205.
  // Offsets count from the end of the jump: 205 - 3 = 202 does not fit a signed byte, while near
  // follows its jnz directly and gives 0.
  ASSERT_EQ(a.code[0], VM_OP_GOTO16);
  int off = a.code[1] | a.code[2] << 8;
  EXPECT_EQ(3 + off, static_cast<int>(a.labels.at("far")));
  EXPECT_EQ(a.code[3], VM_OP_JNZ8);
  EXPECT_EQ(a.code[4], 0);
  // A backward jump over 40000 bytes takes the 24-bit form.
  std::string big = "top:\nhex " + std::string(80000, '0') + "\njpe 7 top\n";
  auto b = qbxasm::assembleCode(big);
  ASSERT_EQ(b.code[40000], VM_OP_JPE24);
  // The 80000 digits make 40000 bytes, where jpe starts. Its opcode, 16-bit operand and three
  // offset bytes end at 40006, so top at 0 is -40006 away, below the 16-bit minimum of -32768. Bit
  // 23 is the sign and is extended by hand.
  int32_t v = b.code[40003] | b.code[40004] << 8 | b.code[40005] << 16;
  if (v & 0x800000) v -= 0x1000000;
  EXPECT_EQ(v, -40006);
}

TEST(QbxAsmCode, OperandWidthAndOperators) {
  // pushLoc takes one operand byte for 3 but two for 300, which is 0x012c. An operator name
  // becomes its table index, 0x24 being the 36 checked above. op writes the opcode it is given, so
  // 1 stays a 16-bit operand.
  auto a = qbxasm::assembleCode("pushLoc 3\npushLoc 300\npushInt -2\noper Op2Pl\noper rts_Op1NVL\nop 2 1\nhex ff00");
  EXPECT_EQ(hex(a.code), "0103" "022c01" "09feff" "1a17" "1a24" "020100" "ff00");
}

TEST(QbxAsmCode, LineTableClosesAtCodeLength) {
  auto a = qbxasm::assembleCode(".line 10\npushInt 1\n.line 11\nretAll 1\n");
  ASSERT_EQ(a.lines.size(), 3u);
  EXPECT_EQ(a.lines[0].line, 10);
  EXPECT_EQ(a.lines[0].offset, 0u);
  EXPECT_EQ(a.lines[1].offset, 3u);
  EXPECT_EQ(a.lines[2].line, 11);
  EXPECT_EQ(a.lines[2].offset, 5u);
}

TEST(QbxAsmWriter, ExceptionRowsResolveLabels) {
  // pop is the byte at 0, so h resolves to 1, the 0100 that ends the row.
  Bytes b = qbxasm::assemble(
      "module m\nfunction f\ncode\npop\nh: ret\nend\ncatch 0 4 3 h\nend\nend\n");
  // ... code [3a 1d], exception table {ip 0, class 4, GOTO, arg 1}, end 06.
  EXPECT_NE(hex(b).find("0202003a1d" "05" "0100" "0000" "04" "03" "0100" "06"), std::string::npos) << hex(b);
}

TEST(QbxAsmWriter, ProgramFileAndNegativeFixtures) {
  EXPECT_EQ(hex(qbxasm::assemble("index main prog 0 0\n")),
            "4a4a4a4a" "02" "0100" "05006d61696e00" "050070726f6700" "0000" "0000");
  // truncate 7 keeps the 4 magic bytes and the 3 of the version record, which cuts off the module.
  EXPECT_EQ(hex(qbxasm::assemble("magic \"JJJX\"\nversion 30\nmodule m\nend\ntruncate 7\n")),
            "4a4a4a58" "001e00");
  EXPECT_EQ(hex(qbxasm::assemble("module a\nend\nmodule b\nend\n")),
            "4a4a4a4a001f00" "0102006100" "110000" "0e" "4a4a4a4a001f00" "0102006200" "110000" "0e");
}

TEST(QbxAsmText, ErrorsNameTheLine) {
  // An undefined label is reported at the goto that uses it, and 70000 is refused because a 16-bit
  // operand ends at 65535.
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"module m\n  bogus\nend\n", 2},
      {"module m\nfunction f\ncode\n goto nowhere\nend\nend\nend\n", 4},
      {"module m\nfunction f\ncode\n pushLoc 70000\nend\nend\nend\n", 4},
      {"module m\n", 1},
      {"module m\nconst string \"x\nend\n", 2},
  };
  for (auto& c : cases) {
    try {
      qbxasm::assemble(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const qbxasm::Error& e) {
      EXPECT_EQ(e.line, c.line) << c.text << ": " << e.what();
    }
  }
}

TEST(QbxAsmTool, WritesTheFileFromTheTextForm) {
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/hello.qasm", "module hello\nfunction main\ncode\nret\nend\nend\nend\n");
  // Without -o the output goes next to the input, with .42m in place of .qasm.
  std::string tool = std::string(QBX_TEST_QBXDIR) + "/bin/qbxasm";
  ASSERT_EQ(std::system((tool + " " + dir + "/hello.qasm").c_str()), 0);
  std::string got = qbxtest::readFile(dir + "/hello.42m");
  EXPECT_EQ(got.substr(0, 4), "JJJJ");
  qbxtest::writeFile(dir + "/bad.qasm", "module x\nnope\nend\n");
  EXPECT_NE(std::system((tool + " -o " + dir + "/bad.42m " + dir + "/bad.qasm 2>/dev/null").c_str()), 0);
}
