/*
 * Runs RenameNoReplace and LinkThenUnlink through one table and checks that each returns EEXIST
 * and changes nothing when the target exists, returns 0 and moves the file onto a free name, and
 * returns ENOENT for a missing source.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "ProjectTestFiles.h"
#include "base/RenameNoReplace.h"

namespace corvane {
namespace {

using test::Exists;
using test::ReadFile;
using test::ScratchFolder;
using test::WriteFile;

TEST(RenameNoReplace, MovesOntoAFreeNameOnlyAndNeverReplaces) {
  const struct {
    const char* way;
    std::function<int(const std::string&, const std::string&)> rename;
  } ways[] = {{"flag", RenameNoReplace}, {"link then unlink", LinkThenUnlink}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    ScratchFolder folder;
    WriteFile(folder / "A.zip", "a");
    WriteFile(folder / "B.zip", "b");

    // Both files keep their contents, so the refusal comes before anything is written.
    EXPECT_EQ(way.rename(folder / "A.zip", folder / "B.zip"), EEXIST);
    EXPECT_EQ(ReadFile(folder / "A.zip"), "a") << "nothing is touched";
    EXPECT_EQ(ReadFile(folder / "B.zip"), "b");

    EXPECT_EQ(way.rename(folder / "A.zip", folder / "C.zip"), 0);
    EXPECT_FALSE(Exists(folder / "A.zip"));
    EXPECT_EQ(ReadFile(folder / "C.zip"), "a");

    EXPECT_EQ(way.rename(folder / "gone.zip", folder / "D.zip"), ENOENT);
    EXPECT_FALSE(Exists(folder / "D.zip"));
  }
}

}  // namespace
}  // namespace corvane
