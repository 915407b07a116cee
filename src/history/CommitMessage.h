#pragma once
// The commit message of one version: a subject a person reads in any git tool, a sentence on what
// changed, and trailers ("Key: value" lines at the end) that the history reads back.
//
//   MYPLANT v1.2 from Press 1: succeeded
//
//   Backup of Press 1 (192.0.2.10:61682, CPU-K, firmware 3.1) by service@plant-pc.
//   Changed since the last version: //LOG/A.TXT
//
//   Controller: Press 1
//   Address: 192.0.2.10:61682
//   ...
//   Archive-SHA256: 9f86d0...
//   Corvane-Change: program, card
#include <map>
#include <string>
#include <vector>

#include "history/HistoryTypes.h"

namespace corvane::history {

std::string ComposeMessage(const BackupFacts& facts, const std::vector<std::string>& changedParts, bool first,
                           const std::vector<std::string>& changeKinds);

// The trailers of a message by key (the last one wins); texts that hold none give an empty map.
std::map<std::string, std::string> MessageTrailers(const std::string& message);

// One line of a trailer value: control characters become blanks, blanks at the ends go.
std::string TrailerValue(const std::string& text);

}  // namespace corvane::history
