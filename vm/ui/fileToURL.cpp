// File-to-URL mapping and secure image lookup.
//
// Design. fileToURL turns a name into what the front end should use: a full
// path (resolve mode, fetched later by file transfer), a runtime-served URL
// ("__VM__/<encoded path>?s=<size>&t=<time>", served mode), a "font:..." glyph
// reference from an image-to-font map, or a public/private web URL (web mode).
// Results are cached per name; an entry for a missing file, or one whose
// answer depends on the file's time, is re-examined at the next refresh
// (ui_refreshId), so a file created later is found. The secure lookup is the
// other direction: which local file the runtime hands out when the front end
// asks for a name. Only names inside the image path, relative names without
// "..", and names the user-interface tree shows as images are ever served.
#include "fileToURL.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

#include "Gui.h"
#include "GuiLayer.h"
#include "RemoteUi.h"
#include "aui.h"
#include "myFileName.h"
#include "myHash.h"
#include "myLog.h"
#include "myRuntime.h"
#include "myStack.h"
#include "myos.h"
#include "uic_ft.h"
#include "vm_builtins.h"

namespace {

enum { LINK_REVALIDATE = 1, LINK_SERVED = 2 };

struct FileLink {
  std::string result;
  std::string linkPath;   // private symbolic link, or the encoded path of a served file
  std::string refFile;
  int32_t mtime = 0;
  int32_t refreshId = 0;
  int flags = 0;
};

struct FontMap {
  std::string file;
  std::unordered_map<std::string, std::string> entries;  // image name -> "font:<value>"
};

struct State {
  bool initialised = false;
  std::string imagePath;
  std::string extensions;  // in force once initialisation has finished
  std::unordered_map<std::string, FileLink, MyKeyedHash> cache;  // image names may be values of the data
  std::vector<FontMap> maps;
  std::map<std::string, std::string> fonts;  // font name -> reference
  std::unordered_map<std::string, std::string, MyKeyedHash> served;
  int resolve = 0, servedMode = 0;
  bool web = false, trace = false;
  std::string publicImagePath, publicDir, publicPrefix, privateDir, privatePrefix;
  DomNode* imageFonts = nullptr;
};

State g;
std::string g_wkzDir;  // the browser-client directory, once found

bool isFile(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(sep, start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

std::string fullPath(const std::string& p) {
  char buf[4096];
  myos_fullpath(buf, p.c_str(), sizeof buf);
  return buf;
}

// Lexically normalised absolute path: "." and empty components dropped, ".."
// takes one back (never above the root).
std::string normalise(const std::string& p) {
  std::string abs = p.empty() || p[0] != '/' ? fullPath(p) : p;
  std::vector<std::string> parts;
  for (const std::string& c : split(abs, '/')) {
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(c);
  }
  std::string out;
  for (const std::string& c : parts) out += "/" + c;
  return out.empty() ? "/" : out;
}

bool hasDotDot(const std::string& name) { return name.find("..") != std::string::npos; }

// "<base>" when it is a file, else "<base><ext>" for the first extension that is.
bool tryFile(const std::string& base, const std::string& extensions, std::string& out) {
  if (isFile(base)) {
    out = base;
    return true;
  }
  if (extensions.empty()) return false;
  for (const std::string& ext : split(extensions, ';')) {
    if (ext.empty()) continue;
    if (isFile(base + ext)) {
      out = base + ext;
      return true;
    }
  }
  return false;
}

const FontMap* loadedMap(const std::string& file) {
  for (const FontMap& m : g.maps)
    if (m.file == file) return &m;
  return nullptr;
}

enum Found { NOT_FOUND, FOUND_FONT, FOUND_FILE };

// The image-path search: map entries and directories of the image path for a
// relative name, then the name itself.
Found imagePathSearch(const std::string& name, const std::string& path, std::string& out) {
  if (name[0] != '/') {
    for (const std::string& elem : split(path, ':')) {
      if (elem.empty()) continue;
      if (const FontMap* m = loadedMap(elem)) {
        auto it = m->entries.find(name);
        if (it != m->entries.end()) {
          out = it->second;
          return FOUND_FONT;
        }
        continue;
      }
      if (isDir(elem) && tryFile(elem + "/" + name, g.extensions, out)) return FOUND_FILE;
    }
  }
  return tryFile(name, g.extensions, out) ? FOUND_FILE : NOT_FOUND;
}

// True for "<lower><one or more of lower, digit, . - +>:" at the start.
bool hasScheme(const std::string& name) {
  if (name.empty() || !(name[0] >= 'a' && name[0] <= 'z')) return false;
  size_t i = 1;
  while (i < name.size() && ((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= '0' && name[i] <= '9') ||
                             name[i] == '.' || name[i] == '-' || name[i] == '+'))
    i++;
  return i >= 2 && i < name.size() && name[i] == ':';
}

std::string urlFor(const std::string& prefix, const std::string& rel, int32_t mtime) {
  std::string enc;
  if (!urlEncodePath(rel, enc)) return "";
  char tail[64];
  std::snprintf(tail, sizeof tail, "?t=%d;charset=UTF-8", mtime);
  return prefix + enc + tail;
}

int32_t mtimeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int32_t>(st.st_mtime) : -1;
}

void newLink(const std::string& file, FileLink& e) {
  size_t slash = file.rfind('/');
  std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  size_t dot = base.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
  std::string linkName = stem + ext;
  struct stat st;
  for (int n = 1; lstat((g.privateDir + linkName).c_str(), &st) == 0; n++)
    linkName = stem + "-" + std::to_string(n) + ext;
  e.linkPath = g.privateDir + linkName;
  if (symlink(fullPath(file).c_str(), e.linkPath.c_str()) != 0) msgSysError(-8125, e.linkPath.c_str());
  e.mtime = mtimeOf(file);
  e.result = urlFor(g.privatePrefix, linkName, e.mtime);
  e.flags |= LINK_REVALIDATE;
}

void dropEntry(FileLink& e, bool atExit) {
  if (e.flags & LINK_SERVED) {
    g.served.erase(e.linkPath);
  } else if (!e.linkPath.empty()) {
    if (unlink(e.linkPath.c_str()) != 0 && !atExit) msgSysError(-8121, e.linkPath.c_str());
  }
}

void loadImageFont(const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "r");
  if (!f) msgError2(-8128, file.c_str(), std::strerror(errno));
  FontMap map;
  map.file = file;
  size_t slash = file.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  char line[256];
  int lineNo = 0;
  std::vector<std::pair<std::string, std::string>> fontsToFind;
  while (std::fgets(line, sizeof line, f)) {
    lineNo++;
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
      text.pop_back();
    if (text.empty() || text[0] == '#') continue;
    size_t eq = text.find('=');
    if (eq == std::string::npos) {
      std::fclose(f);
      msgError2(-8127, file.c_str(), std::to_string(lineNo).c_str());
    }
    std::string value = text.substr(eq + 1);
    map.entries.emplace(text.substr(0, eq), "font:" + value);
    size_t colon = value.find(':');
    if (colon != std::string::npos) fontsToFind.emplace_back(value.substr(0, colon), dir);
  }
  std::fclose(f);
  g.maps.push_back(std::move(map));
  for (auto& [font, mapDir] : fontsToFind) {
    if (g.fonts.count(font)) continue;
    std::string searchPath = mapDir;
    for (const std::string& elem : split(g.imagePath, ':'))
      if (!elem.empty() && isDir(elem)) searchPath += ":" + elem;
    std::string ref;
    if (g.web || g.resolve || g.servedMode) {
      // The URL of a font file found on the map's directory or the image path.
      std::string found;
      for (const std::string& elem : split(searchPath, ':'))
        if (tryFile(elem + "/" + font, "", found)) break;
      if (!found.empty()) ref = fileToURL(found);
    } else {
      for (const std::string& elem : split(searchPath, ':'))
        if (tryFile(elem + "/" + font, "", ref)) break;
    }
    if (ref.empty()) msgError1(-8126, font.c_str());
    g.fonts[font] = ref;
    if (!g.imageFonts) continue;  // no user-interface tree to announce it in
    DomNode* node = mydom_createChild(g.imageFonts, N_ImageFont);
    mydom_setAttrS(node, A_name, font.c_str());
    mydom_setAttrS(node, A_href, ref.c_str());
  }
}

void loadMaps() {
  for (const std::string& elem : split(g.imagePath, ':')) {
    if (elem.empty() || !isFile(elem) || loadedMap(elem)) continue;
    if (!g.imageFonts && ui_document && ui_document->root) {
      g.imageFonts = mydom_createChild(ui_document->root, N_ImageFonts);
      mydom_nodeRetain(g.imageFonts);
    }
    loadImageFont(elem);
  }
}

const char* requireEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) {
    std::fprintf(stderr, "configuration error: environment variable %s not set\n", name);
    std::exit(1);
  }
  return v;
}

