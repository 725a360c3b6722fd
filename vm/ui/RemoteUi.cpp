// The front-end protocol: every refresh of the tree becomes one om line of
// records adding, updating and removing nodes; event lines of the front end
// become _om nodes of the document.
#include "RemoteUi.h"

#include <cstdlib>
#include <cstring>

#include "fileToURL.h"
#include "myLex.h"
#include "myMultiByte.h"

extern "C" {
int32_t ui_refreshId = 0;
}

void (*remoteUi_outFilter)(std::string& out, size_t from) = nullptr;
bool remoteUi_webComponents = false;
const unsigned char* remoteUi_inTable = nullptr;

namespace {

NodeDef* defOf(const DomNode* n) { return gui_nodeDef(n); }

// Children the front end never sees: text nodes, runtime-side types, nodes
// excluded one by one, and value lists below a hidden node.
bool childSkipped(DomNode* c) {
  NodeDef* d = defOf(c);
  if (!d || (d->flags & AUI_NODE_RUNTIME)) return true;
  if (gui_nodeFlags(c) & GUI_NODE_EXCLUDED) return true;
  return c->tagName == N_ValueList && gui_nodeIsHidden(c);
}

bool attrSkipped(const DomAttribute* a) {
  const AttrDef* d = gui_attrDef(a);
  return (gui_attrFlags(a) & GUI_ATTR_NOTSENT) || (d && (d->flags & AUI_ATTR_RUNTIME));
}

bool isInteger(const char* s) {
  if (*s == '-') s++;
  if (!*s) return false;
  for (; *s; s++)
    if (*s < '0' || *s > '9') return false;
  return true;
}

void separator(RemoteLine& line, bool first) {
  if (!first) line.text += line.json ? ',' : ' ';
}

// A hidden form field shows nothing: its value is not sent.
bool valueBlanked(DomNode* node, const DomAttribute* a) {
  if (node->tagName != N_FormField || a->name != A_value) return false;
  if (node->firstChild && node->firstChild->tagName == N_Image) return false;
  return gui_nodeIsHidden(node) != 0;
}

bool hasNamedStyle(DomNode* node) {
  MyString* name = mydom_getAttr(node, A_name);
  return name && (std::strcmp(name->chars, "backgroundImage") == 0 || std::strcmp(name->chars, "buttonIcon") == 0);
}

// Values that name image files: the image attribute of any node, the value of a
// list entry whose list belongs to an image widget, the value of an image field
// and the value of the image style attributes.
bool attrIsImage(DomNode* node, const DomAttribute* a) {
  if (a->name == A_image) return true;
  if (a->name != A_value) return false;
  if (node->tagName == N_FormField) return node->firstChild && node->firstChild->tagName == N_Image;
  if (node->tagName == N_StyleAttribute) return hasNamedStyle(node);
  if (node->tagName != N_Value) return false;
  DomNode* list = node->parent;
  DomNode* owner = list && list->tagName == N_ValueList ? list->parent : nullptr;
  return owner && owner->firstChild && owner->firstChild->tagName == N_Image;
}

void writeAttr(RemoteLine& line, DomNode* node, DomAttribute* a, bool first) {
  separator(line, first);
  if (line.json) {
    line.text += '"';
    line.text += a->name->chars;
    line.text += "\":";
  } else {
    line.text += '{';
    line.text += a->name->chars;
    line.text += ' ';
  }
  const MyString* value = valueBlanked(node, a) ? nullptr : a->value;
  // An image name goes out as the name the front end can load it by.
  MyString* url = nullptr;
  if (value && value->len > 0 && attrIsImage(node, a)) {
    std::string mapped = fileToURL(std::string(value->chars, static_cast<size_t>(value->len)));
    s_ass(&url, mystr_createN(mapped.data(), static_cast<int>(mapped.size())));
    value = url;
  }
  remoteUi_quoteValue(line.text, gui_attrDef(a), value, line.json);
  s_free(&url);
  if (!line.json) line.text += '}';
}

// A web component's type names its page; with pages served by the runtime the
// node first gets the page's URL, so both attributes go out in one record.
void setComponentFile(DomNode* node, bool changedOnly) {
  if (!remoteUi_webComponents || node->tagName != N_WebComponent) return;
  DomAttribute* type = mydom_getAttrNode(node, A_componentType);
  if (!type || !type->value || type->value->len == 0 || attrSkipped(type)) return;
  if (changedOnly && gui_attrMark(type) != GUI_ATTR_CHANGED) return;
  std::string t(type->value->chars, static_cast<size_t>(type->value->len));
  std::string page;
  if (findWebComponent(page, "webcomponents/" + t + "/" + t + ".html") != 0 || page.empty()) page = t + ".html";
  std::string url = fileToURL(page);
  mydom_setAttr(node, A_componentFile, mystr_createN(url.data(), static_cast<int>(url.size())));
}

void writeAttrs(RemoteLine& line, DomNode* node, bool changedOnly) {
  setComponentFile(node, changedOnly);
  line.text += '{';
  bool first = true;
  for (DomAttribute* a = node->firstAttr; a; a = a->next) {
    bool send = !attrSkipped(a) && (!changedOnly || gui_attrMark(a) == GUI_ATTR_CHANGED);
    if (send) {
      writeAttr(line, node, a, first);
      first = false;
    }
    gui_setAttrMark(a, 0);
  }
  line.text += '}';
}

void writeNode(RemoteLine& line, DomNode* node) {
  if (line.json) line.text += '"';
  line.text += node->tagName->chars;
  line.text += line.json ? "\"," : " ";
  line.text += std::to_string(gui_nodeId(node));
  line.text += line.json ? "," : " ";
  writeAttrs(line, node, false);
  line.text += line.json ? ",[" : " {";
  bool first = true;
  for (DomNode* c = node->firstChild; c; c = c->next) {
    if (childSkipped(c)) continue;
    separator(line, first);
    first = false;
    line.text += line.json ? '[' : '{';
    writeNode(line, c);
    line.text += line.json ? ']' : '}';
  }
  line.text += line.json ? ']' : '}';
}

void beginRecord(RemoteLine& line) {
  separator(line, line.records == 0);
  line.records++;
}

}  // namespace

