// The file service at request level: directories, listings, whole files, cancellation, refusals
// and the handles that must be closed on every path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>

#include "FakeController.h"
#include "FileBytes.h"
#include "protocol/ErrorCodes.h"
#include "protocol/SynPlcCom.h"

namespace corvane::test {
namespace {

// One recorded file request reduced to sub, mode and path, so a whole request sequence can be
// compared with one EXPECT_EQ; the defaulted == and the stream operator let gtest print both sides
// when the sequences differ.
struct Step {
  int sub;
  int mode;
  std::string path;
  friend bool operator==(const Step&, const Step&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Step& s) {
    return os << "{" << s.sub << "," << s.mode << "," << s.path << "}";
  }
};

// Keeps the recorded order and sets the mode to 0 for every request whose sub is not 2, so
// expected lists write only the mode of opens and never depend on whatever the other requests
// carry there.
std::vector<Step> Steps(const FakeController& plc) {
  std::vector<Step> steps;
  for (const FileRequest& f : plc.FileRequests()) steps.push_back({f.sub, f.sub == 2 ? f.mode : 0, f.path});
  return steps;
}

// Counts recorded file requests of one sub; the bool comparison adds 0 or 1, so Count(plc, 3)
// against Count(plc, 2) checks that closes match opens.
int Count(const FakeController& plc, int sub) {
  int n = 0;
  for (const FileRequest& f : plc.FileRequests()) n += f.sub == sub;
  return n;
}

// A directory entry; when a listing is given, it is served as the directory's text, one full path
// per line ending in a newline.
CardEntry Directory(std::optional<std::string> listing = std::nullopt) {
  CardEntry e;
  e.directory = true;
  e.listing = std::move(listing);
  return e;
}

// A plain file entry holding the given bytes, with every other field at its default.
CardEntry File(Bytes content) {
  CardEntry e;
  e.content = std::move(content);
  return e;
}

// Interceptor helper: a service 40 request whose first data byte equals sub gets the canned
// answer, and any other request gets nullopt, which leaves it to the fake's own handling; the
// empty check keeps data[0] in range.
std::optional<Answer> OnFile(const Request& r, int sub, Answer answer) {
  if (r.service == 40 && !r.data.empty() && r.data[0] == sub) return answer;
  return std::nullopt;
}

// Only the leading directories of the path are ensured. //LOG/ exists, so a single mode 4 query
// settles it; //LOG/2022/ is missing, so after its query it is opened with mode 1, then mode 6,
// then closed. The final name A.TXT is never created.
TEST(PlcDirectoryTest, MakePlcPathEnsuresEachLeadingDirectoryOnly) {
  FakeController plc;
  plc.AddEntry("//LOG/", Directory());
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  ASSERT_TRUE(com->MakePlcPath("//LOG/2022/A.TXT"));
  // Expected order: query of //LOG/, query of //LOG/2022/, then the two opens and one close that
  // make it.
  const std::vector<Step> expected = {
      {2, 4, "//LOG/"}, {2, 4, "//LOG/2022/"}, {2, 1, "//LOG/2022/"}, {2, 6, "//LOG/2022/"}, {3, 0, ""}};
  EXPECT_EQ(Steps(plc), expected);
  EXPECT_TRUE(plc.Entry("//LOG/2022/"));
  EXPECT_FALSE(plc.Entry("//LOG/2022/A.TXT"));
  // The last request is the close of the new directory, which carries attributes 0x10 and a
  // default stamp rather than a real time.
  const FileRequest close = plc.FileRequests().back();
  EXPECT_EQ(close.attributes, 0x10u);
  EXPECT_EQ(close.modified, PlcTimeStamp{});
}

// An existing entry that is a file fails the ensure with PlcDirectoryFailed after its query alone;
// no create is tried on top of it.
TEST(PlcDirectoryTest, EnsureOnAPlainFileFails) {
  FakeController plc;
  plc.AddEntry("//LOG/", File({1, 2}));
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  EXPECT_FALSE(com->EnsurePlcDirectory("//LOG/"));
  EXPECT_EQ(com->LastError, err::PlcDirectoryFailed);
  EXPECT_EQ(Steps(plc), (std::vector<Step>{{2, 4, "//LOG/"}}));
}

// When the controller refuses the open outright, LastError keeps AccessRefused instead of being
// replaced by the generic PlcDirectoryFailed.
TEST(PlcDirectoryTest, AccessRefusalKeepsItsCode) {
  FakeController plc;
  plc.Intercept([](const Request& r) { return OnFile(r, 2, Answer{Answer::AccessRefused, {}}); });
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  EXPECT_FALSE(com->EnsurePlcDirectory("//LOG/"));
  EXPECT_EQ(com->LastError, err::AccessRefused);
}

// The root listing names one directory and two files, with a blank line between them. //LOG/ is
// recursed into and contributes //LOG/X.TXT, directory lines themselves are not output, and
// //B.TXT after the blank line is dropped.
TEST(PlcListingTest, RecursesIntoDirectoriesAndStopsAtAnEmptyLine) {
  FakeController plc;
  plc.AddEntry("//", Directory("//LOG/\n//A.TXT\n\n//B.TXT\n"));
  plc.AddEntry("//LOG/", Directory());
  plc.AddEntry("//LOG/X.TXT", File({1}));
  plc.AddEntry("//A.TXT", File({2}));
  plc.AddEntry("//B.TXT", File({3}));
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  // The pre-filled text shows that the result replaces the string's old content instead of
  // appending to it.
  std::string list = "stale";
  ASSERT_TRUE(com->ListPlcDirectory("//", list));
  EXPECT_EQ(list, "//LOG/X.TXT\n//A.TXT\n");
  EXPECT_EQ(plc.OpenHandles(), 0u);
  // Every open made during the recursion is matched by a close.
  EXPECT_EQ(Count(plc, 2), Count(plc, 3));
}

// Each faulty listing must fail with its own code, carry the given fragment in LastErrorText, and
// leave no handle open on the controller.
TEST(PlcListingTest, FaultyListingsFailCleanlyWithEveryHandleClosed) {
  struct Case {
    const char* what;
    std::function<void(FakeController&)> setup;
    uint32_t code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"a directory listed inside itself",
       [](FakeController& p) {
         // //A/ names itself, so following it would revisit a directory that is still being
         // listed.
         p.AddEntry("//", Directory("//A/\n"));
         p.AddEntry("//A/", Directory("//A/X.TXT\n//A/\n"));
       },
       err::PlcListingFailed, "Cannot list dir //A/: the listing leads back"},
      {"a cycle back to the root",
       [](FakeController& p) {
         // //, //A/ and //B/ form a loop; the error names the root, the directory the loop leads
         // back to.
         p.AddEntry("//", Directory("//A/\n"));
         p.AddEntry("//A/", Directory("//B/\n"));
         p.AddEntry("//B/", Directory("//\n"));
       },
       err::PlcListingFailed, "Cannot list dir //:"},
      {"endless nesting",
       [](FakeController& p) {
         // Seventy nested directories //A/, //A/A/, and so on; each AddEntry receives the path
         // after the append, so the recursion hits the depth check before it runs out of entries.
         std::string path = "//";
         for (int i = 0; i < 70; ++i) p.AddEntry(path += "A/", Directory());
       },
       err::PlcListingFailed, "levels deep"},
      {"a read reply with count 0",
       [](FakeController& p) {
         p.AddEntry("//A.TXT", File({1}));
         // Every read answered with a count of 0, which a listing read treats as an error and not
         // as the end of the text.
         p.Intercept([](const Request& r) { return OnFile(r, 4, Answer::With(TransferReply(0, 0, 0))); });
       },
       err::PlcListingFailed, "Cannot list dir //"},
      {"a read reply beyond the listing",
       [](FakeController& p) {
         // The listing "//A.TXT\n" is 8 bytes, and the reply below claims 9 bytes at offset 0,
         // reaching past what the open announced.
         p.AddEntry("//", Directory("//A.TXT\n"));
         p.Intercept([](const Request& r) {
           return OnFile(r, 4, Answer::With(TransferReply(0, 0, 9, Bytes(9, 'x'))));
         });
       },
       err::PlcListingFailed, "Cannot list dir //"},
      {"a subdirectory that does not open",
       [](FakeController& p) { p.AddEntry("//", Directory("//GONE/\n")); }, err::PlcFileOpenForReadFailed,
       "Cannot open dir //GONE/"},
  };
  // A fresh controller for each case, so no entry or interceptor carries over into the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeController plc;
    c.setup(plc);
    auto com = plc.Connect<TSynPlcCom>();
    ASSERT_TRUE(com);
    std::string list;
    EXPECT_FALSE(com->ListPlcDirectory("//", list));
    EXPECT_EQ(com->LastError, c.code);
    EXPECT_NE(com->LastErrorText.find(c.text), std::string::npos) << com->LastErrorText;
    EXPECT_EQ(plc.OpenHandles(), 0u);
  }
}

