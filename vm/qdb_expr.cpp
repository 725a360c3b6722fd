// Debugger expressions: name resolution against a function and a module, code
// generation into a short list of stack instructions, and evaluation on the
// value stack with the stack restored on failure.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "myArray.h"
#include "myConv.h"
#include "myLog.h"
#include "myOperators.h"
#include "myPCode_reader.h"
#include "myStack.h"
#include "myString.h"
#include "qbx_builtins.h"
#include "qdb.h"
#include "vm_exception.h"

extern "C" {
// Turns the text of a debugger expression into a flat list of stack instructions and runs that
// list against the live program. qdb_compileExpr parses, then resolve binds names and types in the
// tree and rewrites some node kinds; generate depends on those results, so the passes must run in
// that order. qdb_evalExpr can run a finished list repeatedly and leaves the result on the value
// stack for the caller to pop. Compile errors travel through qdb_errno and qdb_errm, which the
// next compilation clears, while evaluation errors come back as the return status.
int qdb_errno = 0;
char qdb_errm[1024];
}

namespace {

// Indexed by the node's op, in step with kOperFn below: entry 6 is "+" here and rts_Op2Pl there. A
// new operator needs a slot at the same position in both tables.
const char* const kOpText[] = {"==", "!=", "<", ">", "<=", ">=", "+", "-", "*", "/", "OR", "AND", "NOT", "-", "=",
                               "", "IS NULL", "IS NOT NULL"};

struct Compiler {
  QbxFunction* function;
  Module* module;
  QdbExpr* e;
  int line;  // the selected frame's line, for local scopes; 0 when it is not F's
  bool scopeKnown;
};

void fail(int code, const ExprNode* n) {
  qdb_errno = code;
  std::snprintf(qdb_errm, sizeof qdb_errm, "%s", n ? qdb_nodeText(n).c_str() : "");
}

FieldType* derefType(FieldType* t) {
  while (t && t->ftType == T_Reference && t->ftElementType) t = t->ftElementType;
  return t;
}

void listItems(ExprNode* n, std::vector<ExprNode*>& out) {
  if (!n) return;
  if (n->kind == EK_LIST) {
    listItems(n->left, out);
    listItems(n->right, out);
  } else {
    out.push_back(n);
  }
}

bool resolve(Compiler& c, ExprNode* n, bool memberLeft = false);

// Binds a name, ignoring case, to the first match in this order: locals, module variables,
// globals, module names when a member follows, then field references. The order decides which
// variable hides another of the same name.
bool resolveName(Compiler& c, ExprNode* n, bool memberLeft) {
  const char* name = n->name.c_str();
  if (QbxFunction* f = c.function) {
    FunctionI* b = f->functionI;
    for (int i = 0; b && i < b->localC; i++) {
      const char* ln = b->localVarTypes[i].name;
      if (!ln || strcasecmp(ln, name) != 0) continue;
      // An inactive local is passed over rather than refused, so a later local of the same name, a
      // module variable or a global can still match.
      if (c.scopeKnown && !qdb_localVarIsActive(b, i, c.line)) continue;
      n->binding = 'F';
      n->function = f;
      n->index = i;
      n->type = b->localVarTypes[i].type;
      return true;
    }
  }
  if (Module* m = c.module) {
    for (int i = 0; i < m->variableC; i++) {
      ModuleVar* v = &m->variables[i];
      if (!v->name || (v->flags & QBX_MODVAR_TYPE) || strcasecmp(v->name, name) != 0) continue;
      n->binding = 'M';
      n->data = &v->var;
      n->type = v->var.type;
      return true;
    }
  }
  if (GlobalVar* g = vm_lookupGlobal(name)) {
    n->binding = 'G';
    n->data = &g->var;
    n->type = g->var.type;
    return true;
  }
  if (memberLeft) {
    for (Module* m = vm_program.modules; m; m = m->next)
      if (qdb::moduleShown(m) && m->name && strcasecmp(m->name->chars, name) == 0 && m->variableC > 0) {
        n->binding = 'm';
        n->module = m;
        return true;
      }
  }
  if (Module* m = c.module) {
    Field* found = nullptr;
    int count = 0;
    for (int i = 0; i < m->fieldRefC; i++) {
      FieldRef* r = &m->fieldRefs[i];
      if (r->name && r->variable && strcasecmp(r->name, name) == 0) {
        found = r->variable;
        count++;
      }
    }
    // A field name is accepted only when a single reference carries it; with two or more matches
    // it is ambiguous and ends in -101.
    if (count == 1) {
      n->binding = 'G';
      n->data = found;
      n->type = found->type;
      return true;
    }
  }
  fail(-101, n);
  return false;
}

// Works bottom-up, since a member or subscript needs the type of its left side first. A null node
// succeeds, which lets the missing right side of a unary operator pass.
bool resolve(Compiler& c, ExprNode* n, bool memberLeft) {
  if (!n) return true;
  switch (n->kind) {
    case EK_CHAR:
    case EK_INT:
    case EK_DEC:
      return true;
    case EK_NAME:
      return resolveName(c, n, memberLeft);
    case EK_MEMBER: {
      if (!resolve(c, n->left, true)) return false;
      ExprNode* l = n->left;
      // A module variable reached through its module's name collapses into one direct binding 'M',
      // so generate never visits the module node on the left.
      if (l->binding == 'm') {
        Module* m = l->module;
        for (int i = 0; i < m->variableC; i++) {
          ModuleVar* v = &m->variables[i];
          if (v->name && !(v->flags & QBX_MODVAR_TYPE) && strcasecmp(v->name, n->name.c_str()) == 0) {
            n->binding = 'M';
            n->data = &v->var;
            n->type = v->var.type;
            return true;
          }
        }
      } else if (FieldType* t = derefType(l->type); t && t->ftType == T_Struct) {
        for (int i = 0; i < t->ftDim; i++)
          if (t->ftMemberList[i].name && strcasecmp(t->ftMemberList[i].name, n->name.c_str()) == 0) {
            n->index = i;
            n->type = t->ftMemberList[i].type;
            return true;
          }
      }
      fail(-101, n);
      return false;
    }
    case EK_SUBSCRIPT: {
      if (!resolve(c, n->left)) return false;
      std::vector<ExprNode*> idx;
      listItems(n->right, idx);
      for (ExprNode* i : idx)
        if (!resolve(c, i)) return false;
      // The type on the left decides what the brackets mean. For strings and dictionaries the node
      // kind is changed here, and generate picks its instructions by the new kind.
      FieldType* t = derefType(n->left->type);
      if (!t) {
        fail(-102, n->left);
        return false;
      }
      switch (t->ftType) {
        case T_Char:
        case T_Varchar:
          if (idx.size() > 2) {
            fail(-102, n->left);
            return false;
          }
          n->kind = EK_SUBSTRING;
          return true;
        case T_Array:
        case T_DArray: {
          FieldType* cur = t;
          // Each subscript peels one array level. For an array of 3 by 4 integers, one subscript
          // gives the inner array type, two give the integer, and a third finds no array left and
          // fails with -103.
          for (size_t k = 0; k < idx.size(); k++) {
            cur = derefType(cur);
            if (!cur || (cur->ftType != T_Array && cur->ftType != T_DArray)) {
              fail(-103, n->left);
              return false;
            }
            cur = cur->ftElementType;
          }
          n->type = cur;
          return true;
        }
        case T_ObjectP:
          if (!t->ftElementType) {
            fail(-102, n->left);
            return false;
          }
          n->type = t->ftElementType;
          return true;
        case T_Dictionary:
          if (idx.size() != 1) {
            fail(-103, n->left);
            return false;
          }
          n->kind = EK_DICT;
          n->type = t->ftElementType;
          return true;
        default:
          fail(-102, n->left);
          return false;
      }
    }
    case EK_FUNCTION: {
      QbxFunction* f = qbxFunction_lookup(n->name.c_str());
      if (!f || !f->functionI) {
        fail(-101, n);
        return false;
      }
      n->function = f;
      return true;
    }
    case EK_OPER:
    case EK_LIST:
      return resolve(c, n->left) && resolve(c, n->right);
    default:
      return true;
  }
}

// An instruction is an opcode followed by its operands in the same vector, so the operand counts
// emitted in generate must match the steps p takes in qdb_evalExpr.
void emit(QdbExpr* e, intptr_t op) { e->code.push_back(op); }
void emitFn(QdbExpr* e, void (*fn)(void)) {
  e->code.push_back(XI_OPER);
  e->code.push_back(reinterpret_cast<intptr_t>(fn));
}

// The value-stack steps the instructions call.
void assignStep() { op_AssF(); }
void dictionaryStep() { rts_dictionary_subscript(2); }

// Pops an INTEGER index and replaces the array below it by its element;
// the debugger never extends a dynamic array.
void arrayElementStep() {
  // The null test and the conversion come first because the index cell is gone after the pop.
  Field* idx = mystack_top->field;
  bool null = field_is_null(idx) != 0;
  int i = null ? 0 : fieldToInt(idx);
  qbx_pop();
  Field* arr = mystack_top->field;
  FieldType* t = derefType(arr->type);
  if (t && t->ftType == T_ObjectP) {
    qbx_pushInt(i);
    op_arrSub();
    return;
  }
  int len = (t && (t->ftType == T_Array || t->ftType == T_DArray)) ? qbxArray_getLength(arr) : 0;
  // Subscripts start at 1: with length 3, 1 to 3 pass, while 0, 4 and null raise -1326. The array
  // is still replaced by a null, so the stack has the depth a successful step would leave.
  if (null || i < 1 || i > len) {
    vm_exception(VM_EXC_FATAL, -1326);
    qbx_pop();
    qbx_pushNull();
    return;
  }
  qbx_pushInt(i);
  op_arrSub();
}

void (*const kOperFn[])(void) = {rts_Op2Eq, rts_Op2Ne, rts_Op2Lt, rts_Op2Gt, rts_Op2Le,  rts_Op2Ge,
                                 rts_Op2Pl, rts_Op2Mi, rts_Op2Mu, rts_Op2Di, rts_Op2Or,  rts_Op2And,
                                 rts_Op1Not, rts_Op1UMi, assignStep, nullptr, rts_Op1IsNull, rts_Op1IsNotNull};

// Writes postfix code: operands first, then the instruction that consumes them. a + 2 becomes push
// a, push 2, call rts_Op2Pl. After a false return qdb_compileExpr discards the whole expression,
// so half-written code is never run.
bool generate(Compiler& c, ExprNode* n) {
  QdbExpr* e = c.e;
  switch (n->kind) {
    case EK_CHAR:
      // The operand is a position, not an address, because a later push_back may move the stored
      // strings.
      e->strings.push_back(n->charConst);
      emit(e, XI_STR);
      emit(e, (intptr_t)e->strings.size() - 1);
      return true;
    case EK_INT:
      emit(e, XI_INT);
      emit(e, n->intConst);
      return true;
    case EK_DEC:
      e->decimals.push_back(n->decConst);
      emit(e, XI_DEC);
      emit(e, (intptr_t)e->decimals.size() - 1);
      return true;
    case EK_NAME:
      if (n->binding == 'F') {
        emit(e, XI_PUSHLOC);
        emit(e, n->index);
        // Locals are addressed by index and tied to their function, since their storage belongs to
        // a frame that is known only at evaluation.
        e->scope = n->function;
        FunctionI* b = n->function->functionI;
        if (b->localPairs && b->localPairs[2 * n->index] > 0) {
          e->firstLine = std::max(e->firstLine, (int)b->localPairs[2 * n->index]);
          e->lastLine = std::min(e->lastLine, (int)b->localPairs[2 * n->index + 1]);
        }
      } else if (n->binding == 'M' || n->binding == 'G') {
        emit(e, n->binding == 'M' ? XI_PUSHMOD : XI_PUSHGLB);
        // The variable's address goes straight into the code, so the expression must not be
        // evaluated after that variable's storage is gone.
        emit(e, reinterpret_cast<intptr_t>(n->data));
        emit(e, reinterpret_cast<intptr_t>(n->type));
      }
      return true;
    case EK_MEMBER:
      if (n->binding == 'M') {
        emit(e, XI_PUSHMOD);
        emit(e, reinterpret_cast<intptr_t>(n->data));
        emit(e, reinterpret_cast<intptr_t>(n->type));
        return true;
      }
      if (!generate(c, n->left)) return false;
      emit(e, XI_MEMBER);
      emit(e, n->index);
      emit(e, reinterpret_cast<intptr_t>(n->type));
      return true;
    case EK_SUBSCRIPT:
    case EK_SUBSTRING:
    case EK_DICT: {
      if (!generate(c, n->left)) return false;
      std::vector<ExprNode*> idx;
      listItems(n->right, idx);
      for (ExprNode* i : idx) {
        if (!generate(c, i)) return false;
        // The step follows each index at once, so x[2,3] selects element 2 before pushing 3.
        // Substring bounds and dictionary keys wait until the operands are all on the stack.
        if (n->kind == EK_SUBSCRIPT) emitFn(e, arrayElementStep);
      }
      if (n->kind == EK_SUBSTRING) emitFn(e, idx.size() == 1 ? rts_OpSubStr1 : rts_OpSubStr2);
      if (n->kind == EK_DICT) emitFn(e, dictionaryStep);
      return true;
    }
    case EK_OPER:
      if (n->op == OP_CALL) {
        std::vector<ExprNode*> args;
        listItems(n->right, args);
        for (ExprNode* a : args)
          if (!generate(c, a)) return false;
        QbxFunction* f = n->left->function;
        if (f->nPar >= 0 && (int)args.size() != f->nPar) {
          qdb_errno = 0;
          qdb_errm[0] = 0;
          return false;
        }
        emit(e, XI_CALL);
        emit(e, reinterpret_cast<intptr_t>(f));
        emit(e, (intptr_t)args.size());
        return true;
      }
      if (!generate(c, n->left)) return false;
      if (n->right && !generate(c, n->right)) return false;
      emitFn(e, kOperFn[n->op]);
      return true;
    case EK_LIST:
      return generate(c, n->left) && generate(c, n->right);
    default:
      return true;
  }
}

}  // namespace

