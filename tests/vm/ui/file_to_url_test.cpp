// File-to-URL mapping on real files in a temporary directory: schemes and
// drive letters, missing files found at a later refresh, served URLs, the
// image-to-font maps and their errors, web mode's links, URL encoding.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "RemoteUi.h"
#include "fileToURL.h"
#include "myFileName.h"
#include "uitest.h"

namespace {

using uitest::UiTree;

// mkdtemp rewrites tmpl in place and returns a pointer to it; the std::string copies the name
// before the array goes out of scope.
std::string makeTempDir() {
  char tmpl[] = "/tmp/f2uXXXXXX";
  return mkdtemp(tmpl);
}

void writeFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

class FileToUrl : public UiTree {
 protected:
  void SetUp() override {
    UiTree::SetUp();
    dir = makeTempDir();
    writeFile(dir + "/logo.png", "PNG");
    setenv("QBXIMAGEPATH", dir.c_str(), 1);
  }
  void TearDown() override {
    // Also runs after a test that has called fileToURL_exit itself, or whose fileToURL_init ran
    // just in the child process of an EXPECT_EXIT, so it must bear both. It comes first, while the
    // directory still exists.
    fileToURL_exit();
    unsetenv("QBXIMAGEPATH");
    std::system(("rm -rf " + dir).c_str());
    UiTree::TearDown();
  }
  std::string dir;
};

TEST_F(FileToUrl, UninitialisedAndSchemesGiveTheNameDriveLettersAreFiles) {
  EXPECT_EQ(fileToURL("logo"), "logo");  // not initialised yet
  // The flags select what a found file becomes: 1, 0, 0 gives web mode's links, 0, 1, 0 the full
  // local path and 0, 0, 1 a served URL. With none set the name itself comes back.
  fileToURL_init(0, 1, 0);
  // Names with an accepted scheme come back unchanged. Http begins with a capital letter and c: is
  // a single one, so both are looked up as files and, not being found, give an empty result.
  struct Case {
    const char* name;
    std::string expected;
  } cases[] = {
      {"wkz://x/y.js", "wkz://x/y.js"},
      {"font:Awesome:12", "font:Awesome:12"},
      {"http://host/a.png", "http://host/a.png"},
      {"svn+ssh://h/p", "svn+ssh://h/p"},
      {"c:logo", ""},  // one letter before the colon: a file name, not found
      {"Http://x", ""},
      {"logo", dir + "/logo.png"},  // found with an extension, full path
      {"logo.png", dir + "/logo.png"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fileToURL(c.name), c.expected) << c.name;
}

TEST_F(FileToUrl, MissingFileIsEmptyThenFoundAtTheNextRefresh) {
  fileToURL_init(0, 1, 0);
  EXPECT_EQ(fileToURL("later"), "");
  writeFile(dir + "/later.gif", "GIF");
  EXPECT_EQ(fileToURL("later"), "");  // same refresh: the cached answer
  // An answer, a miss included, holds for one value of ui_refreshId; raising it makes the next
  // call look at the disk again.
  ui_refreshId++;
  EXPECT_EQ(fileToURL("later"), dir + "/later.gif");
}

// Refresh lines carry image names as the front end can load them; other values
// that merely look like image names stay as they are.
TEST_F(FileToUrl, RefreshLinesMapImageValues) {
  fileToURL_init(0, 1, 0);
  // The same string is put in four places. For image and text the attribute's name decides whether
  // it is mapped; for the two values it is the view below the field, Image or Edit.
  DomNode* w = child(root, N_Window);
  mydom_setAttrS(w, A_image, "logo");
  mydom_setAttrS(w, A_text, "logo");
  DomNode* grid = child(child(w, N_Form), N_Grid);
  DomNode* imageField = child(grid, N_FormField);
  mydom_setAttrS(imageField, A_value, "logo");
  child(imageField, N_Image);
  DomNode* textField = child(grid, N_FormField);
  mydom_setAttrS(textField, A_value, "logo");
  child(textField, N_Edit);
  RemoteLine line;
  remoteUi_beginLine(line, 0, false);
  remoteUi_addNode(line, w);
  const std::string full = "\"" + dir + "/logo.png\"";
  EXPECT_NE(line.text.find("{image " + full + "}"), std::string::npos) << line.text;
  EXPECT_NE(line.text.find("{text \"logo\"}"), std::string::npos) << line.text;
  // The image field was created first, so its value comes first in the line. The compared length
  // is 7 characters up to the path's opening quote, the quoted path, and 1 for the closing brace.
  size_t first = line.text.find("{value ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(line.text.compare(first, 8 + full.size(), "{value " + full + "}"), 0) << line.text;
  EXPECT_NE(line.text.find("{value \"logo\"}", first + 1), std::string::npos) << line.text;
}

TEST_F(FileToUrl, ServedUrlsAreEncodedAndMapBack) {
  fileToURL_init(0, 0, 1);
  writeFile(dir + "/two words.png", "12345");
  std::string url = fileToURL("two words");
  struct stat st;
  ASSERT_EQ(stat((dir + "/two words.png").c_str(), &st), 0);
  std::string enc = dir + "/two%20words.png";
  // The 5 is the file's size in bytes and t its modification time, so a changed file gets a
  // different URL.
  EXPECT_EQ(url, "__VM__/" + enc + "?s=5&t=" + std::to_string(st.st_mtime));
  std::string local;
  ASSERT_TRUE(fileToURL_u2f(enc, local));
  EXPECT_EQ(local, dir + "/two words.png");
  EXPECT_FALSE(fileToURL_u2f(dir + "/logo.png", local));  // never asked for: not served
  // The file changes: the next refresh gives a new URL.
  writeFile(dir + "/two words.png", "1234567");
  // The time is moved ten seconds ahead because the rewrite may fall in the same second as the
  // first write and leave t as it was. UTIME_OMIT keeps the access time.
  struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtime + 10, 0}};
  utimensat(AT_FDCWD, (dir + "/two words.png").c_str(), times, 0);
  ui_refreshId++;
  EXPECT_EQ(fileToURL("two words"), "__VM__/" + enc + "?s=7&t=" + std::to_string(st.st_mtime + 10));
}

TEST_F(FileToUrl, UrlEncodingOfBlankAndNonAsciiAndOverlongPaths) {
  std::string out;
  ASSERT_TRUE(urlEncodePath("img/my pic\xC3\xA9.png", out));
  EXPECT_EQ(out, "img/my%20pic%C3%A9.png");
  ASSERT_TRUE(urlEncodePath("a-b_c~d/e.f", out));
  EXPECT_EQ(out, "a-b_c~d/e.f");
  EXPECT_FALSE(urlEncodePath(std::string(1400, ' '), out));  // 4200 bytes encoded
}

TEST_F(FileToUrl, ImageToFontMapGivesGlyphAndAnnouncesTheFontOnce) {
  std::string map = dir + "/fonts.txt";
  // Two glyphs share icons.ttf, yet one font node must appear; plain=text names no font file and
  // adds none. The comment, the empty line and the blanks after 62 must not show in the results.
  writeFile(map, "# comment\n\nsmile=icons.ttf:61\nsmile=other\nstar=icons.ttf:62   \nplain=text\n");
  writeFile(dir + "/icons.ttf", "TTF");
  setenv("QBXIMAGEPATH", (map + ":" + dir).c_str(), 1);
  fileToURL_init(0, 0, 0);
  EXPECT_EQ(fileToURL("smile"), "font:icons.ttf:61");  // the first definition wins
  EXPECT_EQ(fileToURL("star"), "font:icons.ttf:62");
  EXPECT_EQ(fileToURL("plain"), "font:text");
  EXPECT_EQ(fileToURL("logo"), "logo");  // found, no mode asks for more
  DomNode* fonts = findNodeByType(root, N_ImageFonts);
  ASSERT_NE(fonts, nullptr);
  ASSERT_EQ(mydom_getChildCount(fonts), 1);
  DomNode* font = fonts->firstChild;
  EXPECT_STREQ(mydom_getAttrSS(font, "name"), "icons.ttf");
  EXPECT_EQ(std::string(mydom_getAttrSS(font, "href")), dir + "/icons.ttf");
}

TEST_F(FileToUrl, MapFileErrorsStopTheProgram) {
  std::string map = dir + "/bad.txt";
  writeFile(map, "ok=a\nno equals sign\n");
  setenv("QBXIMAGEPATH", map.c_str(), 1);
  EXPECT_EXIT(fileToURL_init(0, 0, 0), testing::ExitedWithCode(1), "ERROR\\(-8127\\):.*bad.txt.*line 2");
  writeFile(map, "x=missing.ttf:1\n");
  EXPECT_EXIT(fileToURL_init(0, 0, 0), testing::ExitedWithCode(1), "ERROR\\(-8126\\):.*missing.ttf");
}

TEST_F(FileToUrl, WebModeLinksPrivateFilesAndRemovesThemAtExit) {
  std::string pub = dir + "/pub", priv = dir + "/priv", other = makeTempDir();
  mkdir(pub.c_str(), 0755);
  mkdir((pub + "/img").c_str(), 0755);
  mkdir(priv.c_str(), 0755);
  writeFile(pub + "/img/pub.png", "P");
  writeFile(other + "/secret.png", "S");
  setenv("QBXIMAGEPATH", other.c_str(), 1);
  // The public image path is relative to the public directory, and pub.png keeps its place there
  // in the URL. secret.png lies outside it and is reached through a link in a subdirectory of priv
  // named after the process number, which keeps the links of several programs apart.
  const char* vars[][2] = {{"QBX_PUBLIC_IMAGEPATH", "img"},
                           {"QBX_PRIVATE_URL_PREFIX", "http://h/priv"},
                           {"QBX_PUBLIC_URL_PREFIX", "http://h/pub"},
                           {"QBX_PRIVATE_DIR", priv.c_str()},
                           {"QBX_PUBLIC_DIR", pub.c_str()}};
  for (auto& v : vars) setenv(v[0], v[1], 1);
  fileToURL_init(1, 0, 0);
  std::string pid = std::to_string(getpid());
  EXPECT_EQ(fileToURL("pub").rfind("http://h/pub/img/pub.png?t=", 0), 0u) << fileToURL("pub");
  EXPECT_EQ(fileToURL("secret").rfind("http://h/priv/" + pid + "/secret.png?t=", 0), 0u) << fileToURL("secret");
  // readlink adds no terminating zero; the zeroed array, filled to one byte less than its size at
  // most, supplies it.
  char target[4096] = {};
  ASSERT_GT(readlink((priv + "/" + pid + "/secret.png").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), other + "/secret.png");
  EXPECT_EQ(fileToURL("absent"), "");
  // Called here and not left to TearDown, so that the removal can be checked.
  fileToURL_exit();
  struct stat st;
  EXPECT_NE(lstat((priv + "/" + pid).c_str(), &st), 0);  // links and directory gone
  for (auto& v : vars) unsetenv(v[0]);
  std::system(("rm -rf " + other).c_str());
}

TEST_F(FileToUrl, WebModeWithoutItsSettingsIsAConfigurationError) {
  unsetenv("QBX_PUBLIC_IMAGEPATH");
  EXPECT_EXIT(fileToURL_init(1, 0, 0), testing::ExitedWithCode(1),
              "configuration error: environment variable QBX_PUBLIC_IMAGEPATH not set");
}

}  // namespace