void remoteUi_quoteValue(std::string& out, const AttrDef* def, const MyString* value, bool json) {
  if (json && def && def->kind && (def->kind[0] == 'B' || def->kind[0] == 'I')) {
    if (!value || value->len == 0) {
      out += "null";
      return;
    }
    // A number stays bare; anything else would break the JSON line, so it is quoted.
    if (isInteger(value->chars)) {
      out += value->chars;
      return;
    }
  }
  size_t from = out.size();
  out += '"';
  if (value) {
    const char* p = value->chars;
    const char* end = p + value->len;
    while (p < end) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c >= 0x80 && mymb_ismb) {
        int n = my_utf8Len(p, mymb_cmax);
        if (n <= 0 || p + n > end) break;  // the text ends at an invalid sequence
        out.append(p, n);
        p += n;
        continue;
      }
      if (c == '\n') {
        out += "\\n";
      } else {
        if (c == '"' || c == '\\') out += '\\';
        out += static_cast<char>(c);
      }
      p++;
    }
  }
  out += '"';
  if (remoteUi_outFilter) remoteUi_outFilter(out, from);
}

void remoteUi_beginLine(RemoteLine& line, int refreshId, bool json) {
  line.json = json;
  line.records = 0;
  line.text = json ? "[\"om\"," + std::to_string(refreshId) + ",[" : "om " + std::to_string(refreshId) + " {";
}

void remoteUi_addNode(RemoteLine& line, DomNode* node) {
  beginRecord(line);
  int parentId = node->parent ? gui_nodeId(node->parent) : 0;
  if (line.json) {
    line.text += "[\"a\"," + std::to_string(parentId) + ",";
    writeNode(line, node);
    line.text += ']';
  } else {
    line.text += "{an " + std::to_string(parentId) + " ";
    writeNode(line, node);
    line.text += '}';
  }
}

void remoteUi_updateNode(RemoteLine& line, DomNode* node) {
  beginRecord(line);
  std::string id = std::to_string(gui_nodeId(node));
  line.text += line.json ? "[\"u\"," + id + "," : "{un " + id + " ";
  writeAttrs(line, node, true);
  line.text += line.json ? ']' : '}';
}

void remoteUi_removeNode(RemoteLine& line, DomNode* node) {
  beginRecord(line);
  std::string id = std::to_string(gui_nodeId(node));
  line.text += line.json ? "[\"r\"," + id + "]" : "{rn " + id + "}";
}

void remoteUi_endLine(RemoteLine& line) { line.text += line.json ? "]]\n" : "}\n"; }

// ---- event lines