std::string withSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

void exitAtProcessEnd() { fileToURL_exit(); }

// Does the tree show name as an image: an image field's value, a value below
// an image widget's parent, or an announced font file.
bool imageReferencedInTree(DomNode* node, const std::string& name, bool inImage) {
  if (node->tagName == N_Image && !inImage) {
    DomNode* parent = node->parent;
    if (!parent) return false;
    const char* v = mydom_getAttrSS(parent, "value");
    if (v && name == v) return true;
    for (DomNode* c = parent->firstChild; c; c = c->next)
      if (imageReferencedInTree(c, name, true)) return true;
    return false;
  }
  if (node->tagName == N_ImageFont) {
    const char* h = mydom_getAttrSS(node, "href");
    return h && name == h;
  }
  if (inImage) {
    const char* v = mydom_getAttrSS(node, "value");
    if (v && name == v) return true;
  }
  for (DomNode* c = node->firstChild; c; c = c->next)
    if (imageReferencedInTree(c, name, inImage)) return true;
  return false;
}

bool shownAsImage(const std::string& name) {
  return ui_document && ui_document->root && imageReferencedInTree(ui_document->root, name, false);
}

bool findOnPath(std::string& out, const std::string& name, const char* pathList, const char* extensions) {
  std::string exts = extensions ? extensions : "";
  if (name[0] != '/' && pathList && *pathList) {
    for (const std::string& elem : split(pathList, ':'))
      if (!elem.empty() && tryFile(elem + "/" + name, exts, out)) return true;
    return false;
  }
  return tryFile(name, exts, out);
}

}  // namespace