// Rebuilds source text from the tree with spacing of its own: a[1,2] comes back as a[1, 2].
std::string qdb_nodeText(const ExprNode* n) {
  if (!n) return "";
  switch (n->kind) {
    case EK_CHAR:
      return "\"" + n->charConst + "\"";
    case EK_INT:
      return std::to_string(n->intConst);
    case EK_DEC:
      return n->name;
    case EK_NAME:
    case EK_FUNCTION:
      return n->name;
    case EK_MEMBER:
      return qdb_nodeText(n->left) + "." + n->name;
    case EK_SUBSCRIPT:
    case EK_SUBSTRING:
    case EK_DICT:
      return qdb_nodeText(n->left) + "[" + qdb_nodeText(n->right) + "]";
    case EK_LIST:
      return qdb_nodeText(n->left) + ", " + qdb_nodeText(n->right);
    case EK_OPER:
      if (n->op == OP_NOT || n->op == OP_NEG) return std::string(kOpText[n->op]) + " " + qdb_nodeText(n->left);
      if (n->op == OP_ISNULL || n->op == OP_ISNOTNULL) return qdb_nodeText(n->left) + " " + kOpText[n->op];
      if (n->op == OP_CALL) return qdb_nodeText(n->left) + "(" + qdb_nodeText(n->right) + ")";
      return qdb_nodeText(n->left) + " " + kOpText[n->op] + " " + qdb_nodeText(n->right);
    default:
      return "";
  }
}

