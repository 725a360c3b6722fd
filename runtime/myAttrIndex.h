// Name index of long attribute lists (DOM nodes and SAX attribute lists),
// kept beside the lists so that setting and finding an attribute by name
// stays constant time however many attributes an element has.
//
// Design. The lists stay singly linked lists of interned names, since other
// layers read those record layouts directly. A list that grows to kFrom
// entries gets a table, keyed by the record that owns the list, from each
// name to its entry (the first entry of that name) plus the list's last
// entry. Only the owner's own operations change the list, and each keeps the
// table in step: appending adds the name, removing erases it, clearing or
// freeing the owner drops the table. Short lists, the usual case, never
// build one, and with no table at all a look-up costs one emptiness test.
#pragma once

#include <unordered_map>

#include "myString.h"

template <class Entry>
class AttrIndex {
 public:
  static constexpr int kFrom = 16;

  struct Table {
    std::unordered_map<const MyString*, Entry*> byName;
    Entry* last = nullptr;
  };

  Table* find(const void* owner) {
    if (all_.empty()) return nullptr;
    auto it = all_.find(owner);
    return it == all_.end() ? nullptr : &it->second;
  }

  // Builds the owner's table from its list.
  Table& build(const void* owner, Entry* first) {
    Table& t = all_[owner];
    t.byName.clear();
    for (Entry* e = first; e; e = e->next) {
      t.byName.emplace(e->name, e);
      t.last = e;
    }
    return t;
  }

  void drop(const void* owner) {
    if (!all_.empty()) all_.erase(owner);
  }

  static Entry* lookup(Table* t, const MyString* name) {
    auto it = t->byName.find(name);
    return it == t->byName.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<const void*, Table> all_;
};
