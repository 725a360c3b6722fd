// The front-end protocol of the remote driver: the om lines that carry each
// refresh of the tree, and the event lines the front end sends back.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "Gui.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN
// Number of the next refresh line (the first is 0); only grows.
QBX_API extern int32_t ui_refreshId;
QBX_EXTERN_C_END

// One om line being built, in the plain or the JSON syntax.
struct RemoteLine {
  std::string text;
  int records = 0;
  bool json = false;
};

QBX_API void remoteUi_beginLine(RemoteLine& line, int refreshId, bool json);
// {an parentId node} with the node's whole subtree; every attribute written
// or left out loses its change mark.
QBX_API void remoteUi_addNode(RemoteLine& line, DomNode* node);
// {un id {changed attributes}}.
QBX_API void remoteUi_updateNode(RemoteLine& line, DomNode* node);
// {rn id}.
QBX_API void remoteUi_removeNode(RemoteLine& line, DomNode* node);
// Closes the line and appends its line feed.
QBX_API void remoteUi_endLine(RemoteLine& line);
// Appends one attribute value as the protocol writes it.
QBX_API void remoteUi_quoteValue(std::string& out, const AttrDef* def, const MyString* value, bool json);

// Parses "event _om <n> {...} {...}" into a new _om node of doc (one reference
// held for the caller). Front-end input is untrusted: a malformed line, or one
// naming a type, child or attribute the schema refuses, builds nothing and
// gives null with the reason in *error. Positive idRef, focus and
// dndParentIdRef values naming a node of doc are appended to refs, each with
// a reference. A line not beginning with the word event gives null and an
// empty *error.
QBX_API DomNode* remoteUi_parseEventLine(DomDocument* doc, const char* line, std::vector<DomNode*>* refs,
                                         std::string* error);

// Applied to each quoted value written, from its opening quote on (the
// output translation table and the front end's character set); none by default.
QBX_API extern void (*remoteUi_outFilter)(std::string& out, size_t from);
// Translation of the bytes of every attribute value of an event line, or none.
QBX_API extern const unsigned char* remoteUi_inTable;
// Set when the front end loads web components from pages the runtime serves
// (file transfer "2" in its handshake): their pages are then named by URL.
QBX_API extern bool remoteUi_webComponents;

// The remote driver's connection (0 or an error number; -6316 stops the
// program), and the character-set conversion towards the front end.
QBX_API int remoteUi_realConnect2(const char* firstLine);
QBX_EXTERN_C_BEGIN
QBX_API int remoteUi_connected(void);
QBX_EXTERN_C_END
QBX_API std::string myconvLocalToRemote(const std::string& text);
QBX_API std::string myconvRemoteToLocal(const std::string& text);
// For the protocol-log replay: connects with the recorded first line and hands the connection out.
struct Uic;
QBX_EXTERN_C_BEGIN
QBX_API Uic* ui_logconnect(const char* line);
QBX_EXTERN_C_END

// Largest attribute bufferSize a ConfigureEvent may ask for.
#define REMOTEUI_MAX_BUFFERSIZE 10000
