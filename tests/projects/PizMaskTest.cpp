// PIZ archives made with another mask value: the mask comes from the file's first four bytes,
// and files that do not tell it convert with this system's constant as before.
#include <gtest/gtest.h>

#include "ProjectTestFiles.h"
#include "ProjectTestSupport.h"
#include "projects/KeloProject.h"
#include "projects/PizConvert.h"

namespace corvane {
namespace {

using test::MakeZipWithPython;
using test::ReadFile;
using test::ScratchFolder;
using test::WriteFile;

// XORs every byte with the mask; XOR undoes itself, so masking twice with one value gives the
// input back, and mask 0 changes nothing.
std::string Masked(std::string bytes, std::uint8_t mask) {
  for (auto& c : bytes) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ mask);
  return bytes;
}

// The four-byte signature of a ZIP local file header, which starts any archive with entries.
const std::string kEntryStart("PK\x03\x04", 4);
// A ZIP with no entries is just its 22-byte end-of-central-directory record: the four signature
// bytes and 18 zero bytes.
const std::string kEmptyZip = std::string("PK\x05\x06", 4) + std::string(18, '\0');

// PizMaskOf reads the mask as the value that turns the first four bytes into one whole signature,
// either an entry header or an empty archive. A plain ZIP gives 0, and a wrong byte, a mix of the
// two signatures, another record or fewer than four bytes fall back to kPizMaskByte.
TEST(PizMask, TakenFromTheFirstFourBytes) {
  const struct {
    const char* label;
    std::string head;
    std::uint8_t mask;
  } cases[] = {
      {"entry, other mask", Masked(kEntryStart, 0x3C), 0x3C},
      {"no entry, other mask", Masked(kEmptyZip.substr(0, 4), 0x3C), 0x3C},
      {"entry, own mask", Masked(kEntryStart, kPizMaskByte), kPizMaskByte},
      {"entry, mask 0xFF", Masked(kEntryStart, 0xFF), 0xFF},
      {"a plain ZIP: mask 0", kEntryStart, 0x00},
      {"second byte wrong", Masked("PX\x03\x04", 0x3C), kPizMaskByte},
      {"signatures mixed", Masked(std::string("PK\x03\x06", 4), 0x3C), kPizMaskByte},
      {"other record", Masked(std::string("PK\x07\x08", 4), 0x3C), kPizMaskByte},
      {"three bytes", Masked(kEntryStart.substr(0, 3), 0x3C), kPizMaskByte},
      {"nothing", "", kPizMaskByte},
  };
  for (const auto& c : cases) {
    const auto* head = reinterpret_cast<const std::uint8_t*>(c.head.data());
    EXPECT_EQ(PizMaskOf(head, c.head.size()), c.mask) << c.label;
  }
}

TEST(PizMask, PizWithAnotherMaskListsExtractsAndConverts) {
  ScratchFolder folder;
  ASSERT_EQ(MakeZipWithPython(folder / "Plant.zip",
                              {{"MAIN.70K", test::NoisyBytes(5000, 4)}, {"SENDROOT\\LOG\\A.TXT", "log"}})
                .status,
            0);
  const std::string original = ReadFile(folder / "Plant.zip");
  // The PIZ is the whole ZIP masked with 0x3C rather than this system's constant.
  WriteFile(folder / "other/Plant.PIZ", Masked(original, 0x3C));
  const TKeloProject piz = Entry(folder / "other/Plant.PIZ", folder / "data/");

  // The entry written with backslashes is listed with "/".
  EXPECT_EQ(piz.ArchiveEntries(), (StringList{"MAIN.70K", "SENDROOT/LOG/A.TXT"}));
  EXPECT_TRUE(piz.IsValidProject());
  ASSERT_TRUE(piz.ExtractTo(folder / "out/", nullptr));
  EXPECT_EQ(ReadFile(folder / "out/MAIN.70K"), test::NoisyBytes(5000, 4));
  EXPECT_EQ(ReadFile(folder / "out/SENDROOT/LOG/A.TXT"), "log");
  // Read in place: no ZIP form lands among the extracted files or in the data folder.
  EXPECT_FALSE(test::Exists(folder / "out/Plant.ZIP"));
  EXPECT_FALSE(test::Exists(folder / "data/Temp"));

  const auto zip = piz.ConvertArchive(folder / "conv/");
  // The PIZ converts back to the ZIP byte for byte, which needs the mask read from its head.
  EXPECT_EQ(ReadFile(zip->FullPath()), original);
  // Written again, the PIZ carries this system's own mask.
  const auto again = zip->ConvertArchive(folder / "again/");
  EXPECT_EQ(ReadFile(again->FullPath()), Masked(original, kPizMaskByte));
}

TEST(PizMask, PizWithoutEntriesAndAnotherMaskConvertsToTheEmptyZip) {
  ScratchFolder folder;
  WriteFile(folder / "Empty.PIZ", Masked(kEmptyZip, 0x3C));
  const TKeloProject piz = Entry(folder / "Empty.PIZ", folder / "data/");
  // The empty-archive record is enough to find the mask, so conversion works while listing still
  // fails for lack of entries.
  EXPECT_EQ(ReadFile(piz.ConvertArchive(folder / "conv/")->FullPath()), kEmptyZip);
  EXPECT_EQ(KeloErrorText([&] { piz.ArchiveEntries(); }), "No files in archive or bad archive");
}

// When no mask can be read, the constant is used, so the converted bytes are the input masked with
// kPizMaskByte, and the zero-byte case converts to zero bytes.
TEST(PizMask, ShortOrDamagedPizConvertsWithTheConstantAndFailsAtListing) {
  const struct {
    const char* label;
    std::string piz;
  } cases[] = {
      {"zero bytes", ""},
      {"three bytes", Masked(kEntryStart.substr(0, 3), 0x3C)},
      {"damaged", "no archive, masked or not"},
      {"damaged after a good start", Masked(kEntryStart, 0x3C).substr(0, 3) + "damaged"},
  };
  ScratchFolder folder;
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "case" + std::to_string(++n);
    // folder / name binds before + ".PIZ", giving case1.PIZ and so on in the scratch folder.
    WriteFile(folder / name + ".PIZ", c.piz);
    const TKeloProject piz = Entry(folder / name + ".PIZ", folder / "data/");
    EXPECT_EQ(ReadFile(piz.ConvertArchive(folder / "conv/")->FullPath()), Masked(c.piz, kPizMaskByte))
        << c.label;
    EXPECT_EQ(KeloErrorText([&] { piz.ArchiveEntries(); }), "No files in archive or bad archive") << c.label;
  }
}

}  // namespace
}  // namespace corvane
