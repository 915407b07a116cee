#pragma once
// How a card transfer's requests fell on its connections, from the simulator's request log: per
// connection its card requests, the files it moved, when it began and ended, and how long it stood
// idle while another still worked. Counts do not depend on how busy the machine is; the times (the
// log keeps milliseconds) show where the idle end goes.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "plcsim/RequestRecord.h"

namespace bench {

struct ConnectionShare {
  std::string peer;
  std::size_t requests = 0;  // card (file service) requests
  std::size_t files = 0;     // files opened to be read or created
  long long firstMs = -1, lastMs = -1;
};

// Milliseconds since the epoch of a request log time ("2024-05-01T12:00:00.123Z"); -1 when unreadable.
inline long long LogTimeMs(const std::string& text) {
  std::tm tm{};
  int ms = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &ms) != 7)
    return -1;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<long long>(timegm(&tm)) * 1000 + ms;
}

// A file's open: read (1) or create (6) of a path that is no folder.
inline bool OpensFile(const plcsim::RequestRecord& r) {
  if (r.service != 40 || r.subCommand != 2 || r.data.size() < 8) return false;
  if (r.data[1] != 1 && r.data[1] != 6) return false;
  const auto end = std::find(r.data.begin() + 6, r.data.end(), uint8_t{0});
  return end != r.data.begin() + 6 && *(end - 1) != '/';
}

// The card requests of `records` per connection, in the order the connections first spoke.
inline std::vector<ConnectionShare> ConnectionShares(const std::vector<plcsim::RequestRecord>& records) {
  std::vector<ConnectionShare> shares;
  std::map<std::string, std::size_t> index;
  for (const plcsim::RequestRecord& r : records) {
    if (r.service != 40) continue;
    auto [at, added] = index.emplace(r.peer, shares.size());
    if (added) shares.push_back(ConnectionShare{r.peer});
    ConnectionShare& s = shares[at->second];
    ++s.requests;
    if (OpensFile(r)) ++s.files;
    const long long ms = LogTimeMs(r.time);
    if (s.firstMs < 0) s.firstMs = ms;
    s.lastMs = ms;
  }
  return shares;
}

// Prints one line per connection and the figures of the whole: card requests per file, the requests
// the first connection sent before any other began, and the busiest connection's requests against the
// least any order could give, an even share or the largest file (1.000: none idles that need not).
inline void PrintConnectionShares(const std::vector<plcsim::RequestRecord>& records, const char* indent) {
  const std::vector<ConnectionShare> shares = ConnectionShares(records);
  if (shares.empty()) return;
  std::size_t requests = 0, files = 0, busiest = 0;
  long long end = 0, secondStart = -1;
  for (const ConnectionShare& s : shares) {
    requests += s.requests;
    files += s.files;
    busiest = std::max(busiest, s.requests);
    end = std::max(end, s.lastMs);
  }
  for (std::size_t i = 1; i < shares.size(); ++i)
    if (secondStart < 0 || shares[i].firstMs < secondStart) secondStart = shares[i].firstMs;
  // The first connection's requests before the second began: the serial lead of listing or folders.
  std::size_t lead = 0;
  if (shares.size() > 1) {
    for (const plcsim::RequestRecord& r : records)
      if (r.service == 40 && r.peer == shares[0].peer && LogTimeMs(r.time) < secondStart) ++lead;
  }
  // The requests of the largest file, open to close on one connection: no schedule ends sooner.
  std::size_t largest = 0;
  std::map<std::string, std::size_t> running;  // per connection, requests since its file's open
  for (const plcsim::RequestRecord& r : records) {
    if (r.service != 40) continue;
    if (OpensFile(r)) running[r.peer] = 0;
    const auto at = running.find(r.peer);
    if (at == running.end()) continue;
    ++at->second;
    if (r.subCommand == 3) {
      largest = std::max(largest, at->second);
      running.erase(at);
    }
  }
  for (std::size_t i = 0; i < shares.size(); ++i) {
    const ConnectionShare& s = shares[i];
    std::printf("%sconnection %zu: %zu card requests, %zu files, idle at the end %lld ms\n", indent, i + 1,
                s.requests, s.files, end - s.lastMs);
  }
  const double even = double(requests) / double(shares.size());
  const double bound = std::max(even, double(largest));
  std::printf(
      "%s%.1f card requests per file; first connection alone for %zu requests; busiest connection %zu "
      "against the least possible %.0f (an even share, or the largest file's %zu): %.3f\n",
      indent, files > 0 ? double(requests) / double(files) : 0.0, lead, busiest, bound, largest,
      busiest > 0 ? bound / double(busiest) : 0.0);
}

}  // namespace bench