// The flag is already set when the call starts, so the listing stops before it gathers anything,
// leaves the output empty and still closes whatever it had opened.
TEST(PlcListingTest, CancelClosesTheDirectoryAndReports3019) {
  FakeController plc;
  plc.AddEntry("//A.TXT", File({1}));
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  // Nonzero means cancel; CancelFlag points at an atomic so it can be set from elsewhere while the
  // call runs.
  std::atomic<uint8_t> stop{1};
  com->CancelFlag = &stop;
  std::string list;
  EXPECT_FALSE(com->ListPlcDirectory("//", list));
  EXPECT_EQ(com->LastError, err::Canceled);
  EXPECT_EQ(list, "");
  EXPECT_EQ(plc.OpenHandles(), 0u);
}

// A 500-byte file is read in requests of 220, 220 and 60. Progress reports phase 0 with the total,
// phase 1 with each piece's count and phase 3 with 0 when done. The path given with backslashes is
// reported as //LOG/A.BIN.
TEST(PlcFileTest, ReadPlcFileInRequestsOf220WithProgressAndTheOpenTimesAtClose) {
  FakeController plc;
  CardEntry entry = File(Pattern(500, 1));
  // A nondefault attribute, so the close can be shown to return what the open reported instead of
  // a fixed value.
  entry.attributes = 0x21;
  plc.AddEntry("//LOG/A.BIN", entry);
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  std::vector<Event> events;
  RecordProgress(*com, events);
  std::vector<uint8_t> data;
  ASSERT_TRUE(com->ReadPlcFile("\\\\LOG\\A.BIN", data));
  EXPECT_EQ(data, entry.content);
  const std::vector<Event> expected = {{40, 0, 500, "//LOG/A.BIN"},
                                       {40, 1, 220, "//LOG/A.BIN"},
                                       {40, 1, 220, "//LOG/A.BIN"},
                                       {40, 1, 60, "//LOG/A.BIN"},
                                       {40, 3, 0, "//LOG/A.BIN"}};
  EXPECT_EQ(events, expected);
  // The close sends back the created and modified times and the attributes taken from the open.
  const FileRequest close = plc.FileRequests().back();
  ASSERT_EQ(close.sub, 3);
  EXPECT_EQ(close.created, entry.created);
  EXPECT_EQ(close.modified, entry.modified);
  EXPECT_EQ(close.attributes, 0x21u);
}

