// Writes small 4GL programs in the module writer's text form for the SQL tests:
// constants, built-in references and locals are numbered as they are first named,
// so a test reads as the statements it runs. Every program has sqlca and status,
// a STRING local "txt" for showing values without padding, and the types below.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace sqlprog {

// Type indexes of every program.
enum Type {
  INTEGER = 0,
  SQLHANDLE = 5,
  STRING = 6,
  VARCHAR20 = 7,
  CHAR10 = 8,
  DECIMAL10_2 = 9,
  SMALLINT = 10,
  BIGINT = 11,
  FLOAT = 12,
  DATE = 13,
  DECIMAL16_4 = 14,
  DECIMAL19_2 = 15,
};

class Program {
 public:
  Program() { local("txt", STRING); }

  // ---- Pushes -------------------------------------------------------------------
  Program& str(const std::string& s) { return op("pushCon " + std::to_string(constant(s))); }
  Program& num(int n) { return op("pushInt " + std::to_string(n)); }
  Program& var(const std::string& name) { return op("pushLoc " + std::to_string(locals_.at(name))); }
  Program& null() { return op("pushNull"); }
  Program& sqlcode() { return op("pushGlb 0").op("member 0"); }
  Program& sqlerrd(int i) { return op("pushGlb 0").op("member 3").num(i).op("arrSub"); }
  Program& sqlawarn() { return op("pushGlb 0").op("member 4"); }
  Program& status() { return op("pushGlb 1"); }

  // ---- Statements ---------------------------------------------------------------
  Program& local(const std::string& name, int type) {
    if (!locals_.count(name)) {
      int n = static_cast<int>(locals_.size());
      locals_[name] = n;
      localText_ += "    local " + name + " " + std::to_string(type) + "\n";
    }
    return *this;
  }
  Program& op(const std::string& line) {
    code_ += "      " + line + "\n";
    return *this;
  }
  Program& label(const std::string& name) {
    code_ += "    " + name + ":\n";
    return *this;
  }
  // CALL of a built-in function whose arguments were pushed; results stay pushed.
  Program& call(const std::string& name, int npar, int nret = 0, int modref = 0) {
    std::string key = name + "/" + std::to_string(modref);
    if (!methods_.count(key)) {
      int n = static_cast<int>(methods_.size());
      methods_[key] = n;
      methodText_ += "  methodref " + name + " " + std::to_string(npar) + " " + std::to_string(nret) + " module " +
                     std::to_string(modref) + "\n";
    }
    return op((nret ? "call1 " : "call0 ") + std::to_string(methods_[key]));
  }
  // A method of base.SqlHandle: the receiver and then the arguments were pushed.
  Program& method(const std::string& name, int args = 0, int nret = 0) { return call(name, args + 1, nret, 1); }
  // DISPLAY of n pushed values.
  Program& display(int n) { return op("genList " + std::to_string(n)).call("rts_display", 1); }
  // DISPLAY label, value: the pushers push one value, shown without padding.
  template <class Pusher>
  Program& show(const std::string& labelText, Pusher push) {
    var("txt");
    push(*this);
    op("assF");
    return str(labelText).var("txt").display(2);
  }
  // WHENEVER ERROR CONTINUE and WHENEVER NOT FOUND STOP from here on.
  Program& wheneverErrorContinue() { return whenever(2, 0); }
  Program& wheneverNotFoundStop() { return whenever(1, 1); }
  Program& whenever(int condition, int action) {
    std::string l = "w" + std::to_string(catches_.size());
    label(l);
    op("noOp");
    catches_.push_back("    catch " + l + " " + std::to_string(condition) + " " + std::to_string(action) + " 0\n");
    return *this;
  }

  std::string text(const std::string& module) const {
    std::string t = "module " + module + "\n  modref \"<builtin>\"\n  modref \"base.SqlHandle\"\n";
    t += constText_;
    t +=
        "  type integer\n"
        "  type varchar 71\n"
        "  type char 7\n"
        "  type array 6 0\n"
        "  type record 0 sqlcode 1 sqlerrm 2 sqlerrp 3 sqlerrd 2 sqlawarn\n"
        "  type object base.SqlHandle\n"
        "  type string\n"
        "  type varchar 20\n"
        "  type char 10\n"
        "  type decimal 10 2\n"
        "  type smallint\n"
        "  type bigint\n"
        "  type float\n"
        "  type date\n"
        "  type decimal 16 4\n"
        "  type decimal 19 2\n"
        "  global sqlca 4\n"
        "  global status 0\n";
    t += methodText_;
    t += "  function main\n" + localText_ + "    code\n" + code_ + "      ret\n    end\n";
    for (const std::string& c : catches_) t += c;
    t += "  end\nend\n";
    return t;
  }

 private:
  int constant(const std::string& s) {
    auto it = consts_.find(s);
    if (it != consts_.end()) return it->second;
    int n = static_cast<int>(consts_.size());
    consts_[s] = n;
    std::string q;
    for (char c : s) {
      if (c == '"' || c == '\\') q += '\\';
      if (c == '\n')
        q += "\\n";
      else
        q += c;
    }
    constText_ += "  const string \"" + q + "\"\n";
    return n;
  }

  std::map<std::string, int> consts_, methods_, locals_;
  std::string constText_, methodText_, localText_, code_;
  std::vector<std::string> catches_;
};

}  // namespace sqlprog
