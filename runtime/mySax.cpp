// SAX attribute lists, document handlers and the XML writer.
// The writer is itself a document handler: each callback prints its event to
// a channel, one tag per line with two blanks per level when indenting, and
// refuses events out of order (-8004) without writing anything.
#include "mySax.h"

#include <cstdio>
#include <cstring>

#include "myAttrIndex.h"
#include "myCharset.h"
#include "myLog.h"
#include "myStack.h"
#include "myStrUtil.h"
#include "myWait.h"

namespace {

// Keeps ordered name and value lists, feeds a pull reader's events into a record of callbacks, and
// supplies one such record that prints the events as XML. sd_parse reads from an XmlReader and
// passes tag names, attributes and text on, so a writer's handler given to it prints the document
// out again. The writer moves from state 0 to 3 and puts off the ">" of a start tag and the line
// break until the next event shows what belongs there. Long attribute lists also get an entry in
// one shared index, which must follow each insertion and removal.
QBX_ALLOC_POOL(attributesPool, "SaxAttributes");
QBX_ALLOC_POOL(attributePool, "SaxAttribute");
QBX_ALLOC_POOL(writerPool, "XmlWriter");

// ---- XML writer

XmlWriter* W(void* userData) { return static_cast<XmlWriter*>(userData); }

// The state shares the flags byte with the four flag bits: state 2 is stored as 2 << 5 = 0x40, and
// the mask 0x60 takes it out again.
int state(const XmlWriter* w) { return (w->flags & XMLW_STATE) >> XMLW_STATE_SHIFT; }
void setState(XmlWriter* w, int s) {
  w->flags = static_cast<uint8_t>((w->flags & ~XMLW_STATE) | (s << XMLW_STATE_SHIFT));
}

// Raw output; errors accumulate in the writer's call and become its status.
int out(XmlWriter* w, const char* bytes, int n) {
  BufferedWriter* bw = w->channel ? w->channel->writer : nullptr;
  if (!bw) return MYCHNL_E_NOWRITE;
  // The writer's element state must not change under its write: the
  // terminate function waits until the write returns.
  QbxWaitHold hold;
  return bw_writeSN(bw, bytes, n) == 0 ? 0 : MYCHNL_E_WRITE;
}
int outS(XmlWriter* w, const char* text) { return out(w, text, static_cast<int>(std::strlen(text))); }
int outStr(XmlWriter* w, const MyString* s) { return s ? out(w, s->chars, s->len) : 0; }

// wStartElement leaves the tag without its ">" so that wEndElement can still turn it into "/>".
// Callbacks that add content must therefore call this before they write anything.
int closeOpenTag(XmlWriter* w) {
  if (!(w->flags & XMLW_OPENTAG)) return 0;
  w->flags &= ~XMLW_OPENTAG;
  return out(w, ">", 1);
}

// Starts a new line for a tag unless text came just before it, since added blanks would become
// part of that text. With a, b inside it and the text x, the output is "<a>", then "  <b>x</b>" on
// its own line, then "</a>". Text suppresses one break only: XMLW_TEXT is cleared here, so the tag
// after "</b>" is indented again.
int indent(XmlWriter* w) {
  int r = 0;
  if ((w->flags & XMLW_INDENT) && !(w->flags & XMLW_TEXT)) {
    if (w->flags & XMLW_NEWLINE) r |= out(w, "\n", 1);
    for (int i = 0; i < w->depth; i++) r |= out(w, "  ", 2);
  }
  // Set even when indenting is off, so releaseChannel still ends the output with a newline.
  w->flags |= XMLW_NEWLINE;
  w->flags &= ~XMLW_TEXT;
  return r;
}

// Escapes for attribute values (inAttr) and for text; runs of plain bytes go
// out in one piece.
int escaped(XmlWriter* w, const MyString* s, bool inAttr) {
  if (!s) return 0;
  const char* t = s->chars;
  int r = 0, from = 0;
  for (int i = 0; i < s->len; i++) {
    // Unsigned matters: as a negative char, a byte of a multibyte character would pass the c < 32
    // test below and be dropped.
    unsigned char c = static_cast<unsigned char>(t[i]);
    const char* rep = nullptr;
    switch (c) {
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '&': rep = "&amp;"; break;
      case '"': rep = inAttr ? "&quot;" : nullptr; break;
      case '\'': rep = inAttr ? "&apos;" : nullptr; break;
      case '\t': rep = inAttr ? "&#9;" : nullptr; break;
      case '\n': rep = inAttr ? "&#10;" : nullptr; break;
      case '\r': rep = inAttr ? "&#13;" : nullptr; break;
      default:
        if (c < 32) rep = "";  // other control bytes are dropped
        break;
    }
    // A null rep keeps the byte in the current run, while an empty one ends the run and writes
    // nothing in its place.
    if (!rep) continue;
    r |= out(w, t + from, i - from);
    r |= outS(w, rep);
    from = i + 1;
  }
  return r | out(w, t + from, s->len - from);
}

int wStartDocument(void* u) {
  XmlWriter* w = W(u);
  if (state(w) != 0) return XMLW_E_STATE;
  setState(w, 1);
  s_free(&w->lastElement);
  w->flags &= ~XMLW_OPENTAG;
  w->depth = 0;
  int r = outS(w, "<?xml version='1.0' encoding='");
  r |= outS(w, mycodesetname());
  r |= outS(w, "'?>");
  // Written directly, without setting XMLW_NEWLINE, so the first tag does not put a blank line
  // after the declaration.
  if (w->flags & XMLW_INDENT) r |= out(w, "\n", 1);
  return r;
}

int wStartElement(void* u, MyString* tag, SaxAttributes* attrs) {
  XmlWriter* w = W(u);
  int s = state(w);
  if (s != 1 && s != 2) return XMLW_E_STATE;
  // Reaching state 2 is what admits text, entities and end tags; before the first element they are
  // refused.
  setState(w, 2);
  int r = closeOpenTag(w);
  r |= indent(w);
  r |= out(w, "<", 1);
  r |= outStr(w, tag);
  // Raised after indent, so the tag stands at its parent's level plus one: the root at 0 blanks,
  // its child at 2.
  w->depth++;
  for (SaxAttribute* a = attrs ? attrs->first : nullptr; a; a = a->next) {
    r |= out(w, " ", 1);
    r |= outStr(w, a->name);
    r |= out(w, "=\"", 2);
    r |= escaped(w, a->value, true);
    r |= out(w, "\"", 1);
  }
  // The writer holds its own count on the tag, so the pointer that wEndElement compares stays
  // valid until the next element replaces it.
  s_ass(&w->lastElement, tag);
  w->flags |= XMLW_OPENTAG;
  return r;
}

int wCharacters(void* u, MyString* text) {
  XmlWriter* w = W(u);
  if (state(w) != 2) return XMLW_E_STATE;
  int r = closeOpenTag(w);
  w->flags |= XMLW_TEXT;
  return r | escaped(w, text, false);
}

// The name goes out unescaped between "&" and ";". It counts as text, so the tag that follows
// stays on the same line.
int wSkippedEntity(void* u, MyString* name) {
  XmlWriter* w = W(u);
  if (state(w) != 2) return XMLW_E_STATE;
  int r = closeOpenTag(w);
  w->flags |= XMLW_TEXT;
  r |= out(w, "&", 1);
  r |= outStr(w, name);
  return r | out(w, ";", 1);
}

int wEndElement(void* u, MyString* tag) {
  XmlWriter* w = W(u);
  if (state(w) != 2) return XMLW_E_STATE;
  // Lowered before indent, so that the end tag lines up with its start tag.
  w->depth--;
  int r = 0;
  if (w->flags & XMLW_OPENTAG) {
    w->flags &= ~XMLW_OPENTAG;
    // The comparison is by pointer, not by characters. A tag of equal text in another MyString
    // gets the long form, with ">" and a separate end tag. The pending newline was already noted
    // by the start tag.
    if (tag == w->lastElement) return out(w, "/>", 2);
    r |= out(w, ">", 1);
  }
  r |= indent(w);
  r |= out(w, "</", 2);
  r |= outStr(w, tag);
  return r | out(w, ">", 1);
}

int wProcessingInstruction(void* u, MyString* target, MyString* data) {
  XmlWriter* w = W(u);
  int s = state(w);
  if (s != 1 && s != 2) return XMLW_E_STATE;
  // XML reserves this target for the declaration. The test comes before closeOpenTag, so a refused
  // call leaves the output and the flags as they were.
  if (target && mystrcasecmp(target->chars, "xml") == 0) return XMLW_E_XMLTARGET;
  int r = closeOpenTag(w);
  r |= indent(w);
  r |= out(w, "<?", 2);
  r |= outStr(w, target);
  if (data) {
    r |= out(w, " ", 1);
    r |= outStr(w, data);
  }
  return r | out(w, "?>", 2);
}

// Writes a pending newline, flushes and lets the channel go.
int releaseChannel(XmlWriter* w) {
  if (!w->channel) return 0;
  int r = 0;
  if (w->flags & XMLW_NEWLINE) r |= out(w, "\n", 1);
  w->flags &= ~XMLW_NEWLINE;
  if (mychnl_flush(w->channel) != 0) r |= MYCHNL_E_WRITE;
  MyChannel* c = w->channel;
  w->channel = nullptr;
  myobj_release(c);
  return r;
}

int wEndDocument(void* u) {
  XmlWriter* w = W(u);
  int s = state(w);
  if (s != 1 && s != 2) return XMLW_E_STATE;
  int r = releaseChannel(w);
  setState(w, 3);
  return r;
}

int wSetIndent(void* u, int flag) {
  XmlWriter* w = W(u);
  if (flag)
    w->flags |= XMLW_INDENT;
  else
    w->flags &= ~XMLW_INDENT;
  return 0;
}

// A writer freed without an endDocument event still gets its final newline and flush through
// releaseChannel. The pool memory goes last, as both steps before it use the writer.
void wFree(void* u) {
  XmlWriter* w = W(u);
  s_free(&w->lastElement);
  releaseChannel(w);
  my_free_x(&writerPool, w);
}

// A writer on an open channel, or null (and the channel freed) when opening failed.
XmlWriter* writerOn(MyChannel* c, int openStatus) {
  if (openStatus != 0) {
    MyChannel_free(c);
    return nullptr;
  }
  return XmlWriter_createChannelWriter(c);
}

}  // namespace

