#pragma once
// A backup archive of an example controller made by the backup operation, and copies of it changed
// on purpose, for the tests of what a load accepts.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "OperationBench.h"
#include "discovery/ControllerRequests.h"
#include "operations/BackupOperation.h"
#include "projects/KeloProject.h"

namespace corvane::test {

struct Backed {
  std::unique_ptr<OperationBench> bench;
  std::unique_ptr<TKeloProject> archive;
};

inline Backed MakeBackup() {
  Backed b;
  b.bench = std::make_unique<OperationBench>("series-k.json");
  b.bench->FillCard({"A.TXT", "LOG/B.LOG"});
  TPlcInfoStruct info;
  EXPECT_EQ(ReadPlcInfo(b.bench->com, "127.0.0.1", b.bench->settings.port, 300, info), 0);
  b.bench->device.SetProgramInfo(info);
  b.archive = BackupOperation(b.bench->ctx, &b.bench->device, Access{});
  EXPECT_TRUE(b.archive) << b.bench->Dump();
  return b;
}

// The archive extracted into `folder`, changed by `change`, and packed again as a new archive.
inline std::unique_ptr<TKeloProject> Repacked(const TKeloProject& archive, const std::string& folder,
                                              const std::function<void(const std::string&)>& change) {
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(archive.ExtractTo(folder, nullptr));
  change(folder);
  auto project = std::make_unique<TKeloProject>(archive.DataFolder());
  project->SetFolder(folder);
  EXPECT_TRUE(project->ArchiveFolder(folder.substr(0, folder.size() - 1) + ".ZIP", nullptr));
  return project;
}

}  // namespace corvane::test