// Reads never reach past the size the open announced (a controller need not answer there); an
// answer with fewer bytes than asked ends the file early.
TEST(PlcFileTest, AFileIsReadExactlyToItsAnnouncedSize) {
  using Reads = std::vector<std::pair<uint32_t, uint32_t>>;  // offset and count asked
  // announced is the size the open reports, and served is how many of the entry's 500 bytes the
  // read must deliver.
  struct Case {
    const char* what;
    uint32_t announced;
    bool strict;  // reads reaching past the announced size are refused
    Reads reads;
    uint32_t served;
  };
  // Traces: 300 gives 220 and then 80, stopping at 300. 700 asks 220 three times, and the third
  // answer brings only 60 (500 − 440), which ends the file at 500. 0 sends no read. The strict
  // case asks exactly 60 last and so is never refused.
  const std::vector<Case> cases = {
      {"announced short", 300, false, {{0, 220}, {220, 80}}, 300},
      {"announced long", 700, false, {{0, 220}, {220, 220}, {440, 220}}, 500},
      {"announced empty", 0, false, {}, 0},
      {"a strict controller, announced right", 500, true, {{0, 220}, {220, 220}, {440, 60}}, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeController plc;
    CardEntry entry = File(Pattern(500, 4));
    entry.announcedSize = c.announced;
    plc.AddEntry("//A.BIN", entry);
    // The strict controller answers status 1 with count 0 to any read whose offset plus count goes
    // past the announced size.
    if (c.strict)
      plc.Intercept([&c](const Request& r) -> std::optional<Answer> {
        if (r.service != 40) return std::nullopt;
        const FileRequest f = DecodeFileRequest(r.data);
        if (f.sub == 4 && f.offset + f.count > c.announced)
          return Answer::With(TransferReply(1, f.offset, 0));
        return std::nullopt;
      });
    auto com = plc.Connect<TSynPlcCom>();
    ASSERT_TRUE(com);
    std::vector<uint8_t> data;
    ASSERT_TRUE(com->ReadPlcFile("//A.BIN", data));
    EXPECT_EQ(data, Bytes(entry.content.begin(), entry.content.begin() + c.served));
    EXPECT_EQ(com->LastReadAnnouncedSize, c.announced);
    EXPECT_EQ(com->LastReadServedSize, c.served);
    Reads reads;
    for (const FileRequest& f : plc.FileRequests())
      if (f.sub == 4) reads.emplace_back(f.offset, f.count);
    EXPECT_EQ(reads, c.reads);
    // Whatever the announced size, the file is closed exactly once.
    EXPECT_EQ(Count(plc, 3), 1);
  }
}

// A download learns the file's size again from its information: an open that announced less reads
// on, in a second open, exactly up to that size.
TEST(PlcFileTest, ADownloadReadsOnUpToTheSizeItsInformationTells) {
  // The open announces 300 of 500 bytes, so the first open reads 220 and then 80. The information
  // then tells 500, so a second open reads the remaining 200 from offset 300. Each open gets its
  // own close.
  ScratchFolder folder;
  FakeController plc;
  CardEntry entry = File(Pattern(500, 5));
  entry.announcedSize = 300;
  plc.AddEntry("//A.BIN", entry);
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  ASSERT_TRUE(com->DownloadPlcFile("//A.BIN", folder / "A.BIN")) << com->LastError;
  EXPECT_EQ(ReadBytes(folder / "A.BIN"), entry.content);
  EXPECT_EQ(com->LastReadAnnouncedSize, 300u);
  EXPECT_EQ(com->LastReadServedSize, 500u);
  std::vector<std::pair<uint32_t, uint32_t>> reads;
  for (const FileRequest& f : plc.FileRequests())
    if (f.sub == 4) reads.emplace_back(f.offset, f.count);
  EXPECT_EQ(reads, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 220}, {220, 80}, {300, 200}}));
  EXPECT_EQ(Count(plc, 3), 2);
  EXPECT_EQ(plc.OpenHandles(), 0u);
}

