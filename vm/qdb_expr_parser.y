/* Grammar of the debugger's expressions: a value, an assignment (set mode) or a
   function call (call mode), chosen by the start token the lexer gives first. */
%{
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <string>
#include <vector>

#include "myLex.h"
#include "myLog.h"
#include "myNumConv.h"
#include "qdb.h"

#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

namespace {

// State of the one parse running (the debugger runs on one thread).
struct ParseState {
  int startToken = 0;
  bool started = false;
  std::string buffer;   // writable copy cut by the tokenizer
  char* cursor = nullptr;
  char saved = 0;
  std::string tokenText;
  ExprNode* nodes = nullptr;
  ExprNode* result = nullptr;
};
ParseState ps;

ExprNode* node(int kind) {
  ExprNode* n = new ExprNode;
  n->kind = kind;
  n->link = ps.nodes;
  ps.nodes = n;
  return n;
}
ExprNode* oper(int op, ExprNode* l, ExprNode* r) {
  ExprNode* n = node(EK_OPER);
  n->op = op;
  n->left = l;
  n->right = r;
  return n;
}
ExprNode* intNode(int v) {
  ExprNode* n = node(EK_INT);
  n->intConst = v;
  return n;
}

}  // namespace

int yylex(const void* stackBase, const void* stackTop);
void yyerror(const char*);
%}

%define parse.error simple
%define parse.trace
%lex-param {const void* yyss} {const void* yyssp}

%union {
  ExprNode* node;
  char* text;
}

%token T_OR 258 T_AND 259 T_NOT 260 T_NULL 261 T_TRUE 262 T_FALSE 263 T_IS 264
%token START_SET START_CALL START_EXPR
%token <text> L_CHAR_CONST L_INT_CONST L_DEC_CONST L_IDENT
%token '!'
%destructor { std::free($$); } <text>

%left T_OR
%left T_AND
%precedence T_NOT
%left '=' '<' '>'
%left '+' '-'
%left '*' '/'
%precedence T_IS

%type <node> expression function variable optExprList exprList ident

%%

start: START_EXPR expression                              { ps.result = $2; }
     | START_SET expression '=' expression                { ps.result = oper(OP_ASSIGN, $2, $4); }
     | START_CALL function '(' optExprList ')'            { ps.result = oper(OP_CALL, $2, $4); }
     ;
expression: variable                                      { $$ = $1; }
     | L_CHAR_CONST                                       { $$ = node(EK_CHAR); $$->charConst = $1; std::free($1); }
     | L_INT_CONST                                        { $$ = intNode(std::atoi($1)); std::free($1); }
     | L_DEC_CONST                                        { $$ = node(EK_DEC); $$->name = $1;
                                                            strToDecimal($1, &$$->decConst); std::free($1); }
     | T_NULL                                             { $$ = node(EK_CHAR); }
     | T_TRUE                                             { $$ = intNode(1); }
     | T_FALSE                                            { $$ = intNode(0); }
     | expression T_IS T_NULL                             { $$ = oper(OP_ISNULL, $1, nullptr); }
     | expression T_IS T_NOT T_NULL                       { $$ = oper(OP_ISNOTNULL, $1, nullptr); }
     | expression '=' expression                          { $$ = oper(OP_EQ, $1, $3); }
     | expression '=' '=' expression                      { $$ = oper(OP_EQ, $1, $4); }
     | expression '<' expression                          { $$ = oper(OP_LT, $1, $3); }
     | expression '>' expression                          { $$ = oper(OP_GT, $1, $3); }
     | expression '<' '>' expression                      { $$ = oper(OP_NE, $1, $4); }
     | expression '<' '=' expression                      { $$ = oper(OP_LE, $1, $4); }
     | expression '>' '=' expression                      { $$ = oper(OP_GE, $1, $4); }
     | expression '+' expression                          { $$ = oper(OP_PLUS, $1, $3); }
     | expression '-' expression                          { $$ = oper(OP_MINUS, $1, $3); }
     | expression '*' expression                          { $$ = oper(OP_TIMES, $1, $3); }
     | expression '/' expression                          { $$ = oper(OP_DIV, $1, $3); }
     | expression T_OR expression                         { $$ = oper(OP_OR, $1, $3); }
     | expression T_AND expression                        { $$ = oper(OP_AND, $1, $3); }
     | T_NOT expression                                   { $$ = oper(OP_NOT, $2, nullptr); }
     | '-' expression %prec '-'                           { $$ = oper(OP_NEG, $2, nullptr); }
     | '(' expression ')'                                 { $$ = $2; }
     ;
function: ident                                           { $$ = $1; $$->kind = EK_FUNCTION; }
     ;
variable: ident                                           { $$ = $1; }
     | variable '.' ident                                 { $$ = $3; $$->kind = EK_MEMBER; $$->left = $1; }
     | variable '[' expression ']'                        { $$ = node(EK_SUBSCRIPT); $$->left = $1; $$->right = $3; }
     | variable '[' expression ',' expression ']'         { ExprNode* l = node(EK_LIST); l->left = $3; l->right = $5;
                                                            $$ = node(EK_SUBSCRIPT); $$->left = $1; $$->right = l; }
     | variable '[' expression ',' expression ',' expression ']'
                                                          { ExprNode* l = node(EK_LIST); l->left = $3; l->right = $5;
                                                            ExprNode* l2 = node(EK_LIST); l2->left = l; l2->right = $7;
                                                            $$ = node(EK_SUBSCRIPT); $$->left = $1; $$->right = l2; }
     ;