bool urlEncodePath(const std::string& path, std::string& out) {
  static const char hex[] = "0123456789ABCDEF";
  out.clear();
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '/' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
    // A longer path cannot be served: it counts as not found.
    if (out.size() > 4095) return false;
  }
  return true;
}

void fileToURL_init(int webMode, int resolve, int served) {
  if (g.initialised) fileToURL_exit();
  const char* ip = std::getenv("QBXIMAGEPATH");
  if (ip && *ip)
    g.imagePath = ip;
  else
    g.imagePath = std::string(qbx_topDir ? qbx_topDir : ".") + "/lib/image2font.txt";
  g.trace = std::getenv("QBXGUIDEBUG") || std::getenv("QBX_FILE2URL_DEBUG");
  g.extensions.clear();
  if (webMode) {
    g.publicImagePath = requireEnv("QBX_PUBLIC_IMAGEPATH");
    const char* privPrefix = requireEnv("QBX_PRIVATE_URL_PREFIX");
    const char* pubPrefix = requireEnv("QBX_PUBLIC_URL_PREFIX");
    const char* privDir = requireEnv("QBX_PRIVATE_DIR");
    const char* pubDir = requireEnv("QBX_PUBLIC_DIR");
    std::string pid = std::to_string(getpid()) + "/";
    g.privatePrefix = withSlash(privPrefix) + pid;
    g.publicPrefix = withSlash(pubPrefix);
    g.privateDir = withSlash(fullPath(privDir)) + pid;
    g.publicDir = withSlash(fullPath(pubDir));
    if (mkdir(g.privateDir.c_str(), 0700) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "configuration error: mkdir(%s):%s\n", g.privateDir.c_str(), std::strerror(errno));
      std::exit(1);
    }
    static bool registered = false;
    if (!registered) {
      registered = true;
      std::atexit(exitAtProcessEnd);
    }
    g.web = true;
    getFileImpl = getFileN;
    putFileImpl = putFileN;
  } else {
    g.resolve = resolve;
    g.servedMode = served;
  }
  g.initialised = true;
  loadMaps();
  g.extensions = FILETOURL_EXTENSIONS;
}

