// Message parts: transfer-encoding codes, the three stores read and written,
// file parts on disk (missing file, rename, kept), containers and their
// one-container rule, Content-ID lookup, and the factory's defaults.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TransportLib.h"
#include "http/HTTPHelper.h"
#include "http/HTTPPart.h"

using namespace transport;

namespace parttest {

// Expects a closed part, since readAll opens and closes it itself. A null result becomes "<null>",
// so a failed read can be told apart from an empty body, which gives "".
std::string readAllText(HTTPPart* p) {
  std::unique_ptr<VxmBuffer<unsigned char>> all(p->readAll());
  return all ? std::string(reinterpret_cast<char*>(all->data), all->length) : std::string("<null>");
}

TEST(TransportPart, EncodingTypeFromContentTransferEncoding) {
  // Matching ignores case but takes the whole value: "BASE64" gives 3, while "8bitz" gives 0 like
  // any unknown text. The null row sets no header at all and expects the same code as "7bits".
  struct Case {
    const char* value;
    int code;
  } cases[] = {{nullptr, 1}, {"7bits", 1}, {"8bits", 2}, {"BASE64", 3}, {"binary", 4},
               {"quoted-printable", 0}, {"8bit", 2}, {"7BIT", 1}, {"8bitz", 0}};
  for (const Case& c : cases) {
    HTTPHeader h(PART_MODE);
    if (c.value) h.setHeader("Content-Transfer-Encoding", c.value, nullptr);
    EXPECT_EQ(HTTPPart::ParseEncodingType(h), c.code) << (c.value ? c.value : "none");
  }
  HTTPMemPart* p = PartFactory::CreateHTTPDomPart("UTF-8");
  EXPECT_EQ(p->getEncodingType(), 2);
  // The part refuses to change its transfer encoding, whatever the case of the header name; false
  // reports it and the old value stays.
  EXPECT_FALSE(p->setHeader("content-transfer-encoding", "base64"));
  EXPECT_STREQ(p->getHeader("Content-Transfer-Encoding"), "8bits");
  EXPECT_TRUE(p->setHeader("Content-ID", "<a>"));
  EXPECT_TRUE(p->hasXmlContentType());
  Part::Destroy(p);
}

TEST(TransportPart, MemoryPartReadsAndWrites) {
  // Build hands out a part without a holder's reference, so the test deletes it directly; parts
  // from PartFactory start with one and go through Part::Destroy.
  HTTPMemPart* p = HTTPMemPart::Build(reinterpret_cast<const unsigned char*>("abc"), 3);
  unsigned char b[8];
  EXPECT_EQ(p->read(b, 2), -1);  // closed
  ASSERT_TRUE(p->openForRead());
  EXPECT_FALSE(p->openForRead());
  EXPECT_EQ(p->read(b, 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 2), "ab");
  // Only one of the three bytes is left, so a request for two returns 1. The end is then 0,
  // distinct from the -1 of a closed part.
  EXPECT_EQ(p->read(b, 2), 1);
  EXPECT_EQ(b[0], 'c');
  EXPECT_EQ(p->read(b, 2), 0);
  p->close();
  delete p;

  HTTPMemPart* w = HTTPMemPart::Build();
  EXPECT_EQ(w->write(reinterpret_cast<const unsigned char*>("x"), 1), -1);
  ASSERT_TRUE(w->openForWrite());
  w->write(reinterpret_cast<const unsigned char*>("x"), 1);
  w->write(reinterpret_cast<const unsigned char*>("x"), 1);
  w->close();
  EXPECT_EQ(readAllText(w), "xx");
  EXPECT_EQ(readAllText(w), "xx");  // the content stays across close
  delete w;
}

struct TempDir {
  TempDir() {
    // mkdtemp writes the unique name over the X's, so the template has to be a writable array;
    // path copies it before the array goes out of scope.
    char t[] = "/tmp/qbxpartXXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { std::system(("rm -rf " + path).c_str()); }
  std::string path;
};

TEST(TransportPart, FilePartOnDisk) {
  TempDir dir;
  std::string path = dir.path + "/in.bin";
  HTTPFilePart* p = PartFactory::CreateHTTPFilePart(path.c_str(), nullptr);
  EXPECT_STREQ(p->getHeader("Content-Type"), "application/octet-stream");
  EXPECT_NE(std::strstr(p->getHeader("Content-Disposition"), "in.bin"), nullptr);
  EXPECT_STREQ(p->getFilename(false), "in.bin");
  // The failed open leaves the part closed, otherwise the openForWrite below would be refused as a
  // second open.
  EXPECT_FALSE(p->openForRead());  // missing file
  ASSERT_TRUE(p->openForWrite());  // created
  EXPECT_FALSE(p->openForWrite());
  EXPECT_EQ(p->write(reinterpret_cast<const unsigned char*>("data"), 4), 4);
  p->close();
  EXPECT_EQ(readAllText(p), "data");

  // A null name moves nothing: it succeeds, keeps the file where it is and sets kept.
  EXPECT_EQ(p->renameFile(nullptr), 0);
  EXPECT_TRUE(p->kept);
  EXPECT_EQ(p->getFilename(true), path);
  // Cleared so that the failing rename below can show that it leaves both kept and the file name
  // alone.
  p->kept = false;
  EXPECT_NE(p->renameFile((dir.path + "/no/such/dir/x").c_str()), 0);
  EXPECT_EQ(p->getFilename(true), path);
  EXPECT_FALSE(p->kept);
  std::string moved = dir.path + "/moved.bin";
  EXPECT_EQ(p->renameFile(moved.c_str()), 0);
  EXPECT_EQ(p->getFilename(true), moved);
  EXPECT_TRUE(p->kept);
  EXPECT_EQ(access(path.c_str(), F_OK), -1);
  Part::Destroy(p);
  EXPECT_EQ(access(moved.c_str(), F_OK), 0);  // a part never deletes its file itself
}

struct StreamLog {
  std::string data = "streamed";
  size_t at = 0;
  int closes = 0, releases = 0;
};

TEST(TransportPart, StreamedPartForwardsToItsCallbacks) {
  // On the heap and deleted by the test after the part, because the release callback still writes
  // to it during Part::Destroy.
  auto* log = new StreamLog;
  HTTPStreamedPart* p = PartFactory::CreateHTTPReaderPart(
      log,
      [](void* u, unsigned char* b, unsigned n) {
        auto* l = static_cast<StreamLog*>(u);
        // Copies no more than what remains, and at never passes the size, so the subtraction
        // cannot wrap. With 8 bytes of data, requests of 5 return 5, then 3, then 0 for the end.
        unsigned k = static_cast<unsigned>(std::min<size_t>(n, l->data.size() - l->at));
        std::memcpy(b, l->data.data() + l->at, k);
        l->at += k;
        return static_cast<int>(k);
      },
      [](void* u) { static_cast<StreamLog*>(u)->closes++; }, [](void* u) { static_cast<StreamLog*>(u)->releases++; });
  EXPECT_STREQ(p->getHeader("Content-Transfer-Encoding"), "binary");
  EXPECT_FALSE(p->openForWrite());
  EXPECT_EQ(readAllText(p), "streamed");
  // readAll closes the stream once; the release callback waits until the part itself is destroyed.
  EXPECT_EQ(log->closes, 1);
  Part::Destroy(p);
  EXPECT_EQ(log->releases, 1);
  delete log;

  // A failing read is no body.
  HTTPStreamedPart* bad = HTTPStreamedPart::Build(
      nullptr, [](void*, unsigned char*, unsigned) { return -1; }, nullptr, nullptr);
  EXPECT_EQ(readAllText(bad), "<null>");
  delete bad;
}

TEST(TransportPart, ReadAllStopsAtTheBodyBound) {
  // The bound is shared by the whole process, so it is put back at the end. The checks in between
  // are EXPECT, which do not return early and skip that.
  uint64_t saved = BodyLimits::maximumBodyLength;
  BodyLimits::maximumBodyLength = 1000;
  std::string big(1001, 'b');
  HTTPMemPart* p = HTTPMemPart::Build(reinterpret_cast<const unsigned char*>(big.data()), 1001);
  EXPECT_EQ(readAllText(p), "<null>");
  EXPECT_TRUE(p->openForRead());  // closed again after the failure
  p->close();
  // The bound is inclusive: 1001 bytes fail against 1000 and pass against 1001.
  BodyLimits::maximumBodyLength = 1001;
  EXPECT_EQ(readAllText(p), big);
  BodyLimits::maximumBodyLength = saved;
  delete p;
}

TEST(TransportPart, ContainersHoldReferencesAndEachPartJoinsOnlyOne) {
  auto* one = new PartContainer();
  PartContainer two;
  HTTPMemPart* a = PartFactory::CreateHTTPStringPart("a", 1);
  HTTPMemPart* b = PartFactory::CreateHTTPStringPart("b", 1);
  a->setHeader("Content-ID", "<a>");
  b->setHeader("Content-ID", "b");
  ASSERT_TRUE(one->addPart(a));
  ASSERT_TRUE(one->addPart(b));
  // One reference from the factory and one from the container.
  EXPECT_EQ(a->count, 2);
  EXPECT_FALSE(two.addPart(a));
  EXPECT_FALSE(one->addPart(a));
  EXPECT_EQ(one->count, 2u);

  // The lookup compares the stored text exactly, angle brackets included: "a" misses "<a>", and
  // "<b>" misses "b".
  EXPECT_EQ(PartContainer::RetrievePartFromContentID(one, "a"), nullptr);
  EXPECT_EQ(PartContainer::RetrievePartFromContentID(one, "<b>"), nullptr);
  Part* found = PartContainer::RetrievePartFromContentID(one, "<a>");
  EXPECT_EQ(found, a);
  // The lookup takes a reference for its caller, raising 2 to 3, so each part found has to be
  // released with Part::Destroy.
  EXPECT_EQ(a->count, 3);
  Part::Destroy(found);

  // Removal drops the container's reference, leaving the factory's, and closes the gap so that b
  // moves to index 0.
  one->removePart(a);
  EXPECT_EQ(one->count, 1u);
  EXPECT_EQ(one->get(0), b);
  EXPECT_EQ(a->count, 1);
  EXPECT_FALSE(two.addPart(a));  // released, still never attachable again
  Part::Destroy(a);

  for (int i = 0; i < 40; ++i) {
    HTTPMemPart* p = PartFactory::CreateHTTPStringPart("p", 1);
    ASSERT_TRUE(one->addPart(p));
    Part::Destroy(p);  // the container's reference keeps it
  }
  // The 40 parts added here plus b.
  EXPECT_EQ(one->count, 41u);
  EXPECT_GE(one->capacity, 41u);
  Part::Destroy(b);
  delete one;  // releases the last references (ASan checks nothing leaks)
}

TEST(TransportPart, RemoveAllPartFilesDeletesKeptOnesToo) {
  TempDir dir;
  PartContainer c;
  for (int i = 0; i < 2; ++i) {
    std::string path = dir.path + "/f" + std::to_string(i);
    HTTPFilePart* p = HTTPFilePart::Build(path.c_str());
    ASSERT_TRUE(p->openForWrite());
    p->close();
    if (i == 1) p->renameFile(nullptr);
    // The container's reference is the only one these parts get, so its destructor frees them,
    // before dir removes the folder.
    c.addPart(p);
  }
  // A part without a file, to show that the removal copes with mixed containers.
  HTTPMemPart* m = HTTPMemPart::Build();
  c.addPart(m);
  PartContainer::RemoveAllPartFilesOnDisk(&c);
  EXPECT_EQ(access((dir.path + "/f0").c_str(), F_OK), -1);
  EXPECT_EQ(access((dir.path + "/f1").c_str(), F_OK), -1);
}

TEST(TransportPart, StringPartCarriesTheLocaleCharset) {
  // Drops any instance left by an earlier test, so that the locale charset comes from the
  // initialize call below.
  TransportLib::FreeInstance();
  TransportLib::GetInstance()->initialize("UTF-8", "SSLv23", NWX_IP_ANY);
  // The length counts bytes: in UTF-8 each é takes two and the t one.
  HTTPMemPart* p = PartFactory::CreateHTTPStringPart("été", 5);
  EXPECT_STREQ(p->getHeader("Content-Type"), "text/plain; charset=UTF-8");
  EXPECT_STREQ(p->getDataCharset(), "UTF-8");
  EXPECT_EQ(readAllText(p), "été");
  Part::Destroy(p);
  TransportLib::FreeInstance();
}

}  // namespace parttest

// The file of a received part goes with the part, and with the process when
// the part outlives it; a file the program took over (renamed, or kept in
// place) stays in both cases.
TEST(TransportPart, ReceivedFilesGoWithTheirPartAndTheProcess) {
  const char* before = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer from getenv. Afterwards before serves only to
  // tell an unset variable from an empty one.
  std::string saved = before ? before : "";
  char tmp[] = "/tmp/nwxpartsXXXXXX";
  ASSERT_NE(mkdtemp(tmp), nullptr);
  setenv("TMPDIR", tmp, 1);
  auto received = [](bool keep) {
    std::string path = HTTPHelper::GetTemporaryUUIDFilename();
    HTTPFilePart* part = HTTPFilePart::Build(path.c_str());
    RefCounterTake(part);  // the holder Part::Destroy releases
    // Ties the file's life to the part. The rename with null has to come after it, as it is what
    // takes the file back out of that rule.
    part->markReceived();
    if (keep) part->renameFile(nullptr);
    return std::make_pair(part, path);
  };
  auto [gone, gonePath] = received(false);
  auto [kept, keptPath] = received(true);
  Part::Destroy(gone);
  Part::Destroy(kept);
  EXPECT_NE(access(gonePath.c_str(), F_OK), 0);
  EXPECT_EQ(access(keptPath.c_str(), F_OK), 0);
  unlink(keptPath.c_str());

  // A process that ends holding received parts leaves none of their files.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    auto [held, heldPath] = received(false);
    auto [taken, takenPath] = received(true);
    std::string both = heldPath + "\n" + takenPath + "\n";
    // _exit skips the exit handlers, and status 2 makes the parent's status check fail.
    if (write(pipeFds[1], both.data(), both.size()) != static_cast<ssize_t>(both.size())) _exit(2);
    close(pipeFds[1]);
    std::exit(0);  // held and taken are never released
  }
  // While the parent holds its own write end open, read would never report the end of the pipe and
  // the loop below would hang.
  close(pipeFds[1]);
  std::string text;
  char chunk[512];
  for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  // The files may be checked only once the child has ended, since its exit is what removes them.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  size_t cut = text.find('\n');
  ASSERT_NE(cut, std::string::npos);
  std::string heldPath = text.substr(0, cut);
  // Drops the separator and the final newline: for "/a\n/bc\n", size 7 and cut 2, it takes 3
  // characters from index 3, "/bc".
  std::string takenPath = text.substr(cut + 1, text.size() - cut - 2);
  EXPECT_NE(access(heldPath.c_str(), F_OK), 0) << heldPath;
  EXPECT_EQ(access(takenPath.c_str(), F_OK), 0) << takenPath;
  unlink(takenPath.c_str());
  // rmdir removes only empty folders, so the kept files are unlinked first.
  rmdir(HTTPHelper::GetPrivateTemporaryDirectory());
  rmdir(tmp);
  if (before)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}