// FileInfoReply takes status, handle (−1 for none) and size. Status 5 keeps its own code, other
// statuses give PlcFileInfoFailed, and a missing handle or an empty reply gives
// PlcFileOpenRefused. A close is sent only when a handle came back.
TEST(PlcFileTest, ReadPlcFileOpenOutcomes) {
  struct Case {
    const char* what;
    Bytes reply;
    uint32_t code;
    int closes;
  };
  const std::vector<Case> cases = {
      {"status 5", FileInfoReply(5, -1, 0), err::PlcFileOpenStatus5, 0},
      {"another status", FileInfoReply(2, -1, 0), err::PlcFileInfoFailed, 0},
      {"another status with a handle", FileInfoReply(3, 4, 10), err::PlcFileInfoFailed, 1},
      {"no handle", FileInfoReply(0, -1, 0), err::PlcFileOpenRefused, 0},
      {"empty reply", Bytes{}, err::PlcFileOpenRefused, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeController plc;
    // Every open gets the case's reply; the reference capture is safe because the cases outlive
    // the loop body.
    plc.Intercept([&c](const Request& r) { return OnFile(r, 2, Answer::With(c.reply)); });
    auto com = plc.Connect<TSynPlcCom>();
    ASSERT_TRUE(com);
    std::vector<uint8_t> data;
    EXPECT_FALSE(com->ReadPlcFile("//A.TXT", data));
    EXPECT_EQ(com->LastError, c.code);
    EXPECT_EQ(Count(plc, 3), c.closes);
  }
}

// The second read is answered at offset 221 instead of the 220 asked. The mismatch fails the read
// with PlcFileReadFailed, the file is still closed, the first 220 bytes stay in data and no phase
// 3 event is sent.
TEST(PlcFileTest, AReadReplyThatDoesNotMatchFailsAndStillCloses) {
  FakeController plc;
  plc.AddEntry("//A.BIN", File(Pattern(500, 2)));
  int reads = 0;
  plc.Intercept([&reads](const Request& r) -> std::optional<Answer> {
    // Counts read requests (first byte 4) and alters only the second one.
    if (r.service == 40 && r.data[0] == 4 && ++reads == 2)
      return Answer::With(TransferReply(0, 221, 220, Bytes(220)));
    return std::nullopt;
  });
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  std::vector<Event> events;
  RecordProgress(*com, events);
  std::vector<uint8_t> data;
  EXPECT_FALSE(com->ReadPlcFile("//A.BIN", data));
  EXPECT_EQ(com->LastError, err::PlcFileReadFailed);
  EXPECT_EQ(Count(plc, 3), 1);
  EXPECT_EQ(data.size(), 220u);
  for (const Event& e : events) EXPECT_NE(e.phase, 3) << "a failed read is not logged as done";
}

// Cancel is requested from the first per-piece progress, so exactly one read goes out before the
// close. LastError is Canceled either way, but data keeps its 220 bytes only when the close
// succeeds and is emptied when the close reply is a failure.
TEST(PlcFileTest, CanceledReadKeepsWhatWasReadUnlessTheCloseFails) {
  for (const bool closeFails : {false, true}) {
    SCOPED_TRACE(closeFails ? "close fails" : "close works");
    FakeController plc;
    plc.AddEntry("//A.BIN", File(Pattern(500, 3)));
    if (closeFails)
      plc.Intercept([](const Request& r) { return OnFile(r, 3, Answer::With(Bytes{1, 0, 0, 0})); });
    auto com = plc.Connect<TSynPlcCom>();
    ASSERT_TRUE(com);
    std::atomic<uint8_t> stop{0};
    com->CancelFlag = &stop;
    com->OnProgress = [&stop](int, int phase, uint32_t, const char*) {
      if (phase == 1) stop = 1;
    };
    std::vector<uint8_t> data;
    EXPECT_FALSE(com->ReadPlcFile("//A.BIN", data));
    EXPECT_EQ(com->LastError, err::Canceled);
    EXPECT_EQ(Count(plc, 4), 1);
    EXPECT_EQ(Count(plc, 3), 1);
    EXPECT_EQ(data.size(), closeFails ? 0u : 220u);
  }
}

// The write is canceled after its first 220-byte piece. The sequence is open with mode 6, one
// write and then the close, and LastError still reports Canceled after that close.
TEST(PlcFileTest, CancelDuringWriteStillClosesThenReports3019) {
  FakeController plc;
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  std::atomic<uint8_t> stop{0};
  com->CancelFlag = &stop;
  std::vector<Event> events;
  com->OnProgress = [&](int op, int phase, uint32_t value, const char* name) {
    events.push_back({op, phase, value, name});
    if (phase == 1) stop = 1;
  };
  const Bytes data = Pattern(1000, 4);
  EXPECT_FALSE(com->WritePlcFile("//UP.BIN", data, std::nullopt, std::nullopt));
  EXPECT_EQ(com->LastError, err::Canceled);
  const std::vector<Step> expected = {{2, 6, "//UP.BIN"}, {5, 0, ""}, {3, 0, ""}};
  EXPECT_EQ(Steps(plc), expected);
  // Progress stops at the first piece; no phase 3 event follows a canceled write.
  EXPECT_EQ(events, (std::vector<Event>{{40, 0, 1000, "//UP.BIN"}, {40, 1, 220, "//UP.BIN"}}));
  EXPECT_EQ(plc.OpenHandles(), 0u);
}

// 500 bytes are written at offsets 0, 220 and 440; the third write (count 60) is answered with
// status 1, which stops the write with WriteFailed. The five requests are the open, three writes
// and the close.
TEST(PlcFileTest, WriteRequestsCarryTheDataAndAFailedReplyStops) {
  FakeController plc;
  int writes = 0;
  plc.Intercept([&writes](const Request& r) -> std::optional<Answer> {
    if (r.service == 40 && r.data[0] == 5 && ++writes == 3) return Answer::With(TransferReply(1, 440, 60));
    return std::nullopt;
  });
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  const Bytes data = Pattern(500, 5);
  EXPECT_FALSE(com->WritePlcFile("//UP.BIN", data, PlcTimeStamp{122, 1, 2, 3, 4, 5},
                                 PlcTimeStamp{122, 1, 2, 3, 4, 6}));
  EXPECT_EQ(com->LastError, err::WriteFailed);
  const auto files = plc.FileRequests();
  ASSERT_EQ(files.size(), 5u);
  // The open announces the full size before any data is sent.
  EXPECT_EQ(files[0].size, 500u);
  EXPECT_EQ(files[1].offset, 0u);
  EXPECT_EQ(files[2].offset, 220u);
  EXPECT_EQ(Bytes(data.begin() + 220, data.begin() + 440), files[2].data);
  EXPECT_EQ(files[3].count, 60u);
  EXPECT_EQ(files[4].sub, 3);
  // The close carries the created stamp the caller passed, and attributes 0.
  EXPECT_EQ(files[4].created, (PlcTimeStamp{122, 1, 2, 3, 4, 5}));
  EXPECT_EQ(files[4].attributes, 0u);
}

// A 200-character path is refused by every entry point with that call's own code before any
// request is sent; a 199-character path does reach the controller.
TEST(PlcFileTest, LongPathsAreRefusedBeforeAnythingIsSent) {
  ScratchFolder folder;
  WriteBytes(folder / "f.bin", {1, 2, 3});
  const std::string tooLong = "//" + std::string(197, 'A') + "/";  // 200 characters
  const std::string longest = "//" + std::string(196, 'A') + "/";  // 199 characters
  struct Case {
    const char* what;
    std::function<bool(TSynPlcCom&, const std::string&)> run;
    uint32_t code;
  };
  const std::vector<Case> cases = {
      {"OpenPlcFile",
       [](TSynPlcCom& c, const std::string& p) {
         FileInfo i;
         return c.OpenPlcFile(p, i);
       },
       err::PlcFileOpenForReadFailed},
      {"QueryPlcFile",
       [](TSynPlcCom& c, const std::string& p) {
         FileInfo i;
         return c.QueryPlcFile(p, i);
       },
       err::PlcFileInfoFailed},
      {"ReadPlcFile",
       [](TSynPlcCom& c, const std::string& p) {
         std::vector<uint8_t> d;
         return c.ReadPlcFile(p, d);
       },
       err::PlcFileOpenRefused},
      {"WritePlcFile",
       [](TSynPlcCom& c, const std::string& p) { return c.WritePlcFile(p, Bytes{1}, {}, {}); },
       err::PlcFileOpenRefused},
      {"UploadPlcFile",
       [&](TSynPlcCom& c, const std::string& p) { return c.UploadPlcFile(p, folder / "f.bin", 0); },
       err::PlcFileOpenRefused},
      {"DownloadPlcFile",
       [&](TSynPlcCom& c, const std::string& p) { return c.DownloadPlcFile(p, folder / "d.bin"); },
       err::PlcFileOpenRefused},
      {"EnsurePlcDirectory", [](TSynPlcCom& c, const std::string& p) { return c.EnsurePlcDirectory(p); },
       err::PlcDirectoryFailed},
      {"MakePlcPath", [](TSynPlcCom& c, const std::string& p) { return c.MakePlcPath(p); },
       err::PlcDirectoryFailed},
      {"ListPlcDirectory",
       [](TSynPlcCom& c, const std::string& p) {
         std::string l;
         return c.ListPlcDirectory(p, l);
       },
       err::PlcFileOpenForReadFailed},
  };
  FakeController plc;
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Records are cleared per case, so the emptiness check sees only this case's requests.
    plc.ClearRecords();
    EXPECT_FALSE(c.run(*com, tooLong));
    EXPECT_EQ(com->LastError, c.code);
    EXPECT_TRUE(plc.FileRequests().empty());
    // The result is ignored, since the fake has no such entry; the check is only that a request
    // went out with the full 199-character path.
    c.run(*com, longest);
    ASSERT_FALSE(plc.FileRequests().empty());
    EXPECT_EQ(plc.FileRequests().front().path.size(), 199u);
  }
}

// The default fake reports 65536 KB total and 1000 KB free through a sub 1 request; an empty reply
// to it fails with DiskInfoEmpty.
TEST(PlcFileTest, DiskInfoNeedsAWholeReply) {
  FakeController plc;
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  DiskStatus status;
  ASSERT_TRUE(com->DiskInfo(status));
  EXPECT_EQ(status.totalKB, 65536u);
  EXPECT_EQ(status.freeKB, 1000u);
  EXPECT_EQ(plc.FileRequests().front().sub, 1);
  plc.Intercept([](const Request& r) { return OnFile(r, 1, Answer::With({})); });
  EXPECT_FALSE(com->DiskInfo(status));
  EXPECT_EQ(com->LastError, err::DiskInfoEmpty);
}

}  // namespace
}  // namespace corvane::test