std::string fileToURL(const std::string& name) {
  if (!g.initialised || name.empty()) return name;
  if (hasScheme(name)) return name;
  auto it = g.cache.find(name);
  if (it != g.cache.end()) {
    FileLink& e = it->second;
    if (!(e.flags & LINK_REVALIDATE) || e.refreshId == ui_refreshId) return e.result;
    if (e.mtime != 0 && mtimeOf(e.refFile) == e.mtime) {
      e.refreshId = ui_refreshId;
      return e.result;
    }
    dropEntry(e, false);
    g.cache.erase(it);
  }
  FileLink e;
  e.refreshId = ui_refreshId;
  bool done = false;
  std::string found;
  if (g.web && name[0] != '/') {
    for (const std::string& elem : split(g.publicImagePath, ':')) {
      if (tryFile(g.publicDir + elem + "/" + name, g.extensions, found)) {
        e.refFile = found;
        e.mtime = mtimeOf(found);
        e.result = urlFor(g.publicPrefix, found.substr(g.publicDir.size()), e.mtime);
        e.flags |= LINK_REVALIDATE;
        done = true;
        break;
      }
    }
  }
  if (!done) {
    Found f = imagePathSearch(name, g.imagePath, found);
    if (f == NOT_FOUND) {
      e.result = g.web || g.resolve || g.servedMode ? "" : name;
      e.flags |= LINK_REVALIDATE;
    } else if (f == FOUND_FONT) {
      e.result = found;
    } else {
      e.refFile = found;
      std::string full = normalise(found);
      if (g.web && full.compare(0, g.publicDir.size(), g.publicDir) == 0) {
        e.mtime = mtimeOf(found);
        e.result = urlFor(g.publicPrefix, full.substr(g.publicDir.size()), e.mtime);
        e.flags |= LINK_REVALIDATE;
      } else if (g.web) {
        newLink(found, e);
      } else if (g.resolve) {
        e.result = fullPath(found);
      } else if (g.servedMode) {
        std::string local = found;
        if (local.compare(0, 2, "./") == 0) local = local.substr(2);
        if (local.find("../") != std::string::npos) local = full;
        std::string enc;
        e.mtime = mtimeOf(found);
        e.flags |= LINK_REVALIDATE;
        if (urlEncodePath(local, enc)) {
          char tail[64];
          std::snprintf(tail, sizeof tail, "?s=%u&t=%d", static_cast<unsigned>(fn_size(found.c_str())), e.mtime);
          e.result = UIC_FT2_PREFIX + enc + tail;
          e.linkPath = enc;
          e.flags |= LINK_SERVED;
          g.served[enc] = found;
        } else {
          e.result = "";
        }
      } else {
        e.result = name;
      }
    }
  }
  if (g.trace) std::fprintf(stderr, "*** fileToURL(%s) = %s\n", name.c_str(), e.result.c_str());
  std::string result = e.result;
  g.cache[name] = std::move(e);
  return result;
}

bool fileToURL_u2f(const std::string& path, std::string& local) {
  auto it = g.served.find(path);
  if (it == g.served.end()) return false;
  local = it->second;
  return true;
}

void fileToURL_exit(void) {
  for (auto& [name, e] : g.cache) dropEntry(e, true);
  g.cache.clear();
  g.served.clear();
  g.maps.clear();
  g.fonts.clear();
  if (g.imageFonts) {
    mydom_nodeRelease(g.imageFonts);
    g.imageFonts = nullptr;
  }
  if (g.web) {
    rmdir(g.privateDir.c_str());
    g.publicImagePath.clear();
    g.publicDir.clear();
    g.publicPrefix.clear();
    g.privateDir.clear();
    g.privatePrefix.clear();
    g.web = false;
  }
  g.resolve = g.servedMode = 0;
  g.initialised = false;
}

// ---- secure lookup

int findWebComponent(std::string& out, const std::string& name) {
  out.clear();
  if (name.find("/../") != std::string::npos) return 0;
  if (qbx_topDir && isFile(std::string(qbx_topDir) + "/" + name)) {
    out = std::string(qbx_topDir) + "/" + name;
    return 0;
  }
  if (runtime_appDir && isFile(std::string(runtime_appDir) + "/" + name)) {
    out = std::string(runtime_appDir) + "/" + name;
    return 0;
  }
  return -1;
}

bool findWkzFile(std::string& out, const std::string& name) {
  std::string part = name.substr(6);
  if (part.empty() || part[0] == '/' || hasDotDot(part)) return false;
  if (!g_wkzDir.empty()) return isFile(g_wkzDir + "/" + part) && (out = g_wkzDir + "/" + part, true);
  std::vector<std::string> candidates;
  if (runtime_appDir) candidates.push_back(std::string(runtime_appDir) + "/wkz");
  const char* wkz = std::getenv("QBXWKZDIR");
  if (wkz && isDir(wkz))
    candidates.push_back(wkz);
  else if (qbx_topDir)
    candidates.push_back(std::string(qbx_topDir) + "/web_utilities/wkz/wkz");
  for (const std::string& dir : candidates) {
    if (isDir(dir) && isFile(dir + "/" + part)) {
      g_wkzDir = dir;
      out = dir + "/" + part;
      return true;
    }
  }
  return false;
}

