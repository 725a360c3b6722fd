// File names, search paths, the installation directory, temporary files and
// wildcard expansion.
//
// Temporary names keep their readable shape (<dir>/<prefix><counter><pid>),
// but each is reserved by creating the file with O_EXCL before it is handed
// out, so another user cannot plant a file or a link under a predictable
// name between our test and our open.
#include "myFileName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "myAlloc.h"
#include "myLog.h"
#include "myStrUtil.h"
#include "myos.h"

extern "C" {
const char* qbx_topDir = nullptr;
}

namespace {

MyString* g_topDir = nullptr;
MyString* g_lastSearch = nullptr;
MyString* g_lastExpand = nullptr;

MyString* create(const std::string& s) { return mystr_createN(s.data(), static_cast<int>(s.size())); }
std::string str(const MyString* s) { return std::string(s->chars, static_cast<size_t>(s->len)); }

bool exists(const std::string& path) { return myos_file_exists(path.c_str()); }

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Name parts.

MyString* fn_ensureExt(MyString* name, const char* ext) {
  size_t n = std::strlen(ext);
  if (static_cast<size_t>(name->len) > n && std::memcmp(name->chars + name->len - n, ext, n) == 0) return name;
  return create(str(name) + ext);
}

MyString* fn_rootName(MyString* name) {
  std::string s = str(name);
  size_t dot = s.rfind('.');
  size_t slash = s.rfind('/');
  if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash)) return name;
  return create(s.substr(0, dot));
}

MyString* fn_alterExt(MyString* name, const char* ext) { return create(str(fn_rootName(name)) + ext); }

MyString* fn_tail(MyString* name) {
  std::string s = str(name);
  size_t slash = s.rfind('/');
  if (slash == std::string::npos || slash + 1 == s.size()) return name;
  return create(s.substr(slash + 1));
}

MyString* fn_dirName(MyString* name) {
  std::string s = str(name);
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? nullptr : create(s.substr(0, slash + 1));
}

MyString* fn_dirNameNoTrailingSep(MyString* name) {
  std::string s = str(name);
  size_t slash = s.rfind('/');
  if (slash == std::string::npos || slash == 0) return nullptr;
  return create(s.substr(0, slash));
}

// '.' and '/' never occur inside a UTF-8 sequence, so a byte scan steps over
// whole characters.
static char* extensionDot(const char* text) {
  const char* dot = std::strrchr(text, '.');
  const char* slash = std::strrchr(text, '/');
  if (!dot || (slash && dot < slash)) return nullptr;
  return const_cast<char*>(dot);
}

const char* fn_extension(const char* text) {
  const char* dot = extensionDot(text);
  return dot ? dot + 1 : "";
}

char* fn_rootname(char* text) {
  if (char* dot = extensionDot(text)) *dot = '\0';
  return text;
}

int fn_isRootDir(const char* text) { return text && std::strcmp(text, "/") == 0; }

// ---------------------------------------------------------------------------
// File tests and search.

int fn_exists(MyString* name) { return myos_file_exists(name->chars); }
int fn_isReadable(MyString* name) { return myos_file_isReadable(name->chars); }

int32_t fn_mTime(const char* path) {
  struct stat st;
  return myos_stat(path, &st) == 0 ? static_cast<int32_t>(st.st_mtime) : -1;
}

int32_t fn_size(const char* path) {
  struct stat st;
  return myos_stat(path, &st) == 0 ? static_cast<int32_t>(st.st_size) : -1;
}

// The first entry of the colon-separated path holding name, or null.
static MyString* searchPath(MyString* name, const char* path) {
  std::string p = path;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find(':', i);
    if (j == std::string::npos) j = p.size();
    if (j > i) {
      std::string candidate = p.substr(i, j - i) + "/" + str(name);
      if (exists(candidate)) {
        s_ass(&g_lastSearch, create(candidate));
        return g_lastSearch;
      }
    }
    i = j + 1;
  }
  return nullptr;
}

MyString* fn_search(MyString* name, const char* path) {
  if (!name) return nullptr;
  if (fn_exists(name)) return name;
  if (!path || myos_isAbsolutePath(name->chars)) return nullptr;
  return searchPath(name, path);
}