optExprList: %empty                                       { $$ = nullptr; }
     | exprList                                           { $$ = $1; }
     ;
exprList: expression                                      { $$ = $1; }
     | exprList ',' expression                            { $$ = node(EK_LIST); $$->left = $1; $$->right = $3; }
     ;
ident: L_IDENT                                            { $$ = node(EK_NAME); $$->name = $1; std::free($1); }
     ;

%%

namespace {

// Whether the parser, in the state on top of the given stack, would shift the
// token after the default reductions it performs first.
bool canShift(const yy_state_t* base, const yy_state_t* top, int token) {
  std::vector<int> s(base, top + 1);
  int sym = YYTRANSLATE(token);
  for (int guard = 0; guard < 1000; guard++) {
    int state = s.back();
    int rule;
    int n = yypact[state];
    if (!yypact_value_is_default(n)) {
      n += sym;
      if (0 <= n && n <= YYLAST && yycheck[n] == sym) {
        int act = yytable[n];
        if (act > 0) return true;
        if (yytable_value_is_error(act) || act == 0) return false;
        rule = -act;
      } else {
        rule = yydefact[state];
      }
    } else {
      rule = yydefact[state];
    }
    if (rule == 0) return false;
    int len = yyr2[rule];
    if ((int)s.size() <= len) return false;
    s.resize(s.size() - (size_t)len);
    int lhs = yyr1[rule] - YYNTOKENS;
    int from = s.back();
    int to = yypgoto[lhs] + from;
    if (0 <= to && to <= YYLAST && yycheck[to] == from)
      to = yytable[to];
    else
      to = yydefgoto[lhs];
    s.push_back(to);
  }
  return false;
}

struct Keyword {
  const char* word;
  int token;
};
const Keyword kKeywords[] = {{"OR", T_OR},     {"AND", T_AND},     {"NOT", T_NOT}, {"NULL", T_NULL},
                             {"TRUE", T_TRUE}, {"FALSE", T_FALSE}, {"IS", T_IS}};

int keywordOf(const char* w) {
  size_t len = std::strlen(w);
  if (len < 2 || len > 5) return 0;
  for (const Keyword& k : kKeywords)
    if (strcasecmp(k.word, w) == 0) return k.token;
  return 0;
}

// A token that no rule accepts.
constexpr int kBadToken = 1;

}  // namespace

int yylex(const void* stackBase, const void* stackTop) {
  if (!ps.started) {
    ps.started = true;
    ps.tokenText.clear();
    return ps.startToken;
  }
  char* token = nullptr;
  int code = mystrlex(&ps.cursor, &token, &ps.saved);
  ps.tokenText = token ? token : "";
  switch (code) {
    case MYLEX_END:
      return 0;
    case MYLEX_STRING:
      yylval.text = strdup(token);
      return L_CHAR_CONST;
    case MYLEX_NUMBER: {
      yylval.text = strdup(token);
      bool digits = true;
      for (const char* p = token; *p; p++)
        if (*p < '0' || *p > '9') digits = false;
      return digits ? L_INT_CONST : L_DEC_CONST;
    }
    case MYLEX_WORD: {
      int k = keywordOf(token);
      if (k && canShift(static_cast<const yy_state_t*>(stackBase), static_cast<const yy_state_t*>(stackTop), k))
        return k;
      yylval.text = strdup(token);
      return L_IDENT;
    }
    case MYLEX_ERROR:
      return kBadToken;
    default:
      if (std::strchr("=<>!+-*/().[],;", code)) return code;
      return kBadToken;
  }
}

void yyerror(const char*) {}

ExprNode* qdb_parseExpr(int mode, const char* text) {
  ps = ParseState();
  switch (mode) {
    case 'e': ps.startToken = START_EXPR; break;
    case 's': ps.startToken = START_SET; break;
    case 'c': ps.startToken = START_CALL; break;
    default: QBX_ASSERT(mode == 'e' || mode == 's' || mode == 'c');
  }
  ps.buffer = text ? text : "";
  ps.cursor = ps.buffer.data();
  int r = yyparse();
  if (r != 0 || !ps.result) {
    std::strncat(qdb_errm, ps.tokenText.c_str(), sizeof qdb_errm - std::strlen(qdb_errm) - 1);
    qdb_errno = -6;
    for (ExprNode* n = ps.nodes; n;) {
      ExprNode* next = n->link;
      delete n;
      n = next;
    }
    ps.nodes = nullptr;
    return nullptr;
  }
  ExprNode* result = ps.result;
  // The tree owns its nodes from here; the parse's chain is forgotten.
  for (ExprNode* n = ps.nodes; n; n = n->link) n->link = nullptr;
  ps.nodes = nullptr;
  return result;
}
