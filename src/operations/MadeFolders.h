#pragma once
// The controller folders one upload has made or found, shared by its connections under the transfer
// lock: a folder is looked at once per transfer, by the first connection whose file needs it, not
// once for every file written into it.
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace corvane {

class TSynPlcCom;

class MadeFolders {
 public:
  // Makes sure every leading folder of the controller file `plcFile` exists, over `com`, as
  // MakePlcPath does, skipping the folders this transfer has made already. A folder that another
  // connection is making meanwhile is waited for; when that one failed, this one tries itself.
  // `lock` is the transfer lock, not held by the caller. False with the code in com.LastError.
  bool MakeFoldersOf(TSynPlcCom& com, std::mutex& lock, std::string_view plcFile);

 private:
  std::set<std::string> made_;
  std::set<std::string> making_;
  std::condition_variable changed_;
};

}  // namespace corvane