MyString* fn_searchE(MyString* name, const char* path, const char* ext) {
  if (!name) return nullptr;
  MyString* found = fn_search(fn_ensureExt(mystr_trimRight(name), ext), path);
  if (!found) return nullptr;
  s_ass(&g_lastSearch, found);
  return g_lastSearch;
}

MyString* fn_searchStrict(MyString* name, const char* path) {
  if (!name) return nullptr;
  if (std::strchr(name->chars, '/')) return fn_exists(name) ? name : nullptr;
  return path ? searchPath(name, path) : nullptr;
}

// ---------------------------------------------------------------------------
// Installation directory.

void _fn_setTopDir(int flag) {
  // The platform cannot name the library's own file (myos_getModuleFileName
  // answers "unknown"), so with any flag the directory comes from QBXDIR.
  (void)flag;
  const char* env = std::getenv("QBXDIR");
  if (!env || !*env) msgInternalError("myFileName", __LINE__, "QBXDIR is not set.");
  s_ass(&g_topDir, mystr_create(env));
  qbx_topDir = g_topDir->chars;
}

MyString* fn_getTopDir(void) {
  if (!g_topDir) msgInternalError("myFileName", __LINE__, "%s", "topDir != NULL");
  return g_topDir;
}

MyString* fn_localName(const char* text) { return create(str(fn_getTopDir()) + "/" + text); }

MyString* fn_expand(MyString* name) {
  char buf[4096];
  myos_fullpath(buf, name->chars, sizeof buf);
  s_ass(&g_lastExpand, mystr_create(buf));
  return g_lastExpand;
}

void _myFileName_cleanup(void) {
  s_free(&g_lastSearch);
  s_free(&g_lastExpand);
  s_free(&g_topDir);
  qbx_topDir = nullptr;
}

// ---------------------------------------------------------------------------
// Files and directories.

// The source is opened and looked at before the target is touched, and the
// target is opened without truncation: a target that is the source itself
// (one device and inode, reached through a link, a hard link or another
// spelling of the name) is left as it is and the copy succeeds, since the
// bytes are already there. Truncating first would empty the source.
int myos_copyfile(const char* from, const char* to) {
  int in = myos_open(from, O_RDONLY | O_CLOEXEC, 0);
  if (in < 0) return -1;
  int failure = 0;
  struct stat src, dst;
  if (fstat(in, &src) != 0)
    failure = errno;
  else if (S_ISDIR(src.st_mode))
    failure = EISDIR;
  int out = failure ? -1 : myos_open(to, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (!failure && out < 0) failure = errno;
  if (!failure && fstat(out, &dst) != 0) failure = errno;
  if (!failure && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
    close(out);
    close(in);
    return 0;
  }
  // Only a regular file is emptied: a device or FIFO target is written as it is.
  if (!failure && S_ISREG(dst.st_mode) && ftruncate(out, 0) != 0) failure = errno;
  const bool touched = !failure;
  char block[8192];
  while (!failure) {
    ssize_t n = read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) break;
    for (ssize_t done = 0; !failure && done < n;) {
      ssize_t put = write(out, block + done, static_cast<size_t>(n - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) failure = put < 0 ? errno : EIO;
      if (put > 0) done += put;
    }
  }
  // What a failed copy left in a regular target is no copy: the name goes
  // when it still names that file. A target reached through a symbolic link
  // is emptied instead (the link stays), and a device or a FIFO is left
  // alone: removing /dev/full because a write to it failed would lose the
  // device, not a copy.
  bool removeTarget = false;
  if (failure && touched && S_ISREG(dst.st_mode)) {
    struct stat now;
    removeTarget = lstat(to, &now) == 0 && now.st_dev == dst.st_dev && now.st_ino == dst.st_ino;
    if (!removeTarget && ftruncate(out, 0) != 0) {
      // The failure already reported says the target holds no copy.
    }
  }
  if (out >= 0 && close(out) != 0 && !failure) failure = errno;
  close(in);
  if (removeTarget) myos_remove(to);
  if (failure) {
    errno = failure;
    return -1;
  }
  return 0;
}

int myos_mkdir_p(const char* path) {
  if (myos_file_exists(path)) return 0;
  std::string p = path;
  size_t i = p.find_first_not_of('/');
  while (i != std::string::npos && (i = p.find('/', i)) != std::string::npos) {
    std::string prefix = p.substr(0, i);
    if (!myos_file_exists(prefix.c_str()) && myos_mkdir(prefix.c_str()) != 0) return -1;
    i = p.find_first_not_of('/', i);
  }
  if (!myos_file_exists(path) && myos_mkdir(path) != 0) return -1;
  return 0;
}

}  // extern "C"

