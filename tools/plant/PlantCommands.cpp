/*
 * Implements the corvane-plant inventory commands. ParsePlantRequest takes --data out of any
 * position, checks the remaining words against the command's entry in Shapes() and fills a
 * PlantRequest. RunPlantCommand then dispatches on the command name to a handler that opens an
 * Inventory on request.dataFolder, reads or changes it, and prints text lines or JSON. A
 * PlantError thrown there becomes an exit status through ExitFor, while an unreadable input file
 * or a refused password file is reported by its handler with its own status. PlantFleetJobText
 * turns a run request into a compact JSON job text.
 */
#include "PlantCommands.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "PlantExit.h"
#include "app/AppSettings.h"
#include "app/StartUp.h"
#include "base/FsPaths.h"
#include "jobs/FieldRules.h"
#include "jobs/JobSettings.h"
#include "jobs/PasswordSource.h"
#include "jobs/SecretMemory.h"
#include "plant/Inventory.h"
#include "plant/InventoryCsv.h"
#include "plant/PlantDatabase.h"
#include "plant/PlantError.h"
#include "plant/PlantNames.h"
#include "plant/PlantRebuild.h"
#include "plant/PlantStatus.h"

namespace corvane::plant_tool {
namespace {

using nlohmann::json;
using plant::ControllerRow;
using plant::Inventory;
using plant::PlantError;
using plant::PlantErrorKind;

// The options each command takes beside --data (which every command takes).
struct CommandShape {
  const char* name;
  // Counts of words left after the command and its options. For example, export takes 0 or 1: an
  // output path, or none for standard output.
  std::size_t minOperands;
  std::size_t maxOperands;
  // --json and --plan are flags; every other option here consumes the next word as its value.
  std::vector<std::string> options;
};

const std::vector<CommandShape>& Shapes() {
  // A function-local static is built once on the first call, so ParsePlantRequest can keep a
  // pointer into it after Shapes() returns.
  static const std::vector<CommandShape> shapes = {
      {"list", 0, 0, {"--site", "--tag", "--json"}},
      {"add", 2, 2, {"--site", "--tag", "--user", "--password-env", "--password-file"}},
      {"import", 1, 1, {}},
      {"export", 0, 1, {}},
      {"rename", 2, 2, {"--site"}},
      {"retire", 1, 1, {"--site"}},
      {"status", 0, 0, {"--stale", "--json", "--site", "--tag"}},
      {"rebuild", 0, 0, {}},
      {"run", 1, 1, {"--site", "--tag", "--parallel", "--plan", "--project", "--restart"}},
  };
  return shapes;
}

bool TakesValue(const std::string& option) {
  // Must agree with the flag branch in ParsePlantRequest, which sets request.plan or request.json
  // for exactly these two.
  return option != "--json" && option != "--plan";
}

int ExitFor(PlantErrorKind kind) {
  // ReadOnly gives kExitCannotCreate, NoFolder gives kExitNoInput and Io gives kExitIo. Every
  // other kind counts as bad data.
  switch (kind) {
    case PlantErrorKind::ReadOnly:
      return kExitCannotCreate;
    case PlantErrorKind::NoFolder:
      return kExitNoInput;
    case PlantErrorKind::Io:
      return kExitIo;
    default:
      return kExitBadData;
  }
}

std::string LocalTime(const std::optional<std::int64_t>& seconds) {
  // A missing time prints "never", as list and status show for a controller without that event.
  if (!seconds) return "never";
  const std::time_t time = static_cast<std::time_t>(*seconds);
  std::tm local{};
  // localtime_r fills the caller's struct instead of a shared one. The 32-byte buffer easily holds
  // the 16 characters of "YYYY-MM-DD HH:MM".
  localtime_r(&time, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

json UtcOrNull(const std::optional<std::int64_t>& seconds) {
  // A missing time becomes JSON null; otherwise the result is an ISO 8601 UTC string, so 0 gives
  // "1970-01-01T00:00:00Z".
  if (!seconds) return nullptr;
  const std::time_t time = static_cast<std::time_t>(*seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string Reach(const ControllerRow& row) {
  // For example, address "plc7" and port 4000 give "plc7:4000".
  return row.reach.address + ":" + std::to_string(row.reach.port);
}

std::string JoinedTags(const std::vector<std::string>& tags) {
  std::string text;
  // Joined with commas and no spaces: {"north","pumps"} gives "north,pumps", and no tags give "".
  for (const std::string& tag : tags) text += (text.empty() ? "" : ",") + tag;
  return text;
}

json RowJson(const ControllerRow& row) {
  // Status adds its change times and flags to this object. The three last-times go through
  // UtcOrNull, so a controller with no attempt has null there.
  return {{"name", row.name},
          {"named", row.named},
          {"site", row.site},
          {"tags", row.tags},
          {"address", row.reach.address},
          {"port", row.reach.port},
          {"channel", row.reach.channel},
          {"user", row.userName},
          {"passwordEnv", row.passwordEnv},
          {"passwordFile", row.passwordFile},
          {"cpu", row.fingerprint.cpuType},
          {"series", row.fingerprint.series},
          {"firmware", row.fingerprint.firmware},
          {"lastAttempt", UtcOrNull(row.lastAttempt)},
          {"lastSuccess", UtcOrNull(row.lastSuccess)},
          {"lastBackup", UtcOrNull(row.lastBackup)},
          {"lastResult", row.lastResult},
          {"lastMessage", row.lastMessage}};
}

// Names may be anything but control characters: JSON keeps bytes that are not UTF-8 readable.
std::string Dump(const json& value) {
  // An indent of -1 gives one compact line, and ensure_ascii false keeps non-ASCII text as UTF-8.
  // The replace handler writes U+FFFD for bytes that are not valid UTF-8 instead of throwing.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

plant::RowFilter FilterOf(const PlantRequest& request) {
  plant::RowFilter filter;
  filter.site = request.site;
  // Only the first tag filters. The parser allows a single --tag for list and status.
  if (!request.tags.empty()) filter.tag = request.tags.front();
  return filter;
}

int List(const PlantRequest& request) {
  Inventory inventory(request.dataFolder);
  bool first = true;
  // JSON rows are streamed one by one: no rows give "[]", and rows give "[", each row on its own
  // line, then "]".
  if (request.json) std::cout << "[";
  inventory.EachRow(FilterOf(request), [&](const ControllerRow& row) {
    if (request.json) {
      std::cout << (first ? "\n" : ",\n") << Dump(RowJson(row));
    } else {
      // Fixed-width columns. A longer name or reach pushes the rest of the line to the right
      // rather than being cut, and an empty site or tag list shows "-".
      std::printf("%-24s %-21s %-12s %-20s last backup %s\n", row.name.c_str(), Reach(row).c_str(),
                  row.site.empty() ? "-" : row.site.c_str(),
                  row.tags.empty() ? "-" : JoinedTags(row.tags).c_str(), LocalTime(row.lastBackup).c_str());
    }
    // Cleared after the first row, so later JSON rows get a leading comma and the closing bracket
    // knows that rows were written.
    first = false;
  });
  if (request.json) std::cout << (first ? "]\n" : "\n]\n");
  return kExitOk;
}

int Add(const PlantRequest& request, std::int64_t now) {
  plant::NewController controller;
  controller.name = request.operands[0];
  controller.reach = plant::ParseReach(request.operands[1], kDefaultPort);
  controller.site = request.site.value_or("");
  controller.tags = request.tags;
  controller.userName = request.user;
  controller.passwordEnv = request.passwordEnv;
  if (!request.passwordFile.empty()) {
    // The file is checked as a job reads it, so that a file others can read is refused now, not at
    // the first night's run; only its path is kept.
    std::string password;
    std::string error;
    SecretHold hold(true);
    hold.WipeAtEnd(password);
    // On failure, PasswordFromFile's reason is printed and the command ends with kExitBadData
    // before any Inventory is opened.
    if (!PasswordFromFile(request.passwordFile, password, error)) {
      std::cerr << "corvane-plant: " << error << "\n";
      return kExitBadData;
    }
    // A relative path that exists is stored in absolute form, so the stored value does not depend
    // on this command's working folder. An absolute path, or one that does not exist, is stored as
    // typed.
    controller.passwordFile =
        fs_paths::PathEntryExists(request.passwordFile) && request.passwordFile.front() != '/'
            ? std::string(std::filesystem::absolute(request.passwordFile))
            : request.passwordFile;
  }
  Inventory inventory(request.dataFolder);
  const ControllerRow row = inventory.Add(controller, now);
  std::cout << "added " << row.name << " at " << Reach(row)
            << (row.site.empty() ? "" : " (site " + row.site + ")") << "\n";
  return kExitOk;
}

int Import(const PlantRequest& request, std::int64_t now) {
  const std::string& path = request.operands[0];
  // A file that cannot be opened returns kExitNoInput before the Inventory is opened.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "corvane-plant: cannot read " << path << "\n";
    return kExitNoInput;
  }
  const std::vector<plant::NewController> controllers = plant::ReadInventoryCsv(in, path, kDefaultPort);
  Inventory inventory(request.dataFolder);
  // Import reports how many controllers were new and how many existing ones changed.
  const auto [added, changed] = inventory.Import(controllers, now);
  std::cout << "imported " << path << ": " << added << " added, " << changed << " changed\n";
  return kExitOk;
}

int Export(const PlantRequest& request) {
  Inventory inventory(request.dataFolder);
  auto write = [&](std::ostream& out) {
    // The header is written even when no rows follow, so an empty inventory exports as a
    // header-only CSV.
    plant::WriteInventoryCsvHeader(out);
    inventory.EachRow({}, [&](const ControllerRow& row) { plant::WriteInventoryCsvRow(out, row); });
  };
  if (request.operands.empty()) {
    write(std::cout);
    return kExitOk;
  }
  const std::string& path = request.operands[0];
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << "corvane-plant: cannot create " << path << "\n";
    return kExitCannotCreate;
  }
  write(out);
  // Closing flushes the buffer. A write that fails only at this point still fails the stream and
  // is reported with kExitIo.
  out.close();
  if (!out) {
    std::cerr << "corvane-plant: cannot write " << path << "\n";
    return kExitIo;
  }
  return kExitOk;
}

int Rename(const PlantRequest& request) {
  Inventory inventory(request.dataFolder);
  // request.site is passed as it is, and stays an empty optional when no --site was given.
  inventory.Rename(request.operands[0], request.operands[1], request.site);
  std::cout << "renamed " << request.operands[0] << " to " << request.operands[1] << "\n";
  return kExitOk;
}

int Retire(const PlantRequest& request) {
  Inventory inventory(request.dataFolder);
  inventory.Retire(request.operands[0], request.site);
  std::cout << "retired " << request.operands[0] << ": its records and history stay\n";
  return kExitOk;
}

std::string StatusWords(const plant::ControllerStatus& status) {
  std::string words;
  // Joins the words that apply with ", ". For example, a failed row whose fingerprint changed
  // gives "FAILED, ANOTHER DEVICE".
  auto add = [&](bool on, const char* word) {
    if (on) words += (words.empty() ? "" : ", ") + std::string(word);
  };
  add(status.neverBackedUp, "NEVER BACKED UP");
  // STALE is left out when NEVER BACKED UP already describes the row.
  add(status.stale && !status.neverBackedUp, "STALE");
  add(status.failed, "FAILED");
  add(status.fingerprintChanged, "ANOTHER DEVICE");
  // "fresh" appears only when none of the four conditions holds.
  return words.empty() ? "fresh" : words;
}

int Status(const PlantRequest& request, std::int64_t now) {
  Inventory inventory(request.dataFolder);
  int count = 0;
  int stale = 0;
  int never = 0;
  int failed = 0;
  int other = 0;
  if (request.json) std::cout << "{\"controllers\": [";
  inventory.EachRow(FilterOf(request), [&](const ControllerRow& row) {
    const plant::ControllerStatus status = plant::StatusOf(row, request.staleDays, now);
    // One row can add to several counters at once.
    stale += status.stale ? 1 : 0;
    never += status.neverBackedUp ? 1 : 0;
    failed += status.failed ? 1 : 0;
    other += status.fingerprintChanged ? 1 : 0;
    if (request.json) {
      json line = RowJson(row);
      line["lastProgramChange"] = UtcOrNull(row.lastProgramChange);
      line["lastCardChange"] = UtcOrNull(row.lastCardChange);
      line["lastDataChange"] = UtcOrNull(row.lastDataChange);
      line["stale"] = status.stale;
      line["neverBackedUp"] = status.neverBackedUp;
      line["failed"] = status.failed;
      // An empty fingerprintChange is written as null.
      line["fingerprintChange"] = row.fingerprintChange.empty() ? json(nullptr) : json(row.fingerprintChange);
      // count doubles as the first-row test: every row except the first is preceded by a comma.
      std::cout << (count == 0 ? "\n" : ",\n") << Dump(line);
    } else {
      std::cout << row.name << " (" << Reach(row) << "): " << StatusWords(status) << "\n"
                << "  last backup " << LocalTime(row.lastBackup) << ", last success "
                << LocalTime(row.lastSuccess) << "; changed: program " << LocalTime(row.lastProgramChange)
                << ", card files " << LocalTime(row.lastCardChange) << ", data "
                << LocalTime(row.lastDataChange) << "\n";
      if (!row.lastResult.empty())
        std::cout << "  last result " << row.lastResult
                  << (row.lastMessage.empty() ? "" : ": " + row.lastMessage) << "\n";
      if (status.fingerprintChanged)
        std::cout << "  another device answers: " << row.fingerprintChange << "\n";
    }
    ++count;
  });
  // Only the stale and failed counts decide the exit status. A row with another device answering
  // is reported but does not by itself give kExitNotFresh.
  const bool fresh = stale == 0 && failed == 0;
  if (request.json) {
    // With no rows, the output is {"controllers": [], "summary": {...}} on one line.
    std::cout << (count == 0 ? "" : "\n") << "], \"summary\": "
              << Dump({{"controllers", count},
                       {"stale", stale},
                       {"neverBackedUp", never},
                       {"failed", failed},
                       {"anotherDevice", other},
                       {"staleDays", request.staleDays}})
              << "}\n";
  } else {
    std::cout << count << " controllers: " << stale << " stale (" << never << " never backed up), " << failed
              << " failed, " << other << " with another device; stale after " << request.staleDays
              << " days\n";
  }
  return fresh ? kExitOk : kExitNotFresh;
}

// The backup history's folder as corvane's settings give it for this data folder.
std::string HistoryFolderOf(const std::string& dataFolder) {
  // The application identity is set before the user settings are opened. The data folder gets a
  // trailing slash before the history settings are read for it.
  SetApplicationIdentity();
  const auto settings = OpenUserSettings();
  SettingsReader reader(*settings);
  return ReadHistorySettings(reader, fs_paths::WithTrailingSlash(dataFolder)).folder;
}

int Rebuild(const PlantRequest& request, std::int64_t now) {
  const std::string history = HistoryFolderOf(request.dataFolder);
  const plant::RebuildReport report = plant::RebuildPlant(request.dataFolder, kDefaultPort, now, history);
  if (!report.setAside.empty()) std::cout << "the former database is kept as " << report.setAside << "\n";
  // Each refused entry goes to standard error, and any refused entry makes the exit status
  // kExitBadData.
  for (const std::string& refused : report.refused)
    std::cerr << "corvane-plant: not taken: " << refused << "\n";
  std::cout << "rebuilt " << plant::PlantDatabasePath(request.dataFolder) << " from "
            << fs_paths::WithTrailingSlash(request.dataFolder) << "JOBS.JSONL: " << report.controllers
            << " controllers, " << report.records << " job records (" << report.skipped << " lines skipped, "
            << report.refused.size() << " not taken)";
  // The versions part is printed only when versions from the history were taken in.
  if (report.versions > 0) std::cout << " and " << report.versions << " versions of " << history;
  std::cout << "\n";
  return report.refused.empty() ? kExitOk : kExitBadData;
}

}  // namespace

bool ParsePlantRequest(const std::vector<std::string>& args, PlantRequest& request, std::string& error) {
  std::vector<std::string> words;
  // --data is taken out wherever it stands, so "status --data /srv/d --stale 7" and "--data /srv/d
  // status --stale 7" parse alike. A later --data overwrites an earlier one.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--data") {
      if (i + 1 >= args.size()) {
        error = "--data needs a folder";
        return false;
      }
      request.dataFolder = args[++i];
    } else {
      words.push_back(args[i]);
    }
  }
  if (words.empty()) {
    error = "no command";
    return false;
  }
  // The first remaining word is the command. Each word after it is either an operand or an option
  // of that command.
  request.command = words[0];
  const CommandShape* shape = nullptr;
  for (const CommandShape& one : Shapes())
    if (request.command == one.name) shape = &one;
  if (shape == nullptr) {
    error = "no command " + request.command;
    return false;
  }
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Words that do not start with "--" are operands, which includes "-" and values such as "-5".
    if (word.size() < 2 || word.rfind("--", 0) != 0) {
      request.operands.push_back(word);
      continue;
    }
    if (std::find(shape->options.begin(), shape->options.end(), word) == shape->options.end()) {
      error = request.command + " takes no " + word;
      return false;
    }
    // --json and --plan take no value; the option that was seen sets its own flag to true.
    if (!TakesValue(word)) {
      (word == "--plan" ? request.plan : request.json) = true;
      continue;
    }
    if (i + 1 >= words.size()) {
      error = word + " needs a value";
      return false;
    }
    const std::string& value = words[++i];
    if (word == "--site") {
      request.site = value;
    } else if (word == "--tag") {
      // add and run collect every --tag. Any other command refuses a second --tag, because
      // FilterOf uses only the first.
      if (request.command != "add" && request.command != "run" && !request.tags.empty()) {
        error = request.command + " takes one --tag";
        return false;
      }
      request.tags.push_back(value);
    } else if (word == "--user") {
      request.user = value;
    } else if (word == "--password-env") {
      request.passwordEnv = value;
    } else if (word == "--password-file") {
      request.passwordFile = value;
    } else if (word == "--project") {
      request.project = value;
    } else if (word == "--restart") {
      request.restart = value;
    } else if (word == "--parallel") {
      try {
        std::size_t used = 0;
        // used must cover the whole value, so "4x" stops after 1 character and is refused. A value
        // outside the int range throws out_of_range, which is caught below with the same message.
        request.parallel = std::stoi(value, &used);
        if (used != value.size() || request.parallel < 1 || request.parallel > kMaxParallel)
          throw std::invalid_argument(value);
      } catch (const std::exception&) {
        error = "--parallel needs a number from 1 to " + std::to_string(kMaxParallel) + ", not " + value;
        return false;
      }
    } else if (word == "--stale") {
      try {
        std::size_t used = 0;
        request.staleDays = std::stoi(value, &used);
        // The same check as for --parallel, so "0" and "7d" are refused.
        if (used != value.size() || request.staleDays < 1) throw std::invalid_argument(value);
      } catch (const std::exception&) {
        error = "--stale needs a number of days of 1 or more, not " + value;
        return false;
      }
    }
  }
  // Checked after all options are read, so the order in which the two appear does not matter.
  if (!request.passwordEnv.empty() && !request.passwordFile.empty()) {
    error = "--password-env and --password-file exclude each other";
    return false;
  }
  // Operand counts are checked last. "rename a" gives "rename takes 2 arguments", and export's
  // message reads "0 or 1 arguments".
  if (request.operands.size() < shape->minOperands || request.operands.size() > shape->maxOperands) {
    error = request.command + " takes " +
            (shape->minOperands == shape->maxOperands
                 ? std::to_string(shape->minOperands)
                 : std::to_string(shape->minOperands) + " or " + std::to_string(shape->maxOperands)) +
            " arguments";
    return false;
  }
  return true;
}

std::string PlantFleetJobText(const PlantRequest& request) {
  // Keys are set only for the selectors given, so no --site and no --tag leave "inventory" as {}.
  json selection = json::object();
  if (request.site) selection["site"] = *request.site;
  if (!request.tags.empty()) selection["tags"] = request.tags;
  // "run nightly --site North" gives {"action":"nightly","inventory":{"site":"North"}}. The
  // default json object keeps its keys in sorted order.
  json job = {{"action", request.operands[0]}, {"inventory", selection}};
  // The project path is made absolute against the current folder at the time this text is built.
  if (!request.project.empty()) job["project"] = std::string(std::filesystem::absolute(request.project));
  if (!request.restart.empty()) job["restart"] = request.restart;
  return Dump(job);
}

int RunPlantCommand(const PlantRequest& request, std::int64_t now) {
  // Only PlantError is caught here; every other exception passes to the caller.
  try {
    if (request.command == "list") return List(request);
    if (request.command == "add") return Add(request, now);
    if (request.command == "import") return Import(request, now);
    if (request.command == "export") return Export(request);
    if (request.command == "rename") return Rename(request);
    if (request.command == "retire") return Retire(request);
    if (request.command == "status") return Status(request, now);
    if (request.command == "rebuild") return Rebuild(request, now);
  } catch (const PlantError& error) {
    std::cerr << "corvane-plant: " << error.what() << "\n";
    return ExitFor(error.Kind());
  }
  // A command not matched above, run among them, returns kExitUsage.
  return kExitUsage;
}

}  // namespace corvane::plant_tool
