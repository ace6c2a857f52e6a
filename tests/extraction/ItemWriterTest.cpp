// The item writer against a stand-in archive and Wine's real file system.
#include <gtest/gtest.h>

#include "FakeArchive.h"
#include "Scratch.h"
#include "extraction/ItemWriter.h"

namespace {

const uint64_t kTime1 = 132000000000000000ull;  // 2019
const uint64_t kTime2 = 131000000000000000ull;  // 2016
// Differs from both item times, so a test can tell the default from a time that an item brought
// along.
const uint64_t kDefaultTime = 130000000000000000ull;

// Runs extract-all of the archive through a fresh item writer whose output
// folder is <scratch>\out; the writer stays for inspection.
class Extraction {
 public:
  // The folder has to exist before items are written into it. Where several extractions share one
  // scratch folder, the later calls find it already there and their failure does not matter.
  explicit Extraction(const ScratchFolder& scratch) : out(scratch / L"out") {
    CreateDirectoryW(out.c_str(), nullptr);
    writer = new ItemWriter();
    // A new writer starts with no references; this one is held until the destructor gives it up.
    writer->AddRef();
  }
  ~Extraction() { writer->Release(); }

  HRESULT Run(FakeArchive& archive, bool testMode = false) {
    // FILETIME takes the low half first: the cast keeps the lower 32 bits and the shift yields the
    // upper ones.
    FILETIME t = {static_cast<DWORD>(kDefaultTime), static_cast<DWORD>(kDefaultTime >> 32)};
    // Setup must come before the extraction, as it gives the writer the archive to read properties
    // from, the output folder, and the name and time for items that have none.
    writer->Setup(&archive, WideString(out.c_str()), WideString(L"Default"), t, 0);
    return archive.ExtractItems(nullptr, 0xFFFFFFFF, testMode ? 1 : 0, writer);
  }
  std::wstring Text() const { return writer->ErrorText().Ptr(); }
  std::wstring operator/(const std::wstring& name) const { return out + L"\\" + name; }