// ---------------------------------------------------------------------------
// Temporary files.

namespace {

struct TmpName {
  char* path;
  TmpName* next;
};

struct TmpFile {
  char* path;
  FILE* file;
  TmpFile* next;
};

QBX_ALLOC_POOL(tmpNamePool, "TmpName");
QBX_ALLOC_POOL(tmpFilePool, "TmpFile");

TmpName* g_tmpNames = nullptr;
TmpFile* g_tmpFiles = nullptr;
int g_tmpCounter = 0;
bool g_cleanupRegistered = false;

void atExitCleanup() { _mytmpfile_cleanup(); }

// A unique name, reserved by creating the file exclusively. When *fd is
// given the open descriptor is returned through it, else it is closed.
char* uniqueTempName(const char* prefix, int* fd) {
  if (!g_cleanupRegistered) {
    std::atexit(atExitCleanup);
    g_cleanupRegistered = true;
  }
  std::string dir;
  const char* dbtemp = std::getenv("DBTEMP");
  if (dbtemp && *dbtemp) {
    dir = dbtemp;
  } else {
    char buf[4096];
    dir = myos_getTempPath(buf, sizeof buf);
  }
  if (dir.size() > 4095) dir.resize(4095);
  if (dir.empty() || dir.back() != '/') dir += '/';
  for (;;) {
    char tail[300];
    std::snprintf(tail, sizeof tail, "%s%3.3d%d", prefix ? prefix : "", g_tmpCounter++, static_cast<int>(getpid()));
    std::string path = dir + tail;
    int f = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (f < 0 && errno == EEXIST) continue;
    // Any other failure still yields the name: opening it later reports why.
    if (fd)
      *fd = f;
    else if (f >= 0)
      close(f);
    return myStrdup(path.c_str());
  }
}

void registerName(char* path) {
  TmpName* n = static_cast<TmpName*>(my_malloc_x(&tmpNamePool, sizeof(TmpName)));
  n->path = path;
  n->next = g_tmpNames;
  g_tmpNames = n;
}

}  // namespace

extern "C" {

char* fn_makeTempName(char* dst, int size) {
  char* path = uniqueTempName("qbx", nullptr);
  if (size > 0) {
    std::strncpy(dst, path, static_cast<size_t>(size - 1));
    dst[size - 1] = '\0';
  }
  myFree(path);
  return dst;
}

const char* fn_getTempFileName(const char* prefix) {
  char* path = uniqueTempName(prefix, nullptr);
  registerName(path);
  return path;
}

void fn_unlinkTempFile(const char* path) {
  for (TmpName** p = &g_tmpNames; *p; p = &(*p)->next) {
    if (std::strcmp((*p)->path, path) == 0) {
      TmpName* n = *p;
      *p = n->next;
      myos_remove(n->path);
      myFree(n->path);
      my_free_x(&tmpNamePool, n);
      return;
    }
  }
}

FILE* mytmpfile(void) {
  int fd = -1;
  char* path = uniqueTempName(nullptr, &fd);
  FILE* f = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
  if (!f) {
    if (fd >= 0) close(fd);
    registerName(path);  // the name stays registered, so it is removed at exit
    return nullptr;
  }
  TmpFile* t = static_cast<TmpFile*>(my_malloc_x(&tmpFilePool, sizeof(TmpFile)));
  t->path = path;
  t->file = f;
  t->next = g_tmpFiles;
  g_tmpFiles = t;
  return f;
}

void mytmpfclose(FILE* file) {
  for (TmpFile** p = &g_tmpFiles; *p; p = &(*p)->next) {
    if ((*p)->file == file) {
      TmpFile* t = *p;
      *p = t->next;
      std::fclose(t->file);
      myos_remove(t->path);
      myFree(t->path);
      my_free_x(&tmpFilePool, t);
      return;
    }
  }
}

void _mytmpfile_cleanup(void) {
  while (TmpName* n = g_tmpNames) {
    g_tmpNames = n->next;
    myos_remove(n->path);
    myFree(n->path);
    my_free_x(&tmpNamePool, n);
  }
  while (TmpFile* t = g_tmpFiles) {
    g_tmpFiles = t->next;
    std::fclose(t->file);
    myos_remove(t->path);
    myFree(t->path);
    my_free_x(&tmpFilePool, t);
  }
}

}  // extern "C"

