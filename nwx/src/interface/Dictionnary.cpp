// String caches of the streaming XML codecs (see Dictionnary.h).
#include "Dictionnary.h"

#include "QbxXml.h"
#include "QbxXmlChar.h"

namespace webservice {

MyString* QBXDictionnary::find(const unsigned char* text, unsigned char* error) {
  if (error) *error = 0;
  if (!text) return nullptr;
  // A hit builds the set's key only when the caller wants the flag and at least one text is
  // recorded, so ordinary hits cost one table lookup.
  if (MyString** hit = QBXDictHash::lookup(text)) {
    if (error && !unrepresentable_.empty() && unrepresentable_.count(reinterpret_cast<const char*>(text))) *error = 1;
    return *hit;
  }
  // The flag is taken on every conversion, so a text first met by lookup
  // still reports its characters to a later lookupErr.
  char bad = 0;
  char* converted = qbxXmlCreateStringErr(text, &bad);
  if (!converted) return nullptr;
  MyString* held = nullptr;
  s_ass(&held, mystr_create(converted));
  qbxXmlReleaseString(converted);
  // Once put succeeds, the table keeps the reference taken above; otherwise it is given back here,
  // so a failed insertion leaves nothing behind.
  if (put(text, held) != 1) {
    s_free(&held);
    return nullptr;
  }
  // Recorded only after put has succeeded, so the set never names a text that the table lacks.
  if (bad) {
    unrepresentable_.insert(reinterpret_cast<const char*>(text));
    if (error) *error = 1;
  }
  return held;
}

MyString* QBXDictionnary::lookup(const unsigned char* text) { return find(text, nullptr); }

MyString* QBXDictionnary::lookupErr(const unsigned char* text, unsigned char& error) { return find(text, &error); }

void QBXDictionnary::reset() {
  // An empty table implies an empty set, since find fills the set only after a successful put.
  if (!count) return;
  unrepresentable_.clear();
  releaseAll();
}

XMLDictionnary::~XMLDictionnary() = default;

unsigned char* XMLDictionnary::find(MyString* string) {
  if (xmlChar** hit = XMLDictHash::lookup(string)) return *hit;
  xmlChar* text = qbxXmlCreateXmlString(string->chars);
  if (!text) return nullptr;
  if (put(string, text) != 1) {
    qbxXmlReleaseXmlString(text);
    return nullptr;
  }
  return text;
}

unsigned char* XMLDictionnary::lookup(MyString* string) {
  // Empty strings stop here, whereas the C text overload passes "" on to find and gets a converted
  // text.
  if (!string || string->len == 0) return nullptr;
  return find(string);
}

unsigned char* XMLDictionnary::lookup(const char* text) {
  if (!text) return nullptr;
  return find(mystr_create(text));
}

void XMLDictionnary::reset() {
  if (!count) return;
  releaseAll();
}

}  // namespace webservice