extern "C" {

FieldType* SaxAttributes__fieldType = nullptr;
FieldType* SaxDocumentHandler__fieldType = nullptr;

const MyClass SaxAttributes__myClass = {"om.SaxAttributes",
                                        [](void* o) { SaxAttributes_free(static_cast<SaxAttributes*>(o)); },
                                        &SaxAttributes__fieldType, 0};
const MyClass SaxDocumentHandler__myClass = {
    "om.SaxDocumentHandler", [](void* o) { SaxDocumentHandler_free(static_cast<SaxDocumentHandler*>(o)); },
    &SaxDocumentHandler__fieldType, 0};

// ---- attribute lists

SaxAttributes* SaxAttributes_create(void) {
  auto* l = static_cast<SaxAttributes*>(my_malloc_x(&attributesPool, sizeof(SaxAttributes)));
  std::memset(l, 0, sizeof *l);
  l->hdr.myClass = &SaxAttributes__myClass;
  return l;
}

void SaxAttributes_free(SaxAttributes* l) {
  if (!l) return;
  sa_clear(l);
  my_free_x(&attributesPool, l);
}

// Name index of the lists with many attributes (kept for the process).
static AttrIndex<SaxAttribute>& attrIndex() {
  static auto* index = new AttrIndex<SaxAttribute>();
  return *index;
}

// The index entry is dropped first, while the attributes it points to still exist. The list must
// not be null here, unlike in most of its sister functions.
void sa_clear(SaxAttributes* l) {
  attrIndex().drop(l);
  for (SaxAttribute* a = l->first; a;) {
    SaxAttribute* next = a->next;
    s_free(&a->name);
    s_free(&a->value);
    my_free_x(&attributePool, a);
    a = next;
  }
  l->first = l->last = nullptr;
  l->count = 0;
}

int sa_getLength(SaxAttributes* l) { return l ? l->count : 0; }

// Returns the list's own pointer without adding a count. Null means that the name is absent or
// that an argument was null.
MyString* sa_getValue(SaxAttributes* l, MyString* name) {
  if (!l || !name) return nullptr;
  if (AttrIndex<SaxAttribute>::Table* index = attrIndex().find(l)) {
    SaxAttribute* a = AttrIndex<SaxAttribute>::lookup(index, name);
    return a ? a->value : nullptr;
  }
  for (SaxAttribute* a = l->first; a; a = a->next)
    if (a->name == name) return a->value;
  return nullptr;
}

// Positions start at 0 and are found by walking from the front, so the cost grows with i. A
// position past the end gives null.
static SaxAttribute* entryAt(SaxAttributes* l, int i) {
  if (!l || i < 0) return nullptr;
  SaxAttribute* a = l->first;
  while (a && i-- > 0) a = a->next;
  return a;
}

MyString* sa_getName(SaxAttributes* l, int i) {
  SaxAttribute* a = entryAt(l, i);
  return a ? a->name : nullptr;
}

MyString* sa_getValueAt(SaxAttributes* l, int i) {
  SaxAttribute* a = entryAt(l, i);
  return a ? a->value : nullptr;
}

// A name already in the list keeps its position and just gets the new value; otherwise the entry
// goes to the end.
void sa_addAttribute(SaxAttributes* l, MyString* name, MyString* value) {
  if (!l || !name || !value) return;
  AttrIndex<SaxAttribute>::Table* index = attrIndex().find(l);
  // Built from the entries present so far once the count has reached kFrom; sa_appendNew then adds
  // the new one to it.
  if (!index && l->count >= AttrIndex<SaxAttribute>::kFrom) index = &attrIndex().build(l, l->first);
  if (index) {
    if (SaxAttribute* a = AttrIndex<SaxAttribute>::lookup(index, name)) {
      s_ass(&a->value, value);
      return;
    }
  } else {
    for (SaxAttribute* a = l->first; a; a = a->next)
      if (a->name == name) {
        s_ass(&a->value, value);
        return;
      }
  }
  sa_appendNew(l, name, value);
}

// Extends an index that exists but does not build one. The entry takes counts of its own on name
// and value.
void sa_appendNew(SaxAttributes* l, MyString* name, MyString* value) {
  auto* a = static_cast<SaxAttribute*>(my_malloc_x(&attributePool, sizeof(SaxAttribute)));
  std::memset(a, 0, sizeof *a);
  s_ass(&a->name, name);
  s_ass(&a->value, value);
  if (l->last)
    l->last->next = a;
  else
    l->first = a;
  l->last = a;
  l->count++;
  if (AttrIndex<SaxAttribute>::Table* index = attrIndex().find(l)) index->byName.emplace(name, a);
}

void sa_addAttributeS(SaxAttributes* l, MyString* name, const char* text) {
  if (!text) return;
  MyString* tmp = nullptr;
  // The temporary count keeps the new string alive during the call and frees it afterwards if the
  // list did not take it.
  s_ass(&tmp, mystr_create(text));
  sa_addAttribute(l, name, tmp);
  s_free(&tmp);
}

void sa_addAttributeInt(SaxAttributes* l, MyString* name, int n) {
  // The longest int, -2147483648, needs 11 characters and the final NUL, so 16 bytes suffice.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", n);
  sa_addAttributeS(l, name, buf);
}

void sa_removeAttribute(SaxAttributes* l, int i) {
  if (!l || i < 0 || i >= l->count) return;
  SaxAttribute* prev = i > 0 ? entryAt(l, i - 1) : nullptr;
  SaxAttribute* a = prev ? prev->next : l->first;
  if (prev)
    prev->next = a->next;
  else
    l->first = a->next;
  // Removing the last entry moves the tail back to prev. For a list of one, prev is null, so first
  // and last both end up null.
  if (l->last == a) l->last = prev;
  l->count--;
  // Must come before the name is freed, since the name is the key.
  if (AttrIndex<SaxAttribute>::Table* index = attrIndex().find(l)) index->byName.erase(a->name);
  s_free(&a->name);
  s_free(&a->value);
  my_free_x(&attributePool, a);
}

void sa_setAttributes(SaxAttributes* dst, SaxAttributes* src) {
  // Copying a list onto itself would clear it before the first entry was read. A null src leaves
  // dst empty.
  if (!dst || dst == src) return;
  sa_clear(dst);
  for (SaxAttribute* a = src ? src->first : nullptr; a; a = a->next) sa_addAttribute(dst, a->name, a->value);
}

// ---- handlers

int sd_parse(SaxDocumentHandler* h, MyString* fileName) {
  XmlReader* r = XmlReader_createFileReader(fileName);
  if (!r) return SAX_E_OPEN;
  void* u = h->userData;
  int status = 0;
  for (;;) {
    if (h->stop) break;
    int ev = xr_read(r);
    if (ev == XR_NONE) break;
    switch (ev) {
      case XR_START_DOCUMENT: if (h->startDocument) h->startDocument(u); break;
      case XR_START_ELEMENT: if (h->startElement) h->startElement(u, r->tagName, r->attributes); break;
      case XR_END_ELEMENT: if (h->endElement) h->endElement(u, r->tagName); break;
      case XR_CHARACTERS: if (h->characters) h->characters(u, r->chars); break;
      case XR_END_DOCUMENT: if (h->endDocument) h->endDocument(u); break;
      case XR_PROCESSING_INSTRUCTION:
        if (h->processingInstruction) h->processingInstruction(u, r->tagName, r->chars);
        break;
      case XR_SKIPPED_ENTITY: if (h->skippedEntity) h->skippedEntity(u, r->entityName); break;
      case XR_ERROR: status = SAX_E_NOTWELLFORMED; break;
      default: break;
    }
    // The break inside the switch leaves only the switch, so an error needs this second test to
    // end the loop. Events delivered before the error are not taken back.
    if (status) break;
  }
  XmlReader_free(r);
  return status;
}

// The record itself is released by its free callback. For a writer the record lies inside the
// XmlWriter that wFree returns to the pool, so h is invalid afterwards.
void SaxDocumentHandler_free(SaxDocumentHandler* h) {
  if (h && h->free) h->free(h->userData);
}

void qbx_pushSaxDocumentHandlerP(SaxDocumentHandler* h) {
  if (h) {
    qbx_pushObj(h);
    return;
  }
  if (!SaxDocumentHandler__fieldType) {
    qbx_pushNull();
    return;
  }
  // A null handler is pushed as a null of the handler type; when that type is not set, the plain
  // null above stands in.
  MyObject* none = nullptr;
  Field f = {&none, SaxDocumentHandler__fieldType};
  qbx_pushFieldP(&f);
}

void qbx_popSaxDocumentHandlerP(SaxDocumentHandler** h) {
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  // Null passes the check. The class is compared by address, and the cast below works because hdr
  // is the first member of the handler.
  if (o && o->myClass != &SaxDocumentHandler__myClass) msgError(-1260);
  *h = reinterpret_cast<SaxDocumentHandler*>(o);
}

// ---- writers

XmlWriter* XmlWriter_createChannelWriter(MyChannel* c) {
  if (!c) return nullptr;
  auto* w = static_cast<XmlWriter*>(my_malloc_x(&writerPool, sizeof(XmlWriter)));
  std::memset(w, 0, sizeof *w);
  // The handler is the writer's first member, and userData leads the callbacks back to the whole
  // writer through W. The cleared memory gives state 0, depth 0 and no stop request.
  SaxDocumentHandler& h = w->handler;
  h.hdr.myClass = &SaxDocumentHandler__myClass;
  h.userData = w;
  h.free = wFree;
  h.startDocument = wStartDocument;
  h.characters = wCharacters;
  h.endDocument = wEndDocument;
  h.startElement = wStartElement;
  h.processingInstruction = wProcessingInstruction;
  h.endElement = wEndElement;
  h.setIndent = wSetIndent;
  h.skippedEntity = wSkippedEntity;
  // This count belongs to the writer and is given back in releaseChannel.
  myobj_retain(c);
  w->channel = c;
  w->flags = XMLW_INDENT;
  return w;
}

XmlWriter* XmlWriter_createFileWriter(const char* fileName) {
  MyChannel* c = MyChannel_create();
  return writerOn(c, mychnl_openFile(c, fileName, "w", 0));
}

XmlWriter* XmlWriter_createPipeWriter(const char* command) {
  MyChannel* c = MyChannel_create();
  return writerOn(c, mychnl_openPipe(c, command, "w"));
}

XmlWriter* XmlWriter_createSocketWriter(const char* host, int port, int timeout) {
  MyChannel* c = MyChannel_create();
  return writerOn(c, mychnl_openClientSocket(c, host, port, "w", timeout));
}

XmlWriter* XmlWriter_createStringBufferWriter(StringBuffer* buffer) {
  MyChannel* c = MyChannel_create();
  return writerOn(c, mychnl_openString(c, buffer, "w"));
}

}  // extern "C"