// ---------------------------------------------------------------------------
// Wildcard expansion.

namespace {

void addPath(GlobResult* r, const std::string& path, int grow) {
  if (r->count >= r->capacity) {
    r->capacity += grow;
    r->paths = static_cast<char**>(myRealloc(r->paths, sizeof(char*) * static_cast<size_t>(r->capacity)));
  }
  r->paths[r->count++] = myStrdup(path.c_str());
}

bool hasWildcard(const std::string& comp) { return comp.find_first_of("*?[") != std::string::npos; }

// Expands pattern from position pos onto prefix. lastListed: the last
// component came from a directory listing (so the candidate exists).
void expand(const std::string& pattern, size_t pos, const std::string& prefix, bool lastListed,
            std::vector<std::string>& out) {
  if (pos >= pattern.size()) {
    if (!lastListed && !exists(prefix)) return;
    if (!pattern.empty() && pattern.back() == '/' && !myos_isDirectory(prefix.c_str())) return;
    out.push_back(prefix);
    return;
  }
  size_t end = pattern.find('/', pos);
  if (end == std::string::npos) end = pattern.size();
  std::string comp = pattern.substr(pos, end - pos);
  size_t next = pattern.find_first_not_of('/', end);
  if (next == std::string::npos) next = pattern.size();
  std::string slashes = pattern.substr(end, next - end);
  if (!hasWildcard(comp)) {
    expand(pattern, next, prefix + comp + slashes, false, out);
    return;
  }
  DIR* dir = myos_opendir(prefix.empty() ? "." : prefix.c_str());
  if (!dir) return;  // an unreadable directory contributes nothing
  std::vector<std::string> names;
  while (const char* name = myos_readdir(dir))
    if (name[0] != '.' && mystrmatches(comp.c_str(), name, 0)) names.push_back(name);
  myos_closedir(dir);
  for (const std::string& name : names) expand(pattern, next, prefix + name + slashes, true, out);
}

}  // namespace

extern "C" {

int myglob(const char* pattern, int flags, void* /*ignored*/, GlobResult* result) {
  if (!(flags & MYGLOB_APPEND)) myglobfree(result);
  std::string p = pattern;
  std::vector<std::string> found;
  size_t start = p.find_first_not_of('/');
  if (start == std::string::npos) start = p.size();
  expand(p, start, p.substr(0, start), false, found);
  std::sort(found.begin(), found.end(),
            [](const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
  for (const std::string& f : found) addPath(result, f, 100);
  if (found.empty() && (flags & MYGLOB_NOCHECK)) addPath(result, p, 10);
  return 0;
}

void myglobfree(GlobResult* result) {
  for (int i = 0; i < result->count; ++i) myFree(result->paths[i]);
  myFree(result->paths);
  result->paths = nullptr;
  result->count = 0;
  result->capacity = 0;
}

char** myglob_expandArgs(int* argc, char** argv, GlobResult* result) {
  myglobfree(result);
  for (int i = 0; i < *argc; ++i) myglob(argv[i], MYGLOB_NOCHECK | MYGLOB_APPEND, nullptr, result);
  *argc = result->count;
  return result->paths;
}

}  // extern "C"
