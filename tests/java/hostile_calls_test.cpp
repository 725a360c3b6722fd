// Java calls a program should not be able to get wrong: receivers and
// arguments of other classes, texts for char and number parameters, stores
// into array elements that do not convert, and the value classes of a
// program run from the installation. Each program runs in its own qbxrun
// with the JNI checker on (-Xcheck:jni): a crash ends that run, not the test
// program, and the checker's warnings are failures.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>

#include "qbxasm.h"
#include "support.h"

namespace {

struct ProgramRun {
  int exitCode = -1;
  std::string out, err;
};

// Runs the program tests/java/hostile/<name>.qasm on qbxrun; env goes before
// the command (variables to set). A program run as from the installation has
// no CLASSPATH and no QBXDIR: the test classes come after the installation's
// lib/qbx.jar, from a class path option.
ProgramRun runProgram(const std::string& name, const std::string& env = "", bool fromInstallation = false) {
  std::string dir = qbxtest::tempDir();
  std::string source = qbxtest::readFile(QBX_TEST_SOURCE_DIR "/java/hostile/" + name + ".qasm");
  qbxasm::Bytes bytes = qbxasm::assemble(source);
  std::string module = dir + "/" + name + ".42m";
  qbxtest::writeFile(module, std::string(bytes.begin(), bytes.end()));
  // The checker's output goes to standard error, beside the program's errors.
  std::string qbxrun = fromInstallation ? "env -u CLASSPATH -u QBXDIR JAVA_HOME=" QBX_TEST_JAVA_HOME " " + env +
                                                " " QBX_TEST_QBXDIR "/bin/qbxrun --java-option=-Djava.class.path=" QBX_TEST_JAVA_CLASSES
                                          : "env JAVA_HOME=" QBX_TEST_JAVA_HOME " CLASSPATH=" QBX_TEST_JAVA_CLASSES " " + env +
                                                " " QBX_TEST_QBXDIR "/bin/qbxrun";
  std::string cmd = "cd " + dir + " && " + qbxrun + " --java-option=-Xcheck:jni --java-option=-XX:+DisplayVMOutputToStderr " +
                    module + " >" + dir + "/out 2>" + dir + "/err";
  int raw = std::system(cmd.c_str());
  ProgramRun r;
  r.out = qbxtest::readFile(dir + "/out");
  r.err = qbxtest::readFile(dir + "/err");
  if (WIFEXITED(raw)) r.exitCode = WEXITSTATUS(raw);
  else ADD_FAILURE() << name << " ended by signal " << (WIFSIGNALED(raw) ? WTERMSIG(raw) : -1) << "\n" << r.err;
  return r;
}

// The lines of standard error that are warnings of the JNI checker. The
// virtual machine's signal watcher, which -Xcheck:jni also starts, may find
// the process's end tearing its signal state down and print a "handler
// modified" block then, whatever the program did with JNI: that block is no
// JNI warning and is left out.
std::string checkerWarnings(const std::string& err) {
  std::istringstream in(err);
  std::string line, found;
  static const std::regex signalBlock(R"(^(Warning: SIG[A-Z0-9]+ handler modified!|Signal Handlers:|\s+SIG[A-Z0-9]+: .*)$)");
  while (std::getline(in, line)) {
    if (std::regex_match(line, signalBlock)) continue;
    if (line.find("WARNING") != std::string::npos || line.find("Warning") != std::string::npos) found += line + "\n";
  }
  return found;
}

std::string golden(const std::string& name) {
  return qbxtest::readFile(QBX_TEST_SOURCE_DIR "/java/hostile/" + name + ".out");
}

// A StringBuilder as the receiver of Integer.intValue, of a method of the
// program's own class and of its field: the Java error with both classes,
// no call; the right class still works after them.
TEST(JavaHostile, ReceiverOfAnotherClassIsAnErrorNotACall) {
  ProgramRun r = runProgram("receiver");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, golden("receiver"));
  EXPECT_EQ(checkerWarnings(r.err), "");
}

// Object arguments of other classes, texts for char parameters, texts,
// DECIMALs and DATEs for number parameters, and the same for field writes.
TEST(JavaHostile, ArgumentsAreCheckedAndConvertedAsAssignments) {
  ProgramRun r = runProgram("args");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, golden("args"));
  EXPECT_EQ(checkerWarnings(r.err), "");
}

// Element stores raise the conversion error a variable of the element type
// gets; a NULL array is -8083; a store outside the bounds ends the program
// with -8306 and Java's text.
TEST(JavaHostile, ArrayElementStoresRaiseTheirConversionErrors) {
  ProgramRun r = runProgram("arrays");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, golden("arrays"));
  EXPECT_NE(r.err.find("-8306"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("java.lang.ArrayIndexOutOfBoundsException"), std::string::npos) << r.err;
  EXPECT_EQ(checkerWarnings(r.err), "");
}

// Java code that receives a DECIMAL, a DATE and a RECORD calls their natives
// (toString, intValue, the record's getters) in the virtual machine qbxrun
// starts, with nothing but the installation to find libqbxwrapper by: the
// value classes load it themselves.
TEST(JavaHostile, ValueClassNativesWorkInTheVirtualMachineOfQbxrun) {
  ProgramRun r = runProgram("values", "", true);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, golden("values"));
  EXPECT_EQ(checkerWarnings(r.err), "");
}

// The example of the README, run from the installation alone: no CLASSPATH
// and no QBXDIR, so the value class QbxDecimal can only come from the
// installation's lib/qbx.jar, which qbxrun finds around itself.
TEST(JavaHostile, DecimalToJavaAndBackFromTheInstallation) {
  std::string dir = qbxtest::tempDir();
  std::string cmd = "cd " + dir + " && env -u CLASSPATH -u QBXDIR JAVA_HOME=" QBX_TEST_JAVA_HOME " " QBX_TEST_QBXDIR
                    "/bin/qbxrun " QBX_TEST_BINARY_DIR "/examples/javadecimal.42m >out 2>err";
  int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0) << qbxtest::readFile(dir + "/err");
  EXPECT_EQ(qbxtest::readFile(dir + "/out"), "     1234.56                2469.12          1\n");
}

}  // namespace
