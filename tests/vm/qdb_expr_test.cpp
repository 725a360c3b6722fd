// The debugger's expression parser: the grammar's precedence and association,
// the keyword rule (a keyword only where the parser can take it), the three
// start modes, parse errors and the parser trace.
#include <gtest/gtest.h>

#include <string>

#include "myAlloc.h"
#include "qdb.h"
#include "support.h"
#include "testprogram.h"
#include "vm_interp.h"
#include "vm_pending.h"

namespace {

// The tree with every operator in parentheses.
std::string render(const ExprNode* n) {
  // Indexed directly by n->op, so the entries must stay in the order of the operator values.
  // Equality is entry 0 ("==") and assignment entry 14 ("="), which lets the cases tell "a = 1"
  // parsed in mode 'e' from the same text in mode 's'.
  static const char* const ops[] = {"==", "!=", "<",  ">",   "<=",  ">=", "+", "-", "*",
                                    "/",  "OR", "AND", "NOT", "-", "=",  "",  "IS NULL", "IS NOT NULL"};
  // A missing child renders as nothing, so the recursion needs no null checks of its own.
  if (!n) return "";
  switch (n->kind) {
    case EK_CHAR: return "'" + n->charConst + "'";
    case EK_INT: return std::to_string(n->intConst);
    // The prefix keeps a decimal constant apart from a name, since both keep their text in
    // n->name.
    case EK_DEC: return "dec:" + n->name;
    case EK_NAME: return n->name;
    case EK_FUNCTION: return "fn:" + n->name;
    case EK_MEMBER: return render(n->left) + "." + n->name;
    case EK_SUBSCRIPT: return render(n->left) + "[" + render(n->right) + "]";
    // Lists get no parentheses, so the expected strings don't show how the parser nests three or
    // more items.
    case EK_LIST: return render(n->left) + ", " + render(n->right);
    case EK_OPER:
      // Unary operators keep their operand in left; they must return before the binary form below,
      // which would also render right.
      if (n->op == OP_NOT || n->op == OP_NEG) return std::string("(") + ops[n->op] + " " + render(n->left) + ")";
      if (n->op == OP_ISNULL || n->op == OP_ISNOTNULL) return "(" + render(n->left) + " " + ops[n->op] + ")";
      if (n->op == OP_CALL) return render(n->left) + "(" + render(n->right) + ")";
      return "(" + render(n->left) + " " + ops[n->op] + " " + render(n->right) + ")";
    default: return "?";
  }
}

std::string parsed(int mode, const char* text) {
  // Cleared first so that a message left by an earlier parse can't show up in this result.
  qdb_errm[0] = 0;
  ExprNode* n = qdb_parseExpr(mode, text);
  std::string r = n ? render(n) : "error " + std::to_string(qdb_errno) + " near '" + qdb_errm + "'";
  // Also reached with a null tree after a parse error; r already holds its own copy of the text.
  ExprNode_free(n);
  return r;
}

TEST(QdbExpr, GrammarPrecedenceKeywordsAndModes) {
  struct Case {
    int mode;
    const char* text;
    const char* tree;
  } cases[] = {
      {'e', "NOT a = b", "(NOT (a == b))"},
      {'e', "- a * b", "(- (a * b))"},
      {'e', "- a + b", "((- a) + b)"},
      {'e', "a + b IS NULL", "(a + (b IS NULL))"},
      {'e', "a < b < c", "((a < b) < c)"},
      {'e', "a - b - c", "((a - b) - c)"},
      {'e', "a OR b AND c", "(a OR (b AND c))"},
      {'e', "NOT a AND b", "((NOT a) AND b)"},
      {'e', "a * (b + c) / d", "((a * (b + c)) / d)"},
      {'e', "a <> b", "(a != b)"},
      {'e', "a <= b", "(a <= b)"},
      {'e', "a >= b", "(a >= b)"},
      {'e', "a == 1", "(a == 1)"},
      {'e', "a = 1", "(a == 1)"},
      {'s', "a = 1", "(a = 1)"},
      {'s', "r.x[1, 2] = a + 1", "(r.x[1, 2] = (a + 1))"},
      {'c', "f(1, 'x', a.b[c])", "fn:f(1, 'x', a.b[c])"},
      {'c', "f()", "fn:f()"},
      {'e', "x IS NOT NULL", "(x IS NOT NULL)"},
      // is and null as names: a keyword only where the grammar can take it.
      {'e', "is", "is"},
      {'e', "is IS NULL", "(is IS NULL)"},
      {'e', "null", "''"},
      {'e', "true AND false", "(1 AND 0)"},
      {'e', "or", "or"},
      {'e', "a[1, 2, 3]", "a[1, 2, 3]"},
      {'e', "1.5 + \"it's\"", "(dec:1.5 + 'it's')"},
      // Errors quote the token where the parse failed.
      {'e', "a != b", "error -6 near '!'"},
      {'e', "a +", "error -6 near ''"},
      {'e', "a b", "error -6 near 'b'"},
      {'e', "f(1)", "error -6 near '('"},
      {'c', "f", "error -6 near ''"},
      {'e', "a[1, 2, 3, 4]", "error -6 near ','"},
      {'e', "\"open", "error -6 near ''"},
      {'e', "a $ b", "error -6 near '$'"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.mode, c.text), c.tree) << c.text;
}

TEST(QdbExpr, ParserTracesItsStatesWhenAsked) {
  // A global switch, so it is set back to 0 before the checks; the last one relies on that to
  // expect no output.
  yydebug = 1;
  std::string trace = qbxtest::captureStderr([] { ExprNode_free(qdb_parseExpr('e', "NOT a")); });
  yydebug = 0;
  EXPECT_NE(trace.find("Starting parse\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Entering state 0\n"), std::string::npos) << trace;
  // Rule numbers follow the order of the rules in the grammar, so adding or moving a rule can
  // change 39 and 26. The match stops before the line number, which may move freely.
  EXPECT_NE(trace.find("Reducing stack by rule 39 (line"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Reducing stack by rule 26 (line"), std::string::npos) << trace;
  EXPECT_EQ(qbxtest::captureStderr([] { ExprNode_free(qdb_parseExpr('e', "a")); }), "");
}

TEST(QdbExpr, DeeplyNestedParenthesesFailInsteadOfOverflowing) {
  std::string deep(20000, '(');
  // Compares only the start of the result, leaving the quoted token open.
  EXPECT_EQ(parsed('e', (deep + "1").c_str()).rfind("error -6", 0), 0u);
}

// Carries the trace out of the native function, whose int result has no room for it.
std::string g_trace;
int takeTrace(int) {
  char* t = vm_getStackTrace();
  g_trace = t;
  // The text is copied into g_trace before the buffer is released.
  myFree(t);
  return 0;
}

TEST(QdbStackTrace, OneLinePerFrameWithTheCallLineOfOuterFrames) {
  if (!mystack_top) myStack_init();
  qbxtest::prog::TestModule mod("tracemod");
  // Each callee is registered before its caller is built, because the caller's code text contains
  // the reference number.
  int native = mod.ref(qbxtest::prog::native("takeTrace", 0, 0, takeTrace));
  QbxFunction* inner = mod.function("inner", 0, 0, ".line 20\n.line 21\n call0 " + std::to_string(native) + "\n ret\n");
  int innerRef = mod.ref(inner);
  QbxFunction* main = mod.function("main", 0, 0, ".line 3\n pushInt 1\n pop\n.line 4\n call0 " +
                                                  std::to_string(innerRef) + "\n.line 5\n ret\n");
  vm_interprete_impl(main, 0);
  EXPECT_EQ(g_trace, "#0 inner() at tracemod.4gl:21\n#1 main() at tracemod.4gl:4\n");
}

}  // namespace
