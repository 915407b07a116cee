/*
 * Reads job records back from the records file, or from given text, and answers lookups over them.
 * Every reader goes through EachRecord. It skips blank lines, counts lines that are not JSON
 * objects, and stops as soon as a callback returns false. LinesOfFile or a capped text reader
 * supplies the numbered lines. HistoryOf turns each record into a view entry and keeps only the
 * newest `limit` of them. The other functions pick one record by line number, collect a record's
 * log lines, build a controller key, or find the newest archive that still exists, asking the
 * plant inventory first.
 */
#include "jobs/JobHistory.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "base/BoundedJson.h"
#include "base/BoundedRead.h"
#include "base/KeloError.h"
#include "jobs/FieldRules.h"
#include "jobs/JobRecord.h"
#include "jobs/JobRecordFiles.h"
#include "plant/Inventory.h"

namespace corvane {

// Walks one key per level. A level that is not an object or lacks the key gives "", and so does a
// final value that is not a string: {"port":502} with {"port"} gives "".
std::string RecordText(const nlohmann::json& record, std::initializer_list<const char*> path) {
  const nlohmann::json* at = &record;
  for (const char* key : path) {
    if (!at->is_object() || !at->contains(key)) return "";
    at = &(*at)[key];
  }
  return at->is_string() ? at->get<std::string>() : "";
}

namespace {

using json = nlohmann::json;

// Empty parts get no separator, so {"", "v2"} joined by " " is "v2", not " v2", and all-empty
// parts give "".
std::string Joined(const std::vector<std::string>& parts, const char* between) {
  std::string text;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += between;
    text += part;
  }
  return text;
}

std::string Steps(const json& record) {
  std::vector<std::string> names;
  if (record.contains("steps") && record["steps"].is_array())
    for (const json& step : record["steps"]) names.push_back(RecordText(step, {"step"}));
  // Only when no step that ran has a name (no "steps", an empty array, or steps without "step")
  // are the requested step names used instead.
  if (Joined(names, ", ").empty() && record.contains("requested") && record["requested"].is_object()) {
    const json& requested = record["requested"];
    if (requested.contains("steps") && requested["steps"].is_array())
      for (const json& step : requested["steps"])
        if (step.is_string()) names.push_back(step.get<std::string>());
  }
  return Joined(names, ", ");
}

// The address the job found comes first, then a fleet line's top-level "address", then every
// requested address joined.
std::string Controller(const json& record) {
  std::string address = RecordText(record, {"controller", "address"});
  if (address.empty()) address = RecordText(record, {"address"});
  if (address.empty() && record.contains("requested") && record["requested"].is_object() &&
      record["requested"].contains("addresses") && record["requested"]["addresses"].is_array()) {
    std::vector<std::string> asked;
    for (const json& one : record["requested"]["addresses"])
      if (one.is_string()) asked.push_back(one.get<std::string>());
    address = Joined(asked, ", ");
  }
  const std::string name = RecordText(record, {"name"});
  return name.empty() || name == address ? address : name + " (" + address + ")";
}

std::string Origin(const json& record) {
  const std::string origin = RecordText(record, {"origin"});
  if (!origin.empty()) return origin;
  // A record written without "origin" counts as a fleet line when it has "action", otherwise as a
  // console job.
  return record.contains("action") ? "fleet" : "console";
}

// The port a record's controller was reached at: a fleet line's "port", a job's "/PORT", else the
// default port.
int RecordPort(const json& record) {
  // A fleet line's integer "port" wins over the requested port text.
  if (record.contains("port") && record["port"].is_number_integer()) return record["port"].get<int>();
  const std::string asked = RecordText(record, {"requested", "port"});
  try {
    // std::stoi reads a leading number, so "502x" gives 502. Text with no number, or one out of
    // int range, throws and gives 0.
    return asked.empty() ? std::stoi(kDefaultPortText) : std::stoi(asked);
  } catch (const std::exception&) {
    return 0;
  }
}

// Records before the kinds were kept have none: their backups show no kind.
std::string Changes(const json& record) {
  // The same walk as RecordText, but it ends at an array. Entries that are not strings are
  // dropped.
  const json* kinds = &record;
  for (const char* key : {"history", "changeKinds"}) {
    if (!kinds->is_object() || !kinds->contains(key)) return "";
    kinds = &(*kinds)[key];
  }
  std::vector<std::string> names;
  if (kinds->is_array())
    for (const json& kind : *kinds)
      if (kind.is_string()) names.push_back(kind.get<std::string>());
  return Joined(names, ", ");
}

// The program joins name and version with a space, so a record without a version shows the name
// alone.
JobHistoryEntry Entry(const json& record, int line) {
  JobHistoryEntry entry;
  entry.line = line;
  entry.started = RecordText(record, {"started"});
  entry.origin = Origin(record);
  entry.controller = Controller(record);
  entry.program = Joined({RecordText(record, {"controller", "program", "name"}),
                          RecordText(record, {"controller", "program", "version"})},
                         " ");
  entry.steps = Steps(record);
  entry.outcome = RecordText(record, {"outcome"});
  entry.archive = RecordText(record, {"archive", "path"});
  entry.changes = Changes(record);
  return entry;
}

// The lines of the records: a file's read as it goes, or a text's.
using RecordLines = std::function<BoundedReadResult(const LineVisitor& line, int& tooLong)>;

RecordLines LinesOfFile(const std::string& path) {
  // The lambda holds `path` by reference, so it must run while the caller's string still lives.
  // Each caller here uses it within its own call.
  return [&path](const LineVisitor& line, int& tooLong) {
    // The older, compressed parts first: the records stay in the order they were written.
    return ReadJobRecordLines(path, kWholeFileLimit, line, tooLong);
  };
}

// Calls `record` with each line that is a JSON object; counts the others. A line longer than any
// record (kWholeFileLimit) ends the reading: `tooLong` is its number.
BoundedReadResult EachRecord(const RecordLines& lines, int& skipped, int& tooLong,
                             const std::function<bool(const json& record, int line)>& record) {
  return lines(
      [&](const std::string& text, int number) {
        // A line of only spaces, tabs or carriage returns is neither a record nor counted as
        // skipped.
        if (text.find_first_not_of(" \t\r") == std::string::npos) return true;
        json parsed;
        try {
          parsed = ParseJsonBounded(text, "line " + std::to_string(number), {.quoteDocument = false});
        } catch (const KeloError&) {
          // Text that does not parse is counted and passed over; reading goes on with the next
          // line.
          ++skipped;
          return true;
        }
        // Valid JSON that is not an object, such as an array or a number, is also counted as
        // skipped.
        if (!parsed.is_object()) {
          ++skipped;
          return true;
        }
        // The callback's answer goes back to the line reader: false stops the reading there.
        return record(parsed, number);
      },
      tooLong);
}

JobHistory HistoryOf(const RecordLines& lines, const std::string& path, std::size_t limit) {
  JobHistory history;
  std::deque<JobHistoryEntry> kept;
  int tooLong = 0;
  const BoundedReadResult read =
      EachRecord(lines, history.skipped, tooLong, [&](const json& record, int line) {
        kept.push_back(Entry(record, line));
        // The deque holds at most `limit` entries. With limit 5000 and 5003 records, the three
        // oldest are dropped and leftOut is 3. With limit 0, every record is dropped and counted.
        if (kept.size() > limit) {
          kept.pop_front();
          ++history.leftOut;
        }
        return true;
      });
  // A line that is too long counts as skipped and ends the reading; entries read before it are
  // kept.
  if (read == BoundedReadResult::TooLarge) {
    ++history.skipped;
    history.error = "line " + std::to_string(tooLong) + " of " + path + " is longer than " +
                    SizeText(kWholeFileLimit) +
                    ", more than a record ever holds: the records after it are not shown";
  } else if (read != BoundedReadResult::Ok) {
    history.error = BoundedReadMessage(read, path, kWholeFileLimit);
  }
  // Reversing first puts the latest written first, and the stable sort keeps that order among
  // equal start texts. The start times compare as text, which orders same-format UTC stamps by
  // time; a record without "started" ("") sorts last.
  history.entries.assign(kept.rbegin(), kept.rend());
  // Jobs running side by side append when they end: the newest start comes first.
  std::stable_sort(history.entries.begin(), history.entries.end(),
                   [](const JobHistoryEntry& a, const JobHistoryEntry& b) { return a.started > b.started; });
  return history;
}

}  // namespace