// Which file the runtime hands out for a name the front end asks for:
// 1. "wkz://..." only in the browser-client directory;
// 2. names below "webcomponents/" from the installation or application
//    directory, never through "/../";
// 3. the name on the path list (or alone), with the extensions;
// 4. not found but shown in the tree as an image: once more from ".";
// 5. found: a relative name without ".." is accepted; otherwise the normalised
//    file must lie under an element of the path list, or the tree must show
//    the name as an image. Without a path list nothing else is accepted, so a
//    front end cannot fetch an arbitrary absolute or "../" path.
bool secureFindImage(std::string& out, const std::string& name, const char* pathList, const char* extensions) {
  out.clear();
  if (name.empty()) return false;
  if (name.compare(0, 6, "wkz://") == 0) return findWkzFile(out, name);
  static const std::string wc = "webcomponents/";
  std::string app2 = runtime_appDir2 ? runtime_appDir2 : "";
  if (!app2.empty() && name.size() > app2.size() + wc.size() && name.compare(0, app2.size(), app2) == 0 &&
      name.compare(app2.size(), wc.size(), wc) == 0) {
    if (findWebComponent(out, name.substr(app2.size())) == 0) return !out.empty();
  } else if (name.compare(0, wc.size(), wc) == 0) {
    if (findWebComponent(out, name) == 0) return !out.empty();
  }
  std::string found;
  if (!findOnPath(found, name, pathList, extensions)) {
    if (shownAsImage(name) && findOnPath(found, name, ".", extensions)) {
      out = found;
      return true;
    }
    return false;
  }
  if (name[0] != '/' && !hasDotDot(name)) {
    out = found;
    return true;
  }
  if (pathList && *pathList) {
    std::string full = normalise(found);
    for (const std::string& elem : split(pathList, ':')) {
      if (elem.empty()) continue;
      std::string e = normalise(elem);
      if (e == "/" || (full.compare(0, e.size(), e) == 0 && full.size() > e.size() && full[e.size()] == '/')) {
        out = found;
        return true;
      }
    }
  }
  if (shownAsImage(name)) {
    out = found;
    return true;
  }
  return false;
}

// ---- web-mode file hooks

int putFileN(const char* local, const char* remote) {
  if (access(local, R_OK) != 0) return -8067;
  FileLink e;
  newLink(local, e);
  int r = fileToURL_putOrGetFile(1, e.result.c_str(), remote);
  if (unlink(e.linkPath.c_str()) != 0) msgSysError(-8121, e.linkPath.c_str());
  return r != 0 ? -8066 : 0;
}

int getFileN(const char* local, const char* remote) {
  std::string upload = g.privateDir + "tmp_getfile.upload";
  FILE* f = std::fopen(upload.c_str(), "w");
  if (!f) msgSysError(-8122, upload.c_str());
  std::fclose(f);
  std::string url = g.privatePrefix + "tmp_getfile.upload";
  if (fileToURL_putOrGetFile(0, remote, url.c_str()) != 0) {
    unlink(upload.c_str());
    return -8067;
  }
  if (rename(upload.c_str(), local) == 0) return 0;
  int r = myos_copyfile(upload.c_str(), local) == 0 ? 0 : -8066;
  unlink(upload.c_str());
  return r;
}

// ---- built-ins

int qbx_ui_secureFindImage(int argc) {
  VM_CHECK_ARGC(argc, 3);
  char* ext;
  qbx_popStrClipped(&ext);
  std::string extensions = ext;
  char* path;
  qbx_popStrClipped(&path);
  std::string pathList = path;
  char* n;
  qbx_popStrClipped(&n);
  std::string name = n;
  mystack_release(3);
  std::string out;
  bool found = secureFindImage(out, name, pathList.c_str(), extensions.c_str());
  if (found)
    qbx_pushStr(out.c_str());
  else
    qbx_pushMyStringP(mystr_createQbxNull());
  return 1;
}

int Interface_C_filenameToURI(int argc) {
  VM_CHECK_ARGC(argc, 1);
  char* n;
  qbx_popStrClipped(&n);
  std::string name = n;
  mystack_release(1);
  if (gui_connect() != 0) msgError(ui_status ? ui_status : -6302);
  std::string url = fileToURL(name);
  qbx_pushStr(url.c_str());
  return 1;
}
