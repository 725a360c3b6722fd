// Policies of the container templates: how a key is stored, compared and
// released (key containers), how a value is released and copied (value
// containers), and the two numbers that place a key in a table (algorithms).
#pragma once

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QbxXml.h"
#include "myHash.h"
#include "myLog.h"
#include "myString.h"

// ---- Key algorithms: h is the first position, s the step between positions.

// Both numbers come from the process's keyed hash (myhash_hashBytes) of the
// key's bytes up to its NUL (or n bytes): the keys of these tables are
// element names, header names and content ids a peer chooses, and with a
// hash the peer could compute it would choose thousands of keys that share
// their five positions, each then found by a walk of the overflow list. The
// step is a mix of the same hash, so two keys share their positions at
// every size only when their whole hashes agree. Positions differ from one
// process to the next; the tables' order is their insertion order.
template <bool NoCase = false>
struct KeyedBytes {
  static uint32_t first(const unsigned char* p, size_t n = SIZE_MAX) {
    if (!p) return 0;
    n = strnlen(reinterpret_cast<const char*>(p), n);
    if (!NoCase) return myhash_hashBytes(p, n);
    unsigned char local[128];
    std::string heap;
    unsigned char* q = local;
    if (n > sizeof local) {
      heap.resize(n);
      q = reinterpret_cast<unsigned char*>(heap.data());
    }
    for (size_t i = 0; i < n; i++) q[i] = static_cast<unsigned char>(std::tolower(p[i]));
    return myhash_hashBytes(q, n);
  }
  static uint32_t step(const unsigned char* p, size_t n = SIZE_MAX) { return p ? stepFrom(first(p, n)) : 0; }
  // The step from the first position's hash: a table that has that hash
  // already takes the step from it instead of hashing the key again.
  static uint32_t stepFrom(uint32_t h) {
    uint32_t s = h * 0x9E3779B1u + 0x7F4A7C15u;
    return s ^ (s >> 16);
  }
};

template <class K>
struct StreamedKeyAlgorithm {
  using B = KeyedBytes<>;
  static uint32_t First(const char* k) { return B::first(reinterpret_cast<const unsigned char*>(k)); }
  static uint32_t Step(const char* k) { return B::step(reinterpret_cast<const unsigned char*>(k)); }
  static uint32_t First(const unsigned char* k) { return KeyedBytes<>::first(k); }
  static uint32_t Step(const unsigned char* k) { return KeyedBytes<>::step(k); }
  static uint32_t StepFrom(uint32_t h) { return B::stepFrom(h); }
};

template <class K>
struct StreamedNoCaseKeyAlgorithm {
  using B = KeyedBytes<true>;
  static uint32_t First(const char* k) { return B::first(reinterpret_cast<const unsigned char*>(k)); }
  static uint32_t Step(const char* k) { return B::step(reinterpret_cast<const unsigned char*>(k)); }
  static uint32_t StepFrom(uint32_t h) { return B::stepFrom(h); }
};

struct QBXDictKeyAlgorithm {
  static uint32_t First(const xmlChar* k) { return KeyedBytes<>::first(k); }
  static uint32_t Step(const xmlChar* k) { return KeyedBytes<>::step(k); }
  static uint32_t StepFrom(uint32_t h) { return KeyedBytes<>::stepFrom(h); }
};

struct XMLDictKeyAlgorithm {
  using B = KeyedBytes<>;
  static const unsigned char* bytes(const MyString* s) {
    return s ? reinterpret_cast<const unsigned char*>(s->chars) : nullptr;
  }
  static size_t len(const MyString* s) { return s ? static_cast<size_t>(s->len) : 0; }
  static uint32_t First(MyString* k) { return B::first(bytes(k), len(k)); }
  static uint32_t Step(MyString* k) { return B::step(bytes(k), len(k)); }
  static uint32_t StepFrom(uint32_t h) { return B::stepFrom(h); }
};

// ---- Key containers: Store gives what the table keeps, Equal compares a
// kept key with a looked-up one, Release lets a kept key go. Stores that can
// fail (copies) return null; the table then refuses the entry.

