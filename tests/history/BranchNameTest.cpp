// Controller names as branch names: valid for git, and never two controllers on one branch.
#include <git2.h>
#include <gtest/gtest.h>

#include <set>

#include "history/BranchName.h"

namespace corvane {
namespace {

TEST(BranchName, EveryNameBecomesAValidRefAndComesBack) {
  struct Case {
    std::string name, level;
  } const cases[] = {
      {"Press 1", "Press%201"},
      {"192.0.2.10:61682", "192.0.2.10%3A61682"},
      {".hidden", "%2Ehidden"},
      {"a..b", "a.%2Eb"},
      {"end.", "end%2E"},
      {"x.lock", "x%2Elock"},
      {"50%", "50%25"},
      {"a/b", "a%2Fb"},
      {"@", "%40"},
      {"a@{b", "a%40{b"},
      {"tab\there", "tab%09here"},
      {"Ofen S\xC3\xBC"
       "d",
       "Ofen%20S\xC3\xBC"
       "d"},
      {"~^:?*[\\", "%7E%5E%3A%3F%2A%5B%5C"},
      {"", "%"},
  };
  git_libgit2_init();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeBranchLevel(c.name), c.level);
    EXPECT_EQ(DecodeBranchLevel(c.level), c.name);
    for (const std::string site : {"", "Plant North"}) {
      const std::string branch = ControllerBranch(site, c.name);
      int valid = 0;
      ASSERT_EQ(git_reference_name_is_valid(&valid, ("refs/heads/" + branch).c_str()), 0);
      EXPECT_TRUE(valid) << branch;
      EXPECT_EQ(ControllerOfBranch(branch), c.name);
    }
  }
  git_libgit2_shutdown();
  EXPECT_EQ(ControllerBranch("Plant North", "Press 1"), "controllers/Plant%20North/Press%201");
  EXPECT_EQ(ControllerBranch("", "Press 1"), "controllers/Press%201");
  EXPECT_EQ(ControllerOfBranch("main"), std::nullopt);
}

TEST(BranchName, NamesThatLookAlikeKeepBranchesOfTheirOwn) {
  const std::set<std::string> levels = {EncodeBranchLevel("Press 1"), EncodeBranchLevel("Press_1"),
                                        EncodeBranchLevel("Press%201"), EncodeBranchLevel("Press:1"),
                                        EncodeBranchLevel("Press/1")};
  EXPECT_EQ(levels.size(), 5u);
}

}  // namespace
}  // namespace corvane
