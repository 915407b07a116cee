// corvane-archive history: a controller's versions in the backup history, two versions compared,
// a version exported as a loadable archive.
#pragma once

#include <string>
#include <vector>

namespace corvane::archive_tool {

struct HistoryRequest {
  std::string store;                  // a data folder, a repository or a home folder; empty: corvane's own
  std::string controller;             // empty: every controller (or the only one)
  std::vector<std::string> diff;      // two versions
  std::vector<std::string> exportTo;  // version and archive path
  std::string kind;                   // "program", "card" or "data": only versions with such a change
  bool json = false;
  bool data = false;
};

// Reads "history [STORE] [CONTROLLER] [--kind KIND] [--diff A B] [--export VERSION OUT.ZIP] [--json]
// [--data]".
// A lone STORE or CONTROLLER is a store when such a folder exists or it holds a "/". Throws
// UsageError (ToolError.h) naming the mistake.
HistoryRequest ParseHistoryRequest(const std::vector<std::string>& args);

int RunHistory(const HistoryRequest& request);

// "maintain [STORE]": packs the history and drops what nothing refers to.
int RunMaintain(const std::vector<std::string>& args);

}  // namespace corvane::archive_tool