namespace {

// Deepest nesting an event line may have; events are two or three levels deep.
constexpr int kMaxEventDepth = 16;

struct EventParser {
  char* cursor;
  char* token = nullptr;
  char saved = 0;
  int code = MYLEX_END;
  DomDocument* doc;
  std::vector<DomNode*>* refs;
  std::string* error;
  int depth = 0;

  int next() { return code = mystrlex(&cursor, &token, &saved); }

  bool fail(const std::string& why) {
    if (error->empty()) *error = why;
    return false;
  }

  bool childAllowed(NodeDef* parent, NodeDef* child) {
    for (int i = 0; parent && i < parent->childCount; i++)
      if (parent->children[i] == child) return true;
    return false;
  }

  void noteReference(MyString* name, const char* value) {
    if (!refs || (name != A_idRef && name != A_focus && name != A_dndParentIdRef)) return;
    if (!isInteger(value) || value[0] == '-' || std::strlen(value) > 9) return;
    int id = std::atoi(value);
    if (id <= 0) return;
    if (DomNode* n = mydom_getElementById(doc, id)) {
      mydom_nodeRetain(n);
      refs->push_back(n);
    }
  }

  // Parses one node below parent (none: the _om top). The node is built only
  // after its tag passed the schema; the last token read stays in code.
  DomNode* node(DomNode* parent, DomNode** top) {
    if (++depth > kMaxEventDepth) return fail("nesting too deep"), nullptr;
    if (next() != MYLEX_WORD) return fail("node name expected"), nullptr;
    std::string tag = token;
    NodeDef* def = aui_getNodeDef(mystr_getUnique(tag.c_str()));
    if (!parent && tag != "_om") return fail("_om expected, got " + tag), nullptr;
    if (parent && (!def || !childAllowed(defOf(parent), def)))
      return fail("node " + tag + " not allowed in " + parent->tagName->chars), nullptr;
    if (!def) return fail("unknown node " + tag), nullptr;
    if (next() != MYLEX_NUMBER) return fail("number expected after " + tag), nullptr;
    DomNode* n = mydom_createNode(doc, def->uniqueName);
    if (parent) {
      mydom_appendChild(parent, n);
    } else {
      mydom_nodeRetain(n);
      *top = n;
    }
    if (next() != '{') return depth--, n;
    while (next() == '{') {
      if (next() != MYLEX_WORD) return fail("attribute name expected in " + tag), nullptr;
      std::string name = token;
      MyString* uname = mystr_getUnique(name.c_str());
      if (!getAttrDef(def, uname)) return fail("attribute " + name + " not allowed in " + tag), nullptr;
      if (next() == MYLEX_END || code == MYLEX_ERROR) return fail("value of " + name + " expected"), nullptr;
      std::string value = token;
      if (remoteUi_inTable)
        for (char& ch : value) ch = static_cast<char>(remoteUi_inTable[static_cast<unsigned char>(ch)]);
      if (next() != '}') return fail("} expected after " + name), nullptr;
      mydom_setAttr(n, uname, mystr_create(value.c_str()));
      noteReference(uname, value.c_str());
    }
    if (code != '}') return fail("} expected after the attributes of " + tag), nullptr;
    if (next() == '{') {
      while (next() == '{') {
        if (!node(n, top)) return nullptr;
        if (code != '}') return fail("} expected after a child of " + tag), nullptr;
      }
      if (code != '}') return fail("} expected after the children of " + tag), nullptr;
      next();
    }
    depth--;
    return n;
  }
};

}  // namespace

DomNode* remoteUi_parseEventLine(DomDocument* doc, const char* line, std::vector<DomNode*>* refs,
                                 std::string* error) {
  error->clear();
  std::string copy = line;
  EventParser p{copy.data(), nullptr, 0, MYLEX_END, doc, refs, error};
  if (p.next() != MYLEX_WORD || std::strcmp(p.token, "event") != 0) return nullptr;
  size_t held = refs ? refs->size() : 0;
  DomNode* top = nullptr;
  DomNode* om = p.node(nullptr, &top);
  if (om && p.code != MYLEX_END) {
    p.fail("text after the event");
    om = nullptr;
  }
  if (!om) {
    if (error->empty()) *error = "malformed event";
    if (top) mydom_nodeRelease(top);
    while (refs && refs->size() > held) {
      mydom_nodeRelease(refs->back());
      refs->pop_back();
    }
    return nullptr;
  }
  return om;
}