void ExprNode_free(ExprNode* node) {
  if (!node) return;
  ExprNode_free(node->left);
  ExprNode_free(node->right);
  delete node;
}

// Returns null on failure. On success the caller owns the result and releases it, tree included,
// with qdb_freeExpr.
QdbExpr* qdb_compileExpr(int mode, const char* text, QbxFunction* function, Module* module) {
  qdb_errno = 0;
  qdb_errm[0] = 0;
  ExprNode* tree = qdb_parseExpr(mode, text);
  if (!tree) return nullptr;
  QdbExpr* e = new QdbExpr;
  e->text = text ? text : "";
  e->tree = tree;
  Compiler c{function, module, e, 0, false};
  // Line ranges mean something only when the selected frame is running this very function;
  // otherwise locals are matched by name alone.
  if (function && qdb_stackFrame && qdb_stackFrame->function == function) {
    c.line = qdb_getLineNumber(qdb_stackFrame);
    c.scopeKnown = true;
  }
  if (!resolve(c, tree) || !generate(c, tree)) {
    qdb_freeExpr(e);
    return nullptr;
  }
  emit(e, XI_END);
  e->type = tree->type;
  // Computed values and constants are not variables, so they report no type. The <= test relies on
  // the constant kinds coming first in the enum.
  if (tree->kind == EK_SUBSTRING || tree->kind == EK_OPER || tree->kind <= EK_DEC) e->type = nullptr;
  return e;
}

