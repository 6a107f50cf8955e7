#include "platform/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/child_process_test.h"
#include "platform/fault_injection.h"
#include "platform/os_error.h"
#include "platform/temp_folder_test.h"

namespace platform {
namespace {

using testing::FileExists;
using testing::ReadWholeFile;
using testing::RunInChild;
using testing::TempFolder;
using testing::WriteWholeFile;

constexpr uint8_t kSharedReadWrite = kShareDenyNone | kAccessReadWrite;

// Closes the handle at the end of a test whatever the test asserted.
struct OpenHandle {
  Handle h = kNoHandle;
  ~OpenHandle() {
    if (h != kNoHandle) CloseFile(h);
  }
};

std::string Read(Handle h, uint32_t offset, uint32_t count, int32_t* code) {
  std::string bytes(count, '\0');
  uint32_t done = 0;
  *code = ReadAt(h, offset, bytes.data(), count, &done);
  bytes.resize(done);
  return bytes;
}

TEST(FileIo, WritesReadsSizesTruncatesAndFlushesAtGivenOffsets) {
  TempFolder folder;
  std::string path = folder.Path("t.dbf");
  WriteWholeFile(path, "0123456789");
  OpenHandle f;
  ASSERT_EQ(OpenFile(path, kSharedReadWrite, &f.h), 0);

  uint32_t done = 0;
  EXPECT_EQ(WriteAt(f.h, 4, "ab", 2, &done), 0);
  EXPECT_EQ(done, 2u);
  // Writing past the end leaves a zero-filled gap, as on Windows.
  EXPECT_EQ(WriteAt(f.h, 12, "Z", 1, &done), 0);
  int32_t code = -1;
  EXPECT_EQ(Read(f.h, 2, 4, &code), "23ab");
  EXPECT_EQ(code, 0);
  int64_t size = 0;
  EXPECT_EQ(GetFileSize(f.h, &size), 0);
  EXPECT_EQ(size, 13);
  EXPECT_EQ(SetEndOfFile(f.h, 6), 0);
  EXPECT_EQ(FlushFile(f.h), 0);
  EXPECT_EQ(CloseFile(f.h), 0);
  f.h = kNoHandle;
  EXPECT_EQ(ReadWholeFile(path), "0123ab");
}

TEST(FileIo, ReadAtOrPastTheEndMovesFewerBytesWithoutAnError) {
  TempFolder folder;
  std::string path = folder.Path("t.dbf");
  WriteWholeFile(path, "0123456789");
  OpenHandle f;
  ASSERT_EQ(OpenFile(path, kAccessRead, &f.h), 0);
  int32_t code = -1;
  EXPECT_EQ(Read(f.h, 6, 10, &code), "6789");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Read(f.h, 10, 4, &code), "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Read(f.h, 0xFFFFFFF0u, 4, &code), "");
  EXPECT_EQ(code, 0);
}

TEST(FileIo, WriteThatRunsIntoTheFileSizeLimitFailsAndSaysHowFarItGot) {
  TempFolder folder;
  std::string path = folder.Path("t.dbf");
  WriteWholeFile(path, "");
  // The first pwrite moves 100 bytes, the next one fails with EFBIG: the call
  // must not answer success for the 100.
  int64_t result = RunInChild([&]() -> int64_t {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    Handle h = kNoHandle;
    if (OpenFile(path, kSharedReadWrite, &h) != 0) return -2;
    std::string bytes(300, 'x');
    uint32_t done = 0;
    int32_t code = WriteAt(h, 0, bytes.data(), 300, &done);
    return int64_t{code} * 1000 + done;
  });
  EXPECT_EQ(result / 1000, kErrorDiskFull);
  EXPECT_EQ(result % 1000, 100);
  EXPECT_EQ(ReadWholeFile(path), std::string(100, 'x'));
}

TEST(FileIo, WriteToAFullDiskAnswers112) {
  OpenHandle f;
  ASSERT_EQ(OpenFile("/dev/full", kSharedReadWrite, &f.h), 0);
  uint32_t done = 7;
  EXPECT_EQ(WriteAt(f.h, 0, "abc", 3, &done), kErrorDiskFull);
  EXPECT_EQ(done, 0u);
}

TEST(FileIo, RefusalsCarryTheWindowsCodes) {
  TempFolder folder;
  std::string path = folder.Path("t.dbf");
  WriteWholeFile(path, "0123456789");
  Handle h = 12345;
  EXPECT_EQ(OpenFile(folder.Path("missing.dbf"), kAccessRead, &h), kErrorFileNotFound);
  EXPECT_EQ(h, kNoHandle);
  EXPECT_EQ(OpenFile(folder.Path("nofolder/t.dbf"), kAccessRead, &h), kErrorPathNotFound);
  EXPECT_EQ(OpenFile(folder.path(), kAccessRead, &h), kErrorAccessDenied);
  ASSERT_EQ(mkfifo(folder.Path("pipe").c_str(), 0644), 0);
  EXPECT_EQ(OpenFile(folder.Path("pipe"), kAccessRead, &h), kErrorAccessDenied);  // no hang
  EXPECT_EQ(CreateFile(folder.Path("pipe"), &h), kErrorAccessDenied);
  EXPECT_EQ(CreateFile(folder.Path("nofolder/t.dbf"), &h), kErrorPathNotFound);
  EXPECT_EQ(CreateFile(folder.path(), &h), kErrorAccessDenied);
  EXPECT_EQ(OpenFile(path, 0x03, &h), kErrorInvalidParameter);
  EXPECT_EQ(OpenFile(path, 0x50, &h), kErrorInvalidParameter);

  // The access asked for is kept even where the descriptor could do more.
  OpenHandle reader, writer;
  ASSERT_EQ(OpenFile(path, kShareDenyNone | kAccessRead, &reader.h), 0);
  ASSERT_EQ(OpenFile(path, kShareDenyNone | kAccessWrite, &writer.h), 0);
  uint32_t done = 0;
  char byte;
  EXPECT_EQ(WriteAt(reader.h, 0, "x", 1, &done), kErrorAccessDenied);
  EXPECT_EQ(SetEndOfFile(reader.h, 0), kErrorAccessDenied);
  EXPECT_EQ(ReadAt(writer.h, 0, &byte, 1, &done), kErrorAccessDenied);
  EXPECT_EQ(ReadWholeFile(path), "0123456789");

  // Calls on a handle that is not open.
  int64_t size = 0;
  EXPECT_EQ(ReadAt(777, 0, &byte, 1, &done), kErrorInvalidHandle);
  EXPECT_EQ(WriteAt(777, 0, "x", 1, &done), kErrorInvalidHandle);
  EXPECT_EQ(GetFileSize(777, &size), kErrorInvalidHandle);
  EXPECT_EQ(SetEndOfFile(777, 0), kErrorInvalidHandle);
  EXPECT_EQ(FlushFile(777), kErrorInvalidHandle);
  EXPECT_EQ(LockRange(777, 0, 1), kErrorInvalidHandle);
  EXPECT_EQ(CloseFile(777), kErrorInvalidHandle);
  EXPECT_EQ(CloseFile(kNoHandle), kErrorInvalidHandle);
}

TEST(ReadRegularFile, ReadsAFileWholeAndRefusesEveryOtherKindWithoutReadingIt) {
  TempFolder folder;
  const std::string bytes = std::string(200000, 'x') + "end";
  WriteWholeFile(folder.Path("data.csv"), bytes);
  WriteWholeFile(folder.Path("empty.csv"), "");
  ASSERT_EQ(mkfifo(folder.Path("pipe").c_str(), 0644), 0);
  struct Case {
    std::string path;
    uint64_t maxBytes;
    int32_t code;
    FileKind kind;
    std::string read;
  };
  const Case cases[] = {
      {folder.Path("data.csv"), bytes.size(), 0, FileKind::kRegular, bytes},
      {folder.Path("empty.csv"), 10, 0, FileKind::kRegular, ""},
      {folder.Path("data.csv"), bytes.size() - 1, kErrorFileTooLarge, FileKind::kRegular, ""},
      {folder.Path("missing.csv"), 10, kErrorFileNotFound, FileKind::kRegular, ""},
      {folder.Path("no/data.csv"), 10, kErrorPathNotFound, FileKind::kRegular, ""},
      {folder.path(), 10, kErrorAccessDenied, FileKind::kFolder, ""},
      {folder.Path("pipe"), 10, kErrorAccessDenied, FileKind::kOther, ""},  // no hang
      {"/dev/zero", 10, kErrorAccessDenied, FileKind::kOther, ""},          // not read to the limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string out = "before";
    FileKind kind = FileKind::kFolder;
    EXPECT_EQ(ReadRegularFile(c.path, c.maxBytes, &out, &kind), c.code);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(out, c.read);
  }
  // A read that fails part way gives no bytes.
  std::string out;
  FileKind kind;
  InjectFault(FaultOp::kRead, 2, 31);
  EXPECT_EQ(ReadRegularFile(folder.Path("data.csv"), bytes.size(), &out, &kind), 31);
  ClearFaults();
  EXPECT_EQ(out, "");
}

TEST(FileIo, PermissionProblemsAnswer5ForAnOrdinaryUser) {
  TempFolder folder;
  chmod(folder.path().c_str(), 0755);
  std::string path = folder.Path("locked.dbf");
  WriteWholeFile(path, "keep");
  chmod(path.c_str(), 0444);
  int64_t result = RunInChild([&]() -> int64_t {
    if (setgid(65534) != 0 || setuid(65534) != 0) return -2;
    Handle h = kNoHandle;
    int32_t open = OpenFile(path, kSharedReadWrite, &h);
    int32_t create = CreateFile(path, &h);
    int32_t createInFolder = CreateFile(folder.Path("new.dbf"), &h);
    return open * 10000 + create * 100 + createInFolder;
  });
  EXPECT_EQ(result, 5 * 10000 + 5 * 100 + 5);
  EXPECT_EQ(ReadWholeFile(path), "keep");
}

TEST(FileIo, AttributesTellMissingWritableAndReadOnlyFiles) {
  TempFolder folder;
  std::string path = folder.Path("t.dbf");
  WriteWholeFile(path, "x");
  FileAttributes a;
  EXPECT_EQ(GetAttributes(path, &a), 0);
  EXPECT_TRUE(a.exists);
  EXPECT_FALSE(a.readOnly);
  chmod(path.c_str(), 0444);  // marked read-only even for root
  EXPECT_EQ(GetAttributes(path, &a), 0);
  EXPECT_TRUE(a.readOnly);
  EXPECT_EQ(GetAttributes(folder.Path("missing"), &a), kErrorFileNotFound);
  EXPECT_FALSE(a.exists);
  EXPECT_EQ(GetAttributes(folder.Path("no/missing"), &a), kErrorPathNotFound);
  EXPECT_EQ(GetAttributes(folder.Path("T.DBF"), &a), 0);  // found by the lookup
  EXPECT_TRUE(a.exists);
}

TEST(FileIo, CreateEmptiesOrMakesTheFileAndOpensItReadWrite) {
  TempFolder folder;
  std::string path = folder.Path("t.dbf");
  WriteWholeFile(path, "old contents");
  OpenHandle f;
  ASSERT_EQ(CreateFile(path, &f.h), 0);
  int64_t size = -1;
  EXPECT_EQ(GetFileSize(f.h, &size), 0);
  EXPECT_EQ(size, 0);
  uint32_t done = 0;
  EXPECT_EQ(WriteAt(f.h, 0, "new", 3, &done), 0);
  int32_t code = -1;
  EXPECT_EQ(Read(f.h, 0, 3, &code), "new");

  OpenHandle g;
  ASSERT_EQ(CreateFile(folder.Path("Fresh.DBF"), &g.h), 0);
  EXPECT_TRUE(FileExists(folder.Path("Fresh.DBF")));  // the caller's spelling
}

TEST(FileIo, HandlesAreNeverZeroAndNotInherited) {
  TempFolder folder;
  std::string path = folder.Path("t.dbf");
  WriteWholeFile(path, "x");
  int64_t result = RunInChild([&]() -> int64_t {
    close(0);  // the next descriptor the system hands out is 0
    Handle h = kNoHandle;
    if (OpenFile(path, kSharedReadWrite, &h) != 0) return -2;
    bool zeroFree = fcntl(0, F_GETFD) < 0;
    bool cloexec = (fcntl(h, F_GETFD) & FD_CLOEXEC) != 0;
    return (h > 0 ? 100 : 0) + (zeroFree ? 10 : 0) + (cloexec ? 1 : 0);
  });
  EXPECT_EQ(result, 111);
  OpenHandle f;
  ASSERT_EQ(CreateFile(path, &f.h), 0);
  EXPECT_NE(fcntl(f.h, F_GETFD) & FD_CLOEXEC, 0);
}

TEST(FileIo, OpenAndCreateFindTheFileWhateverTheCaseOfItsName) {
  TempFolder folder;
  mkdir(folder.Path("data").c_str(), 0755);
  std::string path = folder.Path("data/catalog.dbf");
  WriteWholeFile(path, "rows");
  OpenHandle f;
  ASSERT_EQ(OpenFile(folder.Path("Data/CATALOG.DBF"), kAccessRead, &f.h), 0);
  int32_t code = -1;
  EXPECT_EQ(Read(f.h, 0, 4, &code), "rows");
  ASSERT_EQ(CloseFile(f.h), 0);
  f.h = kNoHandle;
  // Create empties the file that is there rather than making a second one.
  ASSERT_EQ(CreateFile(folder.Path("DATA/Catalog.Dbf"), &f.h), 0);
  EXPECT_EQ(ReadWholeFile(path), "");
  EXPECT_FALSE(FileExists(folder.Path("DATA")));
}

TEST(FindOnDisk, MatchesEachMissingComponentWithoutRegardToAsciiCase) {
  TempFolder folder;
  const std::string& root = folder.path();
  mkdir(folder.Path("data").c_str(), 0755);
  WriteWholeFile(folder.Path("data/catalog.dbf"), "");
  WriteWholeFile(folder.Path("data/Orders.DBT"), "");
  WriteWholeFile(folder.Path("data/orders.dbt"), "");
  WriteWholeFile(folder.Path("data/\xC4pfel.dbf"), "");  // 0xC4: A-umlaut in Windows-1252

  struct Case {
    std::string asked;
    std::string found;
  } cases[] = {
      {root + "/data/catalog.dbf", root + "/data/catalog.dbf"},
      {root + "/data/CATALOG.DBF", root + "/data/catalog.dbf"},
      {root + "/Data/CATALOG.DBF", root + "/data/catalog.dbf"},
      {root + "//DATA/./catalog.DBF", root + "/data/./catalog.dbf"},
      // An exact name wins over a case-insensitive one; among several
      // case-insensitive matches the first in byte order.
      {root + "/data/orders.dbt", root + "/data/orders.dbt"},
      {root + "/data/ORDERS.dbt", root + "/data/Orders.DBT"},
      // A new file keeps its spelling; found folders take theirs from disk.
      {root + "/DATA/NEW.DBF", root + "/data/NEW.DBF"},
      {root + "/Missing/Sub/X.DBF", root + "/Missing/Sub/X.DBF"},
      // Only ASCII letters fold: 0xE4 (a-umlaut) does not find 0xC4.
      {root + "/data/\xE4PFEL.DBF", root + "/data/\xE4PFEL.DBF"},
      {root + "/data/\xC4PFEL.DBF", root + "/data/\xC4pfel.dbf"},
      {root + "/DATA/", root + "/data/"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindOnDisk(c.asked), c.found) << c.asked;
}

TEST(FindOnDisk, ResolvesRelativeNamesInTheCurrentFolder) {
  TempFolder folder;
  mkdir(folder.Path("data").c_str(), 0755);
  WriteWholeFile(folder.Path("data/catalog.dbf"), "");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  std::string found = FindOnDisk("DATA/Catalog.dbf");
  std::string top = FindOnDisk("Data");
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(found, "data/catalog.dbf");
  EXPECT_EQ(top, "data");
}

TEST(GetCurrentFolder, AnswersTheFolderAndCode2OnceItIsRemoved) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  std::string inside, removed;
  int32_t insideCode = -1, removedCode = -1;
  {
    TempFolder folder;
    const std::string gone = folder.Path("gone");
    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    insideCode = GetCurrentFolder(&inside);
    rmdir(gone.c_str());
    removedCode = GetCurrentFolder(&removed);
    ASSERT_EQ(chdir(previous), 0);
    char* real = realpath(folder.path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(inside, std::string(real) + "/gone");
    free(real);
  }
  EXPECT_EQ(insideCode, 0);
  EXPECT_EQ(removedCode, 2);
  EXPECT_EQ(removed, "");
}

}  // namespace
}  // namespace platform