// With pages served by the runtime, a web component's type brings the URL of
// its page along: the installation's webcomponents/<type>/<type>.html when it
// exists, else <type>.html; without served pages nothing is added.
TEST_F(FileToUrl, WebComponentTypeSetsItsPageUrlWhenPagesAreServed) {
  fileToURL_init(0, 0, 1);
  std::string top = makeTempDir();
  std::system(("mkdir -p " + top + "/webcomponents/chart").c_str());
  writeFile(top + "/webcomponents/chart/chart.html", "<html/>");
  // gauge has no page in the installation, so the one in the image path is taken.
  writeFile(dir + "/gauge.html", "<html/>");
  const char* savedTop = qbx_topDir;
  // qbx_topDir points into top from here on, so top must not be changed or destroyed before the
  // old pointer is put back.
  qbx_topDir = top.c_str();
  struct Case {
    bool served;
    const char* type;
    std::string page;  // expected page path, "" for no componentFile attribute
  } cases[] = {
      {true, "chart", top + "/webcomponents/chart/chart.html"},
      {true, "gauge", dir + "/gauge.html"},
      {false, "chart", ""},
  };
  for (const Case& c : cases) {
    remoteUi_webComponents = c.served;
    DomNode* wc = child(child(child(child(child(root, N_Window), N_Form), N_Grid), N_FormField), N_WebComponent);
    mydom_setAttrS(wc, A_componentType, c.type);
    RemoteLine line;
    remoteUi_beginLine(line, 0, false);
    remoteUi_addNode(line, wc);
    size_t at = line.text.find("{componentFile \"");
    if (c.page.empty()) {
      EXPECT_EQ(at, std::string::npos) << line.text;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << c.type << ": " << line.text;
    // 16 is the length of the search text up to and including the opening quote, and 7 that of the
    // __VM__/ prefix. The comparison ends with the path, so whatever follows it in the URL is left
    // out.
    EXPECT_EQ(line.text.compare(at + 16, 7 + c.page.size(), "__VM__/" + c.page), 0) << line.text;
    EXPECT_NE(line.text.find("{componentType \"" + std::string(c.type) + "\"}"), std::string::npos);
  }
  remoteUi_webComponents = false;
  qbx_topDir = savedTop;
  std::system(("rm -rf " + top).c_str());
}
