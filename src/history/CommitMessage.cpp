/*
 * Builds a version's commit message from BackupFacts and reads trailers back out of one. Each
 * value that goes into the subject, body or a trailer passes through TrailerValue first, so a
 * stray line end in a fact cannot start a new line or a false trailer; MessageTrailers runs
 * libgit2's trailer parser on the finished text.
 */
#include "history/CommitMessage.h"

#include <git2.h>

#include <cctype>

#include "history/ChangedParts.h"
#include "history/GitLibrary.h"

namespace corvane::history {
namespace {

// An empty or all-blank value writes no trailer line at all.
void AddTrailer(std::string& message, const char* key, const std::string& value) {
  const std::string line = TrailerValue(value);
  if (!line.empty()) message += std::string(key) + ": " + line + "\n";
}

std::string Program(const BackupFacts& facts) {
  if (facts.programName.empty()) return "no program";
  return facts.programVersion.empty() ? facts.programName : facts.programName + " v" + facts.programVersion;
}

}  // namespace

std::string TrailerValue(const std::string& text) {
  std::string line;
  for (char c : text) line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
  const std::size_t begin = line.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  return line.substr(begin, line.find_last_not_of(' ') - begin + 1);
}

std::string ComposeMessage(const BackupFacts& facts, const std::vector<std::string>& changedParts, bool first,
                           const std::vector<std::string>& changeKinds) {
  // Without a controller name the address names the controller.
  const std::string name = TrailerValue(facts.controllerName.empty() ? facts.address : facts.controllerName);
  std::string message = TrailerValue(Program(facts) + " from " + name + ": " + facts.outcome) + "\n\n";

  std::string identity;
  for (const std::string* part : {&facts.address, &facts.cpu, &facts.firmware}) {
    const std::string text =
        TrailerValue(part == &facts.firmware && !part->empty() ? "firmware " + *part : *part);
    // The address is left out of the parentheses when it already is the name, so the same address
    // never shows twice in that sentence.
    if (text.empty() || (part == &facts.address && text == name)) continue;
    identity += (identity.empty() ? "" : ", ") + text;
  }
  message += "Backup of " + name + (identity.empty() ? "" : " (" + identity + ")");
  if (!facts.user.empty()) message += " by " + TrailerValue(facts.user + "@" + facts.host);
  message += ".\n";
  message += first ? std::string("The controller's first version.\n")
                   : "Changed since the last version: " + JoinParts(changedParts, 20) + "\n";
  // This blank line separates the body from the trailer block, which git reads only as the
  // message's last paragraph.
  message += "\n";

  AddTrailer(message, "Controller", name);
  AddTrailer(message, "Address", facts.address);
  AddTrailer(message, "Cpu", facts.cpu);
  AddTrailer(message, "Firmware", facts.firmware);
  AddTrailer(message, "Serial", facts.serial);
  AddTrailer(message, "Program", facts.programName);
  AddTrailer(message, "Program-Version", facts.programVersion);
  AddTrailer(message, "Outcome", facts.outcome);
#ifdef CORVANE_VERSION
  AddTrailer(message, "Corvane", CORVANE_VERSION);
#endif
  AddTrailer(message, "Archive", facts.archiveName);
  AddTrailer(message, "Archive-SHA256", facts.archiveSha256);
  std::string kinds;
  for (const std::string& kind : changeKinds) kinds += (kinds.empty() ? "" : ", ") + kind;
  // With no change kinds the joined text is empty and the trailer is skipped.
  AddTrailer(message, "Corvane-Change", kinds);
  return message;
}

std::map<std::string, std::string> MessageTrailers(const std::string& message) {
  const GitLibrary library;  // libgit2's allocator must be set up, also for a caller without a store
  std::map<std::string, std::string> found;
  git_message_trailer_array trailers{};
  if (git_message_trailers(&trailers, message.c_str()) != 0) return found;
  for (std::size_t i = 0; i < trailers.count; ++i)
    found[trailers.trailers[i].key] = trailers.trailers[i].value;
  // Keys and values have been copied into the map, so the array can be freed here.
  git_message_trailer_array_free(&trailers);
  return found;
}

}  // namespace corvane::history