JobHistory ReadJobHistory(const std::string& path, std::size_t limit) {
  return HistoryOf(LinesOfFile(path), path, limit);
}

// The view's bytes are read during this call only, so they need to live only until it returns.
JobHistory ParseJobHistory(std::string_view text, const std::string& path, std::size_t limit) {
  return HistoryOf([text](const LineVisitor& line,
                          int& tooLong) { return LinesCapped(text, kWholeFileLimit, line, tooLong); },
                   path, limit);
}

std::optional<json> ReadJobRecord(const std::string& path, int line) {
  std::optional<json> found;
  int skipped = 0, tooLong = 0;
  EachRecord(LinesOfFile(path), skipped, tooLong, [&](const json& record, int number) {
    // Records before the wanted line keep the reading going; the first record past it stops the
    // reading. If the wanted line is blank or not a record, `found` stays empty.
    if (number != line) return number < line;
    found = record;
    return false;
  });
  return found;
}

std::vector<std::string> RecordLog(const json& record, std::string& note) {
  std::vector<std::string> lines;
  // The record's own lines are preferred; entries that are not strings are dropped.
  if (record.contains(kRecordLogLines) && record[kRecordLogLines].is_array()) {
    for (const json& line : record[kRecordLogLines])
      if (line.is_string()) lines.push_back(line.get<std::string>());
    note = "the log lines kept in the record";
    return lines;
  }
  const std::string file = RecordText(record, {"log"});
  if (file.empty()) {
    note = "the record keeps no log lines (written before they were kept): LOGFILE.TXT holds them";
    return lines;
  }
  std::string content;
  // If the log file is missing, too large or unreadable, no lines are returned and `note` carries
  // the read message.
  const BoundedReadResult read = ReadWholeFileCapped(file, kWholeFileLimit, content);
  if (read != BoundedReadResult::Ok) {
    note = BoundedReadMessage(read, file, kWholeFileLimit);
    return lines;
  }
  note = "the log file " + file;
  std::size_t begin = 0;
  // Splits on '\n' only, so "\r" stays in each line. "a\n\nb" gives "a", "", "b", and a trailing
  // newline adds no empty last line.
  while (begin < content.size()) {
    std::size_t end = content.find('\n', begin);
    if (end == std::string::npos) end = content.size();
    lines.push_back(content.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

std::string RecordControllerKey(const json& record, int defaultPort) {
  // A fleet line with both an integer port and an address is keyed directly from them.
  if (record.contains("port") && record["port"].is_number_integer() &&
      !RecordText(record, {"address"}).empty())
    return RecordText(record, {"address"}) + ":" + std::to_string(record["port"].get<int>());
  std::string address = RecordText(record, {"controller", "address"});
  const json* asked = record.contains("requested") ? &record["requested"] : nullptr;
  // Of several requested addresses, only the last one is used.
  if (address.empty() && asked && asked->is_object() && asked->contains("addresses") &&
      (*asked)["addresses"].is_array() && !(*asked)["addresses"].empty() &&
      (*asked)["addresses"].back().is_string())
    address = (*asked)["addresses"].back().get<std::string>();
  if (address.empty()) return "";
  const std::string port = asked && asked->is_object() ? RecordText(*asked, {"port"}) : "";
  return address + ":" + (port.empty() ? std::to_string(defaultPort) : port);
}

void EachJobRecord(const std::string& path, const std::function<bool(const json& record)>& record) {
  int skipped = 0, tooLong = 0;
  // The line numbers and the skipped counts are dropped; the callback still stops the reading by
  // returning false.
  EachRecord(LinesOfFile(path), skipped, tooLong, [&](const json& line, int) { return record(line); });
}

std::optional<std::string> LatestBackupOf(const std::string& path, const std::string& address,
                                          std::optional<int> port) {
  std::optional<std::string> latest;
  std::string latestStarted;
  int skipped = 0, tooLong = 0;
  EachRecord(LinesOfFile(path), skipped, tooLong, [&](const json& record, int) {
    const std::string archive = RecordText(record, {"archive", "path"});
    const std::string started = RecordText(record, {"started"});
    // Cheap checks come before the file check. An equal start time passes, so of equal starts the
    // later-written record wins. Only the address the job found is matched.
    if (archive.empty() || RecordText(record, {"controller", "address"}) != address ||
        started < latestStarted)
      return true;
    // RecordPort treats a record with no port as made at the default port.
    if (port && RecordPort(record) != *port) return true;
    const std::string outcome = RecordText(record, {"outcome"});
    if (outcome != "succeeded" && outcome != "differs") return true;
    std::error_code gone;
    // An archive that has been moved or deleted is passed over, so an older one that still exists
    // can win. The error_code overload reports problems without throwing.
    if (!std::filesystem::is_regular_file(archive, gone)) return true;
    latest = archive;
    latestStarted = started;
    return true;
  });
  return latest;
}

}  // namespace corvane

namespace corvane {

std::optional<std::string> LatestBackupOfController(const std::string& dataFolder, const std::string& address,
                                                    int port) {
  try {
    plant::Inventory inventory(dataFolder);
    // The inventory's archive is returned only while it is still a regular file.
    if (const auto row = inventory.FindByReach({address, port, "", ""});
        row && !row->lastBackupArchive.empty()) {
      std::error_code gone;
      if (std::filesystem::is_regular_file(row->lastBackupArchive, gone)) return row->lastBackupArchive;
    }
  } catch (const std::exception&) {
    // Without the inventory the job records still say which backup is the controller's.
  }
  // This is reached when the inventory cannot be opened, has no row or archive for this reach, or
  // holds an archive that is gone. The port is always passed here, so the records are filtered by
  // it.
  return LatestBackupOf(dataFolder + kJobRecordFile, address, port);
}

}  // namespace corvane
