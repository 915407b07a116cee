/*
 * Makes each leading folder of a controller path exist, once per transfer, across its connections.
 * made_ holds folders made or found, and making_ holds those a connection is asking for now.
 * changed_ wakes the waiters when such a request ends. The caller's lock guards only the two sets,
 * never the controller's reply.
 */
#include "operations/MadeFolders.h"

#include "protocol/ErrorCodes.h"
#include "protocol/SynPlcCom.h"

namespace corvane {

bool MadeFolders::MakeFoldersOf(TSynPlcCom& com, std::mutex& lock, std::string_view plcFile) {
  const std::string path = NormalizePlcPath(plcFile);
  if (!IsSendablePlcPath(path)) {
    com.LastError = err::PlcDirectoryFailed;
    return false;
  }
  // "//" is the root and always there; every later "/" ends one folder level.
  for (std::size_t i = 2; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    // For "//a/b/f.txt" the folders taken are "//a/" and then "//a/b/", each with its trailing
    // slash.
    const std::string folder = path.substr(0, i + 1);
    {
      std::unique_lock held(lock);
      // If the other connection failed, made_ still lacks the folder, so this one sends its own
      // request.
      changed_.wait(held, [&] { return making_.count(folder) == 0; });
      if (made_.count(folder) != 0) continue;
      making_.insert(folder);
    }
    // Sent without the lock, so other connections can handle other folders meanwhile.
    const bool ok = com.EnsurePlcDirectory(folder);
    {
      const std::lock_guard held(lock);
      making_.erase(folder);
      if (ok) made_.insert(folder);
    }
    changed_.notify_all();
    if (!ok) return false;
  }
  return true;
}

}  // namespace corvane