// Returns 0 with the result left on the stack, or a nonzero status with the stack back at its
// starting depth, so a failure leaves callers nothing to pop.
int qdb_evalExpr(QdbExpr* e) {
  const int base = mystack_top->index;
  // An exception flag left from earlier would be taken for a failure of the first instruction.
  vm_clearException();
  auto restore = [&](int status) {
    vm_clearException();
    while (mystack_top->index > base) qbx_pop();
    return status;
  };
  const intptr_t* p = e->code.data();
  for (;;) {
    switch (*p++) {
      case XI_PUSHMOD:
      case XI_PUSHGLB:
        op_pushV(reinterpret_cast<Field*>(p[0]));
        p += 2;
        break;
      case XI_PUSHLOC:
        // Another frame may be selected since compilation, and the index would then pick an
        // unrelated local of a different function.
        if (!qdb_stackFrame || qdb_stackFrame->function != e->scope) return restore(-101);
        op_pushV(&qdb_stackFrame->locals[p[0]]);
        p++;
        break;
      case XI_OPER:
        reinterpret_cast<void (*)(void)>(p[0])();
        p++;
        break;
      case XI_CALL: {
        QbxFunction* f = reinterpret_cast<QbxFunction*>(p[0]);
        int argc = (int)p[1];
        p += 2;
        vm_interprete(f, argc);
        break;
      }
      case XI_MEMBER:
        op_recMember((int)p[0]);
        p += 2;
        break;
      case XI_STR:
        qbx_pushStr(e->strings[(size_t)p[0]].c_str());
        p++;
        break;
      case XI_INT:
        qbx_pushInt((int)p[0]);
        p++;
        break;
      case XI_DEC:
        qbx_pushDecimal(&e->decimals[(size_t)p[0]]);
        p++;
        break;
      case XI_END:
        return 0;
      default:
        return restore(-1);
    }
    // Tested after each instruction, so no later step works on the operands of a failed one. A
    // status of 0 becomes -1, or the failure would look like success.
    if (vm_flags & VM_FLAG_EXCEPTION) {
      int status = vm_exceptionStatus ? vm_exceptionStatus : -1;
      return restore(status);
    }
  }
}

void qdb_freeExpr(QdbExpr* e) {
  if (!e) return;
  ExprNode_free(e->tree);
  delete e;
}