struct ConstCharKeyContainer {
  using K = const char*;
  static K Store(K k) { return strdup(k); }
  static bool Equal(K a, K b) {
    QBX_ASSERT(b != 0);
    return std::strcmp(a, b) == 0;
  }
  static void Release(K k) { std::free(const_cast<char*>(k)); }
};

struct ConstCharKey {
  using K = const char*;
  static K Store(K k) { return k; }
  static bool Equal(K a, K b) {
    QBX_ASSERT(b != 0);
    return std::strcmp(a, b) == 0;
  }
  static void Release(K) {}
};

struct ConstCharNoCaseKeyContainer {
  using K = const char*;
  static K Store(K k) { return strdup(k); }
  static bool Equal(K a, K b) {
    QBX_ASSERT(b != 0);
    return strcasecmp(a, b) == 0;
  }
  static void Release(K k) { std::free(const_cast<char*>(k)); }
};

struct ConstCharNoCaseKey {
  using K = const char*;
  static K Store(K k) { return k; }
  static bool Equal(K a, K b) {
    QBX_ASSERT(b != 0);
    return strcasecmp(a, b) == 0;
  }
  static void Release(K) {}
};

struct ConstDOMCharKey {
  using K = const xmlChar*;
  static K Store(K k) { return k; }
  static bool Equal(K a, K b) {
    QBX_ASSERT(b != 0);
    return qbxXmlStrcmp(a, b) == 0;
  }
  static void Release(K) {}
};

// XML text owned by the table: a copy released as an XML string.
struct QBXDictKeyContainer {
  using K = const xmlChar*;
  static K Store(K k) { return xmlStrdup(k); }
  static bool Equal(K a, K b) {
    QBX_ASSERT(b != 0);
    return qbxXmlStrcmp(a, b) == 0;
  }
  static void Release(K k) { qbxXmlReleaseXmlString(const_cast<xmlChar*>(k)); }
};

// Counted strings: one reference held per entry. Interned texts compare by
// identity; texts of the same bytes that are not interned still match.
struct XMLDictKeyContainer {
  using K = MyString*;
  static K Store(K k) {
    MyString* held = nullptr;
    s_ass(&held, k);
    return held;
  }
  static bool Equal(K a, K b) {
    QBX_ASSERT(b != 0);
    return a == b || mystr_equals(a, b);
  }
  static void Release(K k) { s_free(&k); }
};

// ---- Value containers: Release lets a value go, Copy gives the value a
// copied table holds (null when the copy cannot be made).

template <class V>
struct NoValueContainer {
  static void Release(V) {}
  static V Copy(V v) { return v; }
};

template <class T>
struct ObjectPtrContainer {
  static void Release(T* v) { delete v; }
  static T* Copy(T* v) { return v ? new T(*v) : nullptr; }
};

// Owned objects that cannot be copied: a copied table shares nothing, so
// copying a table of them is refused at compile time.
template <class T>
struct NoCopyObjectPtrContainer {
  static void Release(T* v) { delete v; }
};

struct StringContainer {
  static void Release(char* v) { std::free(v); }
  static char* Copy(char* v) { return v ? strdup(v) : nullptr; }
};

struct QBXDictValueContainer {
  static void Release(MyString* v) { s_free(&v); }
  static MyString* Copy(MyString* v) {
    MyString* held = nullptr;
    s_ass(&held, v);
    return held;
  }
};

struct XMLDictValueContainer {
  static void Release(xmlChar* v) { qbxXmlReleaseXmlString(v); }
  static xmlChar* Copy(xmlChar* v) { return v ? const_cast<xmlChar*>(QBXDictKeyContainer::Store(v)) : nullptr; }
};

// A URL query item {name, value}, both malloc'ed texts.
struct QueryPart {
  char* name;
  char* value;
};
struct QueryPartContainer {
  static void Release(QueryPart* p) {
    if (!p) return;
    std::free(p->name);
    std::free(p->value);
    std::free(p);
  }
};