  std::wstring out;
  ItemWriter* writer;
};

const DWORD kReadOnly = FILE_ATTRIBUTE_READONLY;
const DWORD kArchiveBit = FILE_ATTRIBUTE_ARCHIVE;
const DWORD kHidden = FILE_ATTRIBUTE_HIDDEN;

TEST(ItemWriter, WritesFoldersAndFilesWithDataTimesAndAttributes) {
  ScratchFolder scratch;
  Extraction x(scratch);
  FakeArchive archive;
  // Separators of both kinds; the folder item comes after its contents, as its
  // time must survive the files written into it.
  archive.items = {
      FakeItem::File(L"a/b\\c.txt", "hello, world", kTime1, kArchiveBit | kReadOnly),
      FakeItem::File(L"a\\top.bin", std::string("\0\1\2", 3), kTime2, kArchiveBit | kHidden),
      FakeItem::File(L"empty.txt", "", kTime2, FILE_ATTRIBUTE_NORMAL),
      FakeItem::Folder(L"a", kTime2, FILE_ATTRIBUTE_DIRECTORY),
      FakeItem::Folder(L"a/b", kTime1, FILE_ATTRIBUTE_DIRECTORY | kHidden),
  };
  // No folder item precedes the files, so the writer has to make "a" and "a\b" itself for the
  // first file and give them their times and attributes when their own items arrive.
  ASSERT_EQ(x.Run(archive), S_OK);
  EXPECT_EQ(x.Text(), L"");
  EXPECT_FALSE(x.writer->Corrupt());

  EXPECT_EQ(ReadWhole(x / L"a\\b\\c.txt"), "hello, world");
  EXPECT_EQ(ModifiedTimeOf(x / L"a\\b\\c.txt"), kTime1);
  EXPECT_EQ(AttributesOf(x / L"a\\b\\c.txt"), kArchiveBit | kReadOnly);
  // The explicit length is needed because the data starts with a zero byte; as a plain C string it
  // would compare as empty.
  EXPECT_EQ(ReadWhole(x / L"a\\top.bin"), std::string("\0\1\2", 3));
  EXPECT_EQ(ModifiedTimeOf(x / L"a\\top.bin"), kTime2);
  EXPECT_EQ(AttributesOf(x / L"a\\top.bin"), kArchiveBit | kHidden);
  EXPECT_EQ(ReadWhole(x / L"empty.txt"), "");
  EXPECT_EQ(ModifiedTimeOf(x / L"a"), kTime2);
  EXPECT_EQ(ModifiedTimeOf(x / L"a\\b"), kTime1);
  EXPECT_EQ(AttributesOf(x / L"a\\b"), FILE_ATTRIBUTE_DIRECTORY | kHidden);
  EXPECT_EQ(ListFolder(x.out), L"a,empty.txt");
}

TEST(ItemWriter, ItemWithoutPathTimeOrAttributesUsesTheDefaults) {
  ScratchFolder scratch;
  Extraction x(scratch);
  FakeArchive archive;
  // All properties stay VT_EMPTY here. A path that is absent takes the default name, unlike a path
  // that is present but empty, which is refused.
  FakeItem item;
  item.data = "data";
  archive.items = {item};
  ASSERT_EQ(x.Run(archive), S_OK);
  EXPECT_EQ(ReadWhole(x / L"Default"), "data");
  EXPECT_EQ(ModifiedTimeOf(x / L"Default"), kDefaultTime);
  // Attributes 0 leave the file as created (Windows reports it "normal" or "archive").
  EXPECT_EQ(AttributesOf(x / L"Default") & (kReadOnly | kHidden), 0u);
}

// The later item replaces the earlier one as a new file: its content, time,
// attributes and the spelling of its own name, whatever bits the first one had.
TEST(ItemWriter, LaterItemReplacesFileOfSamePath) {
  struct Case { const char* name; const wchar_t* first; uint32_t firstAttributes; const wchar_t* second; };
  const Case cases[] = {
      {"read-only", L"dup.txt", kReadOnly, L"dup.txt"},
      {"hidden and system", L"dup.txt", kHidden | FILE_ATTRIBUTE_SYSTEM, L"dup.txt"},
      {"read-only, name in other case", L"sub\\DUP.TXT", kReadOnly | kHidden, L"sub\\dup.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    Extraction x(scratch);
    FakeArchive archive;
    // The first content is 18 characters and the second 6, so writing over the old file without
    // cutting it off would leave a visible tail.
    archive.items = {
        FakeItem::File(c.first, "first, longer text", kTime1, c.firstAttributes),
        FakeItem::File(c.second, "second", kTime2, kArchiveBit),
    };
    ASSERT_EQ(x.Run(archive), S_OK);
    EXPECT_EQ(ReadWhole(x / c.second), "second");
    EXPECT_EQ(AttributesOf(x / c.second), kArchiveBit);
    EXPECT_EQ(ModifiedTimeOf(x / c.second), kTime2);
    std::wstring second(c.second);
    size_t slash = second.rfind(L'\\');
    // Windows finds a file whatever the case of its name, so reading it does not prove the
    // spelling; the folder listing does. For "sub\dup.txt" the slash is at 3, so the folder listed
    // is "sub" and the one name expected there is "dup.txt".
    std::wstring folder = slash == std::wstring::npos ? x.out : x / second.substr(0, slash);
    EXPECT_EQ(ListFolder(folder), slash == std::wstring::npos ? second : second.substr(slash + 1));
  }
}

// Each folder is made once per run, yet a folder that a deletion marker has
// removed is made again for the items that need it later.
TEST(ItemWriter, FolderRemovedByAMarkerIsMadeAgainWhenNeeded) {
  ScratchFolder scratch;
  Extraction x(scratch);
  FakeArchive archive;
  // The marker for "a\b" comes before the one for "a", because a folder that still has contents is
  // not removed. After both, "two.txt" needs two levels made again, so remembering either one as
  // already made would lose the file. Folder "c" is never removed and serves both of its files.
  archive.items = {
      FakeItem::Folder(L"a\\b", kTime1, FILE_ATTRIBUTE_DIRECTORY),
      FakeItem::File(L"c\\one.txt", "1", kTime1, 0),
      FakeItem::Folder(L"a\\b", kTime1, FILE_ATTRIBUTE_DIRECTORY).Deletion(),
      FakeItem::Folder(L"a", kTime1, FILE_ATTRIBUTE_DIRECTORY).Deletion(),
      FakeItem::File(L"a\\b\\two.txt", "2", kTime2, 0),
      FakeItem::File(L"c\\three.txt", "3", kTime2, 0),
  };
  ASSERT_EQ(x.Run(archive), S_OK);
  EXPECT_EQ(ReadWhole(x / L"a\\b\\two.txt"), "2");
  EXPECT_EQ(ReadWhole(x / L"c\\one.txt"), "1");
  EXPECT_EQ(ReadWhole(x / L"c\\three.txt"), "3");
}

TEST(ItemWriter, ParentComponentsAreDroppedAndNothingLandsOutside) {
  ScratchFolder scratch;
  Extraction x(scratch);
  FakeArchive archive;
  // Only the ".." itself is dropped, so "a\..\..\y.txt" lands at "a\y.txt" and not at "y.txt". A
  // trailing ".." vanishes as well, which makes "z" the file name in the third path.
  archive.items = {
      FakeItem::File(L"../x.txt", "x", kTime1, 0),
      FakeItem::File(L"a\\..\\..\\y.txt", "y", kTime1, 0),
      FakeItem::File(L"..\\../../z/..", "z", kTime1, 0),
      FakeItem::Folder(L"../../f", kTime1, FILE_ATTRIBUTE_DIRECTORY),
  };
  ASSERT_EQ(x.Run(archive), S_OK);
  EXPECT_EQ(ReadWhole(x / L"x.txt"), "x");
  EXPECT_EQ(ReadWhole(x / L"a\\y.txt"), "y");
  EXPECT_EQ(ReadWhole(x / L"z"), "z");
  EXPECT_TRUE(IsFolder(x / L"f"));
  // The scratch folder is the parent of the output folder, so a file that climbed one level would
  // appear in this listing.
  EXPECT_EQ(ListFolder(scratch.Path()), L"out");
}

// A component Windows would read as a parent reference or a device, or that
// holds a colon, refuses the item like an empty path: E_FAIL and no text.
TEST(ItemWriter, UnsafeOrEmptyPathRefusesTheItem) {
  struct Case { const wchar_t* name; const wchar_t* path; bool folder; };
  const Case cases[] = {
      {L"empty path", L"", false},
      {L"three dots", L"...\\x.txt", false},
      {L"dots and blank", L". ./x.txt", false},
      {L"parent with trailing blank", L".. /x.txt", false},
      {L"device", L"CON", false},
      {L"device with extension in a folder", L"sub/aux.txt", false},
      {L"device as a folder", L"nul", true},
      {L"drive-relative component", L"C:/x.txt", false},
      {L"drive-relative later", L"sub\\C:x.txt", false},
      {L"stream colon", L"file.txt:hidden", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    Extraction x(scratch);
    FakeArchive archive;
    archive.items = {c.folder ? FakeItem::Folder(c.path, kTime1, FILE_ATTRIBUTE_DIRECTORY)
                              : FakeItem::File(c.path, "data", kTime1, 0)};
    EXPECT_EQ(x.Run(archive), E_FAIL);
    EXPECT_EQ(x.Text(), L"");
    EXPECT_FALSE(x.writer->Corrupt());
    // The refusal comes before anything is made: for "sub/aux.txt" not even the harmless folder
    // "sub" may be left behind.
    EXPECT_EQ(ListFolder(x.out), L"");
    EXPECT_EQ(ListFolder(scratch.Path()), L"out");
  }
}

// Paths a hostile archive may carry: each one either lands below the output
// folder, at the path given, or is refused; nothing is ever written beside it.
TEST(ItemWriter, HostilePathsLandInsideOrAreRefused) {
  // Windows file systems commonly allow 255 characters in one component, so these two names lie on
  // either side of the limit.
  const std::wstring name255(255, L'n'), name256(256, L'n');
  struct Case {
    const wchar_t* name;
    std::wstring path;
    HRESULT result;
    const wchar_t* text;    // the item writer's error text
    std::wstring landsAt;   // below the output folder; empty when refused
  };
  // The error text tells two kinds of failure apart. Without text, the path itself was refused, as
  // with the colon in "\\?\C:\x.txt". With text, the path passed the component rules and creating
  // the file failed, as with the wildcard or the name of 256 characters. Leading separators and a
  // "." component add no folder level, so "\\.\PhysicalDrive0" ends up as an ordinary file of that
  // name.
  const Case cases[] = {
      {L"rooted", L"\\abs\\x.txt", S_OK, L"", L"abs\\x.txt"},
      {L"rooted with slashes", L"/etc/passwd", S_OK, L"", L"etc\\passwd"},
      {L"UNC", L"\\\\server\\share\\x.txt", S_OK, L"", L"server\\share\\x.txt"},
      {L"long-path prefix", L"\\\\?\\C:\\x.txt", E_FAIL, L"", L""},
      {L"device namespace", L"\\\\.\\PhysicalDrive0", S_OK, L"", L"PhysicalDrive0"},
      {L"parents then rooted", L"..\\..\\\\x.txt", S_OK, L"", L"x.txt"},
      {L"bidi override in the name", L"a\u202Etxt.exe", S_OK, L"", L"a\u202Etxt.exe"},
      {L"invalid character", L"a<b>.txt", E_FAIL, L"Can not open output file", L""},
      {L"wildcard", L"a*b.txt", E_FAIL, L"Can not open output file", L""},
      {L"component of 255", name255, S_OK, L"", name255},
      {L"component of 256", name256, E_FAIL, L"Can not open output file", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    Extraction x(scratch);
    FakeArchive archive;
    archive.items = {FakeItem::File(c.path.c_str(), "data", kTime1, 0)};
    EXPECT_EQ(x.Run(archive), c.result);
    EXPECT_EQ(x.Text(), c.text);
    if (!c.landsAt.empty()) EXPECT_EQ(ReadWhole(x / c.landsAt), "data");
    EXPECT_EQ(ListFolder(scratch.Path()), L"out");
  }
}

TEST(ItemWriter, DeletionMarkersRemoveWhatTheyName) {
  ScratchFolder scratch;
  Extraction x(scratch);
  CreateDirectoryW((x / L"empty").c_str(), nullptr);
  CreateDirectoryW((x / L"full").c_str(), nullptr);
  WriteWhole(x / L"full\\keep.txt", "keep");
  WriteWhole(x / L"gone.txt", "old");
  // Windows does not delete a read-only file as it stands, so the marker works only if the writer
  // deals with the attribute first.
  SetFileAttributesW((x / L"gone.txt").c_str(), kReadOnly);
  FakeArchive archive;
  archive.items = {
      FakeItem::Folder(L"empty", kTime1, FILE_ATTRIBUTE_DIRECTORY).Deletion(),
      FakeItem::Folder(L"full", kTime1, FILE_ATTRIBUTE_DIRECTORY).Deletion(),
      FakeItem::File(L"gone.txt", "", kTime1, 0).Deletion(),
      FakeItem::File(L"never\\made.txt", "", kTime1, 0).Deletion(),
  };
  // A marker that cannot take effect is no error: the run succeeds although "full" has contents
  // and "never\made.txt" does not exist.
  ASSERT_EQ(x.Run(archive), S_OK);
  EXPECT_FALSE(Exists(x / L"empty"));
  EXPECT_EQ(ReadWhole(x / L"full\\keep.txt"), "keep");
  EXPECT_FALSE(Exists(x / L"gone.txt"));
  EXPECT_FALSE(Exists(x / L"never"));  // a marker creates no folders
  EXPECT_EQ(ListFolder(x.out), L"full");
}

TEST(ItemWriter, TestModeWritesAndChangesNothing) {
  ScratchFolder scratch;
  Extraction x(scratch);
  WriteWhole(x / L"there.txt", "original");
  SetFileAttributesW((x / L"there.txt").c_str(), kHidden);
  // Read back instead of assumed, because the file system may have added bits of its own to the
  // hidden one.
  uint32_t before = AttributesOf(x / L"there.txt");
  FakeArchive archive;
  archive.items = {
      FakeItem::File(L"there.txt", "new", kTime1, kReadOnly),
      FakeItem::File(L"sub/new.txt", "new", kTime1, 0),
      FakeItem::Folder(L"folder", kTime1, FILE_ATTRIBUTE_DIRECTORY),
  };
  // With testMode set, the fake archive asks for each item in test mode instead of extract mode;
  // the rest of the sequence is the same.
  ASSERT_EQ(x.Run(archive, true), S_OK);
  EXPECT_EQ(ReadWhole(x / L"there.txt"), "original");
  EXPECT_EQ(AttributesOf(x / L"there.txt"), before);
  EXPECT_EQ(ListFolder(x.out), L"there.txt");
}

TEST(ItemWriter, PropertyOfWrongTypeFailsWithoutText) {
  struct Case { const char* name; PROPID id; VARTYPE vt; };
  const Case cases[] = {
      {"path as a number", kItemPath, VT_UI4},
      {"attributes as text", kItemAttributes, VT_BSTR},
      {"attributes as 64-bit", kItemAttributes, VT_UI8},
      {"time as a number", kItemModified, VT_UI8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    Extraction x(scratch);
    FakeItem item = FakeItem::File(L"f.txt", "data", kTime1, 0);
    // Carries just the type. For VT_UI8 the fake archive fills in no value, so what the writer
    // gets is a zero of the wrong type.
    FakeProperty wrong = FakeProperty::OfType(c.vt);
    if (c.vt == VT_BSTR) wrong.text = L"x";
    if (c.id == kItemPath) item.path = wrong;
    if (c.id == kItemAttributes) item.attributes = wrong;
    if (c.id == kItemModified) item.modified = wrong;
    FakeArchive archive;
    archive.items = {item};
    EXPECT_EQ(x.Run(archive), E_FAIL);
    EXPECT_EQ(x.Text(), L"");
    // An empty folder shows that the path, attributes and time are all checked before the output
    // file is created.
    EXPECT_EQ(ListFolder(x.out), L"");
  }
}

TEST(ItemWriter, FailingPropertyReadPassesItsCodeOn) {
  ScratchFolder scratch;
  Extraction x(scratch);
  FakeItem item = FakeItem::File(L"f.txt", "data", kTime1, 0);
  item.failingProperty = kItemModified;
  // A code other than E_FAIL, so that a general failure in the writer cannot pass for the one
  // handed on.
  item.failCode = E_OUTOFMEMORY;
  FakeArchive archive;
  archive.items = {item};
  EXPECT_EQ(x.Run(archive), E_OUTOFMEMORY);
  EXPECT_EQ(x.Text(), L"");
}

TEST(ItemWriter, ItemResultsSetTextOrCorruptFlag) {
  struct Case { const char* name; int32_t result; const wchar_t* text; bool corrupt; };
  const Case cases[] = {
      {"unsupported method", kItemUnsupportedMethod, L"Unsupported Method", false},
      {"data error", kItemDataError, L"", true},
      {"CRC error", kItemCrcError, L"", true},
      {"other error", kItemOtherError, L"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    Extraction x(scratch);
    FakeArchive archive;
    archive.items = {FakeItem::File(L"bad.bin", "partial", kTime1, kReadOnly),
                     FakeItem::File(L"after.bin", "x", kTime1, 0)};
    // The result reaches the writer through FinishItem, after the data has been written, which is
    // why a partial file exists to be checked.
    archive.items[0].result = c.result;
    EXPECT_EQ(x.Run(archive), E_FAIL);
    EXPECT_EQ(x.Text(), c.text);
    // The two reports exclude each other in these rows: an unsupported method gives a text and
    // leaves the flag unset, while the other results set the flag and give no text.
    EXPECT_EQ(x.writer->Corrupt(), c.corrupt);
    // The failed item's partial file stays (the temporary folder goes later),
    // without the item's attributes; extraction stopped there.
    EXPECT_EQ(ReadWhole(x / L"bad.bin"), "partial");
    // The item was given the read-only attribute, so its absence shows that attributes are applied
    // only once an item has ended well.
    EXPECT_EQ(AttributesOf(x / L"bad.bin") & kReadOnly, 0u);
    EXPECT_FALSE(Exists(x / L"after.bin"));
  }
}

// The three blocks share one scratch folder and therefore one output folder, so each uses a name
// of its own to stay clear of what the earlier ones left.
TEST(ItemWriter, FileInTheWayOfTheOutputGivesItsText) {
  ScratchFolder scratch;
  {
    // A folder where a file item goes cannot be deleted as a file.
    Extraction x(scratch);
    CreateDirectoryW((x / L"taken").c_str(), nullptr);
    FakeArchive archive;
    archive.items = {FakeItem::File(L"taken", "data", kTime1, 0)};
    EXPECT_EQ(x.Run(archive), E_FAIL);
    EXPECT_EQ(x.Text(), L"Can not delete output file");
    EXPECT_TRUE(IsFolder(x / L"taken"));
  }
  {
    // A file where a folder of the path should be: the folder cannot be made,
    // so the file cannot be created either.
    Extraction x(scratch);
    WriteWhole(x / L"plain", "plain");
    FakeArchive archive;
    archive.items = {FakeItem::File(L"plain/inner.txt", "data", kTime1, 0)};
    EXPECT_EQ(x.Run(archive), E_FAIL);
    // The failure to make the folder is not reported by itself; the text is that of the file which
    // then could not be opened.
    EXPECT_EQ(x.Text(), L"Can not open output file");
    EXPECT_EQ(ReadWhole(x / L"plain"), "plain");
  }
  {
    // An open handle without delete sharing keeps the old file in place.
    Extraction x(scratch);
    WriteWhole(x / L"locked.txt", "locked");
    // Sharing only reads makes Windows refuse to delete the file for as long as this handle is
    // open, so it must stay open across the run.
    HANDLE h = CreateFileW((x / L"locked.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    FakeArchive archive;
    archive.items = {FakeItem::File(L"locked.txt", "data", kTime1, 0)};
    EXPECT_EQ(x.Run(archive), E_FAIL);
    EXPECT_EQ(x.Text(), L"Can not delete output file");
    CloseHandle(h);
    EXPECT_EQ(ReadWhole(x / L"locked.txt"), "locked");
  }
}

TEST(ItemWriter, AbortRequestStopsAtNextStreamOrProgressReport) {
  ScratchFolder scratch;
  {
    Extraction x(scratch);
    // Requested before the run starts, so the run has to end before the file is created.
    x.writer->ProgressDialog().Progress().RequestAbort();
    FakeArchive archive;
    archive.items = {FakeItem::File(L"f.txt", "data", kTime1, 0)};
    EXPECT_EQ(x.Run(archive), E_ABORT);
    EXPECT_FALSE(Exists(x / L"f.txt"));
    uint64_t c = 5;
    // The request stays in force after the run: later progress and break checks also return
    // E_ABORT. Only OpenSetTotal still answers S_OK.
    EXPECT_EQ(x.writer->ReportCompleted(&c), E_ABORT);
    EXPECT_EQ(x.writer->OpenCheckBreak(), E_ABORT);
    EXPECT_EQ(x.writer->OpenSetCompleted(nullptr, nullptr), E_ABORT);
    EXPECT_EQ(x.writer->OpenSetTotal(nullptr, nullptr), S_OK);
  }
}

TEST(ItemWriter, ProgressAmountsReachTheRecord) {
  ScratchFolder scratch;
  Extraction x(scratch);
  ProgressState& p = x.writer->ProgressDialog().Progress();
  uint64_t total = 0, completed = 0;
  p.ReadAmounts(total, completed);
  // A fresh record reads as 0 of 1, not 0 of 0.
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(completed, 0u);
  // The low 32 bits of this amount are all zero, so cutting it to 32 bits anywhere on the way
  // would show as 0.
  uint64_t big = 5ull << 32;
  EXPECT_EQ(x.writer->ReportCompleted(&big), S_OK);
  // A report without an amount is accepted and leaves the count as it was, as the next read shows.
  EXPECT_EQ(x.writer->ReportCompleted(nullptr), S_OK);
  p.ReadAmounts(total, completed);
  EXPECT_EQ(completed, big);
  // A new total starts the count again.
  EXPECT_EQ(x.writer->ReportTotal(6ull << 32), S_OK);
  p.ReadAmounts(total, completed);
  EXPECT_EQ(total, 6ull << 32);
  EXPECT_EQ(completed, 0u);
}

TEST(ItemWriter, AnswersOnlyTheBasicInterface) {
  ItemWriter* writer = new ItemWriter();
  writer->AddRef();
  // Starts as a value that is no valid pointer, so the query must really store one before Release
  // is called through it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(writer->QueryInterface(IID_IUnknown, &object), S_OK);
  // A successful query adds a reference, which has to be given back for the final count to come
  // out at 0.
  static_cast<IUnknown*>(object)->Release();
  // Refused even though the writer is passed as an IExtractCallback in the runs above; that goes
  // by its C++ type, not by a query. The pointer still holds the earlier result here, so the null
  // afterwards shows that a failed query clears it.
  EXPECT_EQ(writer->QueryInterface(IID_IExtractCallback, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(writer->Release(), 0u);
}

}  // namespace
