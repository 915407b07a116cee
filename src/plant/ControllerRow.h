// One controller of the plant as the inventory holds it: the name the plant gives it, how it is
// reached, where its password comes from (never the password), what it reported last, and the state
// its jobs left. Times are Unix seconds (UTC); nothing means never.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plant/Fingerprint.h"

namespace corvane::plant {

struct ControllerReach {
  std::string address;  // four decimal numbers, as DottedAddress reads them
  int port = 0;
  std::string channel;          // empty: UDP over IP; else the channel's kind
  std::string channelSettings;  // the channel's own settings, as JSON text

  bool operator==(const ControllerReach&) const = default;
};

struct ControllerRow {
  std::int64_t id = 0;
  std::string name;
  bool named = false;  // false while the name is the address:port it was first met by
  std::string site;
  std::vector<std::string> tags;  // sorted
  ControllerReach reach;
  std::string userName;
  std::string passwordEnv;        // the name of an environment variable
  std::string passwordFile;       // the path of a file only its owner can read
  Fingerprint fingerprint;        // the device accepted at this row's address
  std::string fingerprintChange;  // "was ..., now ..." once another device answered; empty otherwise
  std::int64_t added = 0;
  std::optional<std::int64_t> lastAttempt;
  std::optional<std::int64_t> lastSuccess;
  std::optional<std::int64_t> lastBackup;
  std::string lastBackupArchive;
  std::optional<std::int64_t> lastProgramChange;
  std::optional<std::int64_t> lastCardChange;
  std::optional<std::int64_t> lastDataChange;
  std::string lastResult;  // the last job's outcome: "succeeded", "differs", "failed", ...
  std::string lastMessage;
  bool retired = false;
  // The history branch its versions were last committed to; empty before its first version.
  std::string historyBranch;
};

// What a new row is given; the rest starts empty.
struct NewController {
  std::string name;
  std::string site;
  std::vector<std::string> tags;
  ControllerReach reach;
  std::string userName;
  std::string passwordEnv;
  std::string passwordFile;
};

// Which rows a listing takes; empty fields take every row. Retired rows never.
struct RowFilter {
  std::optional<std::string> site;
  std::string tag;
};

}  // namespace corvane::plant
