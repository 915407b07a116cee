/*
 * Reads a fleet job file into a FleetJob, refusing it with one message at the first problem. The
 * text is capped in size, parsed with bounded nesting, and then refused outright if any key
 * anywhere names a password in clear. Next come the top-level fields and the keys that belong only
 * to certain actions. Last, the controllers are gathered, inventory rows first and then the listed
 * ones, and each is read with the file's values as its defaults. A repeated address:port is set
 * aside as a duplicate; a repeated name or folder name refuses the file.
 */
#include "jobs/FleetJobFile.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/BoundedJson.h"
#include "base/BoundedRead.h"
#include "base/DottedAddress.h"
#include "base/KeloError.h"
#include "jobs/FleetInventory.h"
#include "jobs/JobSteps.h"
#include "jobs/PasswordSource.h"
#include "projects/KeloProject.h"

namespace corvane {
namespace {

using json = nlohmann::json;

// A job file is a short list; anything larger is not one.
constexpr std::size_t kMaxJobFile = 4 * 1024 * 1024;
// 600000 ms, so a timeout is at most ten minutes.
constexpr int kMaxTimeoutMs = 600000;
// More than any plant has; bounds the budget's numbers.
constexpr int kMaxControllers = 100000;

std::string Lower(std::string text) {
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Keys that would hold a secret in clear. The two that name where a password is are not among them.
bool NamesClearPassword(const std::string& key) {
  // The exemption is exact: "PasswordEnv" in another letter case is still refused.
  if (key == "passwordEnv" || key == "passwordFile") return false;
  const std::string lower = Lower(key);
  // A substring match in any case, so keys such as "routePassword" or "PWD_hint" refuse the file
  // too; only keys are looked at, never values.
  for (const char* word : {"password", "passwd", "pwd", "passphrase", "secret"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

// The first key anywhere in the document that names a password in clear, with where it is. The
// recursion is as deep as the document, which the parser bounds.
bool FindClearPassword(const json& value, const std::string& where, std::string& found) {
  // For example, {"controllers": [{"x": 1}, {"password": "…"}]} gives found = key "password" of
  // entry 2. Nested arrays stack their places, as in " of entry 1 of entry 3".
  if (value.is_object()) {
    for (const auto& [key, inner] : value.items()) {
      if (NamesClearPassword(key)) {
        found = "key \"" + key + "\"" + where;
        return true;
      }
      if (FindClearPassword(inner, where, found)) return true;
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i)
      if (FindClearPassword(value[i], " of entry " + std::to_string(i + 1) + where, found)) return true;
  }
  return false;
}

std::string FolderOf(const std::string& path) {
  // The result keeps its trailing slash: "jobs/a.json" gives "jobs/" and "a.json" gives "".
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Beside(const std::string& jobFile, const std::string& path) {
  // A relative path is taken from the job file's folder: "jobs/a.json" with "pw.txt" gives
  // "jobs/pw.txt". Absolute and empty paths come back unchanged.
  if (path.empty() || path[0] == '/') return path;
  const std::string folder = FolderOf(jobFile);
  return folder.empty() ? path : folder + path;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::error_code ignored;
  // If the current folder cannot be read, the error is ignored and the path is joined to an empty
  // path instead.
  return (std::filesystem::current_path(ignored) / path).lexically_normal().string();
}

// The name as a file name: letters, digits, ".", "-" and "_" kept, anything else "_".
std::string FolderName(const std::string& name) {
  std::string folder;
  for (const char c : name)
    folder += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ? c : '_';
  // Nor "." or "..", nor the run's own files.
  const std::string lower = Lower(folder);
  // An empty name also passes this test, as it has no character other than '.', and becomes "_". A
  // case-blind match such as "Summary.CSV" becomes "_Summary.CSV".
  if (folder.find_first_not_of('.') == std::string::npos || lower == "results.jsonl" ||
      lower == "summary.csv")
    folder = "_" + folder;
  return folder;
}

// The job file's restart words in any letter case.
bool ParseRestartKind(const std::string& word, int& kind) {
  std::string upper;
  for (const char c : word) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The word is upper-cased first, so "cold" and "Cold" both work. On failure `kind` is left as it
  // was.
  const std::optional<int> parsed = RestartKindFromWord(upper);
  if (parsed) kind = *parsed;
  return parsed.has_value();
}

// "backup, compare, load, flash, setClock or restart"
std::string ActionWords() {
  std::string words;
  std::vector<const char*> all;
  for (const JobStep& step : JobSteps())
    if (step.fleetAction) all.push_back(step.fleetAction);
  // One action gives just its word, two give "a or b", and more are separated by commas with "or"
  // before the last.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0) words += i + 1 == all.size() ? " or " : ", ";
    words += all[i];
  }
  return words;
}

// Reads the typed fields of one object, with the object's place for messages.
class Fields {
 public:
  // Holds references to the object and to the caller's error text, so both must outlive it. Each
  // reader returns true and leaves `out` alone when the key is absent, which keeps the caller's
  // defaults.
  Fields(const json& object, std::string where, std::string& error)
      : object_(object), where_(std::move(where)), error_(error) {}

  bool Known(std::initializer_list<const char*> keys) {
    // With nlohmann's default map, keys come in sorted order, so the alphabetically first unknown
    // key is the one reported.
    for (const auto& item : object_.items()) {
      const std::string& key = item.key();
      if (std::find_if(keys.begin(), keys.end(), [&key](const char* k) { return key == k; }) == keys.end())
        return Fail("unknown key \"" + key + "\"" + where_);
    }
    return true;
  }
  bool Has(const char* key) const { return object_.contains(key); }

  bool Text(const char* key, std::string& out) {
    if (!object_.contains(key)) return true;
    const json& value = object_.at(key);
    if (!value.is_string()) return Fail(std::string("\"") + key + "\"" + where_ + " must be a text");
    out = value.get<std::string>();
    return true;
  }
  bool Number(const char* key, int low, int high, std::optional<int>& out) {
    if (!object_.contains(key)) return true;
    const json& value = object_.at(key);
    // Floats such as 5.0 are refused. The bounds are checked on the long long value before the
    // cast, so the int cannot overflow.
    if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high)
      return Fail(std::string("\"") + key + "\"" + where_ + " must be a whole number from " +
                  std::to_string(low) + " to " + std::to_string(high));
    out = static_cast<int>(value.get<long long>());
    return true;
  }
  bool Flag(const char* key, std::optional<bool>& out) {
    if (!object_.contains(key)) return true;
    const json& value = object_.at(key);
    if (!value.is_boolean()) return Fail(std::string("\"") + key + "\"" + where_ + " must be true or false");
    out = value.get<bool>();
    return true;
  }
  bool Fail(const std::string& text) {
    error_ = text;
    return false;
  }

 private:
  const json& object_;
  std::string where_;
  std::string& error_;
};

// The credentials an object names (the file's defaults or one controller's).
struct Credentials {
  std::string user;
  std::string passwordEnv;
  std::string passwordFile;
};

bool ReadCredentials(Fields& fields, Credentials& credentials) {
  if (!fields.Text("user", credentials.user) || !fields.Text("passwordEnv", credentials.passwordEnv) ||
      !fields.Text("passwordFile", credentials.passwordFile))
    return false;
  // Empty texts count as not given, so "passwordEnv": "" next to a "passwordFile" passes.
  if (!credentials.passwordEnv.empty() && !credentials.passwordFile.empty())
    return fields.Fail("give either \"passwordEnv\" or \"passwordFile\", not both");
  return true;
}

// What a person must do for a password that is not there yet: "set VAR" for an unset or empty
// variable, "create FILE" for a password file that does not exist; empty for any other problem,
// which refuses the file.
std::string MissingPassword(const std::string& jobFile, const Credentials& credentials) {
  // The variable wins when both are named. A malformed variable name returns empty, which refuses
  // the file instead of waiting for a value.
  if (!credentials.passwordEnv.empty()) {
    const char* value = std::getenv(credentials.passwordEnv.c_str());
    return IsVariableName(credentials.passwordEnv) && (value == nullptr || *value == '\0')
               ? "set " + credentials.passwordEnv
               : std::string();
  }
  const std::string file = Beside(jobFile, credentials.passwordFile);
  struct stat st {};
  // Only ENOENT counts as missing. A dangling symbolic link exists for lstat, and an unreadable
  // folder gives another errno; both return empty and refuse the file.
  if (!credentials.passwordFile.empty() && ::lstat(file.c_str(), &st) != 0 && errno == ENOENT)
    return "create " + file + " (mode 600)";
  return {};
}

bool ResolvePassword(const std::string& jobFile, const Credentials& credentials, std::string& password,
                     std::string& error) {
  if (!credentials.passwordEnv.empty()) return PasswordFromVariable(credentials.passwordEnv, password, error);
  if (!credentials.passwordFile.empty())
    return PasswordFromFile(Beside(jobFile, credentials.passwordFile), password, error);
  // With neither source named, the password is empty and the read succeeds.
  password.clear();
  return true;
}

bool CheckProject(const std::string& path, std::string& error) {
  struct stat st {};
  // stat follows links, so a link to a regular file passes.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "the project " + path + " is not there";
    return false;
  }
  const std::size_t dot = path.rfind('.');
  // Only a dot in the last path part counts. With no slash, rfind returns npos and npos + 1 wraps
  // to 0, so "proj.zip" is still read as ".zip", while "/a.b/proj" has no extension.
  const TProjectKind kind = dot == std::string::npos || dot < path.rfind('/') + 1
                                ? TProjectKind::pkUnknown
                                : KindFromExtension(path.substr(dot));
  if (kind != TProjectKind::pkZip && kind != TProjectKind::pkPiz && kind != TProjectKind::pkProgram) {
    error = "the project " + path + " is neither a .zip or .piz archive nor a program file";
    return false;
  }
  return true;
}

// A controller's channel and its kind's keys; the keys of another kind are mistakes.
bool ReadChannel(Fields& entry, const std::string& where, const std::string& routePassword,
                 ChannelSettings& channel) {
  std::string word;
  if (!entry.Text("channel", word)) return false;
  // Without "channel", `channel.name` keeps the value the caller's ChannelSettings came with.
  if (entry.Has("channel")) {
    const auto name = ChannelNameFromWord(word);
    if (!name)
      return entry.Fail("\"channel\"" + where + " takes " + ChannelWords() + ", not \"" + word + "\"");
    channel.name = *name;
  }
  // Each key lists the one or two channel kinds it belongs to; a kind written twice means one
  // kind. The error names only the first kind, so "station" under the wrong channel is said to
  // belong to the serial one.
  static const struct {
    const char* key;
    std::string ChannelSettings::*field;
    ChannelName kinds[2];
  } kKeys[] = {
      {"com", &ChannelSettings::com, {ChannelName::Serial, ChannelName::Serial}},
      {"baud", &ChannelSettings::baud, {ChannelName::Serial, ChannelName::Serial}},
      {"station", &ChannelSettings::station, {ChannelName::Serial, ChannelName::Usb}},
      {"route", &ChannelSettings::routeServer, {ChannelName::Route, ChannelName::Route}},
      {"routeUser", &ChannelSettings::routeUser, {ChannelName::Route, ChannelName::Route}},
      {"routePlc", &ChannelSettings::routePlc, {ChannelName::Route, ChannelName::Route}},
  };
  for (const auto& key : kKeys) {
    if (!entry.Has(key.key)) continue;
    if (channel.name != key.kinds[0] && channel.name != key.kinds[1])
      return entry.Fail(std::string("\"") + key.key + "\"" + where + " belongs to the channel " +
                        ChannelKindOf(key.kinds[0]).word);
    if (!entry.Text(key.key, channel.*key.field)) return false;
  }
  const ChannelSettingNames names{"\"com\"",       "\"baud\"",     "\"station\"",      "\"route\"",
                                  "\"routeUser\"", "\"routePlc\"", "the channel ROUTE"};
  // The names given here let the shared check word its problem in the job file's own keys.
  if (const std::string problem = ChannelSettingsProblem(channel, names); !problem.empty())
    return entry.Fail(problem + where);
  if (channel.name == ChannelName::Route) {
    // A route password comes only from the caller's `routePassword`, never from the file, which
    // the clear-password check would refuse anyway.
    if (routePassword.empty())
      return entry.Fail("the channel ROUTE" + where +
                        " takes the routing service's password from CORVANE_ROUTE_PASSWORD");
    channel.routePassword = routePassword;
  }
  return true;
}

bool ParseDocument(std::string_view text, const std::string& path, json& document, std::string& error) {
  // This repeats ReadFleetJob's cap for text handed straight to ParseFleetJob.
  if (text.size() > kMaxJobFile) {
    error = "the job file " + BoundedReadMessage(BoundedReadResult::TooLarge, path, kMaxJobFile);
    return false;
  }
  try {
    // Bounded nesting keeps the walks below (FindClearPassword) within their stack; the parser's
    // text is left out, since it could quote a password.
    document = ParseJsonBounded(std::string(text), "the job file " + path, {.quoteDocument = false});
  } catch (const KeloError& e) {
    error = e.what();
    return false;
  }
  if (!document.is_object()) {
    error = "the job file " + path + " must hold one JSON object";
    return false;
  }
  return true;
}

}  // namespace

const char* VerifyFailureWord(VerifyFailure what) {
  // Any value other than Restore reads as "stop".
  return what == VerifyFailure::Restore ? "restore" : "stop";
}

std::string RemoteUrlProblem(const std::string& url) {
  // A URL without "://" is never flagged, so scp-style "git@host:repo" passes.
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const std::size_t start = scheme + 3;
  const std::size_t end = url.find('/', start);
  const std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos)
    return "holds a password; let the ssh agent or git's credential helper give it";
  return {};
}

std::string FleetFolderName(const std::string& name) {
  return FolderName(name);
}

bool ReadFleetJob(const std::string& path, const FleetDefaults& defaults, FleetJob& job, std::string& error,
                  const std::string& routePassword, const std::string& dataFolder) {
  std::string text;
  // Refused by its size before it is read: a huge file must not cost its size in memory first.
  const BoundedReadResult read = ReadWholeFileCapped(path, kMaxJobFile, text);
  if (read == BoundedReadResult::CannotOpen) {
    error = "cannot open the job file " + path;
    return false;
  }
  if (read != BoundedReadResult::Ok) {
    error = "the job file " + BoundedReadMessage(read, path, kMaxJobFile);
    return false;
  }
  return ParseFleetJob(text, path, defaults, job, error, routePassword, dataFolder);
}

bool ParseFleetJob(std::string_view text, const std::string& path, const FleetDefaults& defaults,
                   FleetJob& job, std::string& error, const std::string& routePassword,
                   const std::string& dataFolder) {
  // On false, `job` may already hold fields written before the failing step.
  json document;
  if (!ParseDocument(text, path, document, error)) return false;
  // First of all: a password in clear refuses the file, whatever else is wrong with it.
  if (std::string found; FindClearPassword(document, "", found)) {
    error =
        "the job file " + path + " names a password in clear (" + found +
        "); name an environment variable (\"passwordEnv\") or a file only you can read (\"passwordFile\")";
    return false;
  }

  // The calls in the chain below run in order, and the first failure stops it, so their order
  // decides which problem is reported.
  Fields top(document, " of the job file", error);
  std::string actionWord, restartWord, project;
  std::optional<bool> compareData, dataOnly, newDevice, backupFirst;
  std::optional<int> port, timeout, canary, batchSize;
  std::string onVerifyFailure;
  Credentials common;
  std::string metricsFile;
  std::optional<bool> notifyData;
  std::optional<int> staleDays;
  if (!top.Known({"action",      "project",      "compareData",       "dataOnly",
                  "restart",     "port",         "timeoutMs",         "user",
                  "passwordEnv", "passwordFile", "comment",           "controllers",
                  "inventory",   "historySite",  "historyRemote",     "metricsFile",
                  "newDevice",   "backupFirst",  "onVerifyFailure",   "canary",
                  "batchSize",   "maxFailures",  "maxFailurePercent", "notify",
                  "notifyData",  "staleDays"}) ||
      !top.Text("notify", job.notify) || !top.Flag("notifyData", notifyData) ||
      !top.Number("staleDays", 1, 3650, staleDays) || !top.Text("historySite", job.historySite) ||
      !top.Text("historyRemote", job.historyRemote) || !top.Text("metricsFile", metricsFile) ||
      !top.Flag("compareData", compareData) || !top.Flag("dataOnly", dataOnly) ||
      !top.Flag("newDevice", newDevice) || !top.Text("action", actionWord) ||
      !top.Text("restart", restartWord) || !top.Text("project", project) ||
      !top.Number("port", 1, 65535, port) || !top.Number("timeoutMs", 1, kMaxTimeoutMs, timeout) ||
      !ReadCredentials(top, common) || !top.Flag("backupFirst", backupFirst) ||
      !top.Text("onVerifyFailure", onVerifyFailure) || !top.Number("canary", 0, kMaxControllers, canary) ||
      !top.Number("batchSize", 0, kMaxControllers, batchSize) ||
      !top.Number("maxFailures", 0, kMaxControllers, job.maxFailures) ||
      !top.Number("maxFailurePercent", 0, 100, job.maxFailurePercent))
    return false;
  // Both optionals are tested for presence, so "maxFailures": 0 together with a percent is refused
  // as well.
  if (job.maxFailures && job.maxFailurePercent)
    return top.Fail("give either \"maxFailures\" or \"maxFailurePercent\", not both");
  job.canary = canary.value_or(0);
  job.batchSize = batchSize.value_or(0);
  // Checked after the typed reads, so a non-text "action" is reported as that first.
  if (!top.Has("action")) return top.Fail("the job file names no \"action\"");
  job.notifyData = notifyData.value_or(false);
  if (staleDays) job.staleDays = *staleDays;
  if (!common.passwordEnv.empty()) job.passwordVariables.push_back(common.passwordEnv);
  // Credentials of a remote come from the ssh agent or the git credential helper, never from here.
  if (const std::string why = RemoteUrlProblem(job.historyRemote); !why.empty())
    return top.Fail("\"historyRemote\" " + why);
  // Taken from the job file's folder, then made absolute against the current folder.
  if (!metricsFile.empty()) job.metricsFile = Absolute(Beside(path, metricsFile));
  job.action = FindFleetAction(actionWord);
  if (!job.action) return top.Fail("\"" + actionWord + "\" is no action; take " + ActionWords());
  // The restart action takes its kind from "restart"; a load may be followed by a restart.
  const bool restartAction = job.action->value == StepValue::RestartKind;
  if (!restartWord.empty()) {
    // FindFleetAction and FindStep results are compared as pointers to the same step.
    if (!restartAction && job.action != FindStep(kStepLoad))
      return top.Fail("\"restart\" belongs to the actions restart and load");
    if (!ParseRestartKind(restartWord, job.restartKind))
      return top.Fail("\"restart\" takes COLD, HOT or RUN, not \"" + restartWord + "\"");
    job.restart = true;
  } else if (restartAction) {
    return top.Fail(std::string("the ") + FleetActionName(job.action) +
                    " action needs \"restart\": COLD, HOT or RUN");
  }
  const bool takesProject = job.action->value == StepValue::Project;
  if (!project.empty() && !takesProject)
    return top.Fail("\"project\" belongs to the load and compare actions");
  if (compareData && job.action != FindStep(kStepCompare))
    return top.Fail("\"compareData\" belongs to the compare action");
  job.compareData = compareData.value_or(false);
  if (dataOnly && job.action != FindStep(kStepLoad))
    return top.Fail("\"dataOnly\" belongs to the load action");
  job.dataOnly = dataOnly.value_or(false);
  job.newDevice = newDevice.value_or(false);
  // A load or a flash backs each controller up first unless the file says not to.
  if (backupFirst && !job.action->backupFirst)
    return top.Fail("\"backupFirst\" belongs to the load and flash actions");
  // The default is true, but only for actions that back up.
  job.backupFirst = job.action->backupFirst && backupFirst.value_or(true);
  if (!onVerifyFailure.empty()) {
    if (job.action != FindStep(kStepLoad)) return top.Fail("\"onVerifyFailure\" belongs to the load action");
    if (onVerifyFailure != "stop" && onVerifyFailure != "restore")
      return top.Fail("\"onVerifyFailure\" takes \"stop\" or \"restore\", not \"" + onVerifyFailure + "\"");
    job.onVerifyFailure = onVerifyFailure == "restore" ? VerifyFailure::Restore : VerifyFailure::Stop;
  }
  // Checked after the default is applied, so this also fires when "backupFirst": false is given
  // and "restore" is asked for.
  if (job.onVerifyFailure == VerifyFailure::Restore && !job.backupFirst)
    return top.Fail(
        "\"onVerifyFailure\": \"restore\" loads the pre-load backup, which \"backupFirst\": false leaves "
        "out");

  // The inventory's rows come first, then the controllers the file lists (which may add some that
  // are not in the inventory); a listed controller reached as a row is does not run twice.
  std::vector<InventoryEntry> entries;
  if (top.Has("inventory") && !InventoryEntries(document["inventory"], dataFolder, entries, error))
    return false;
  if (document.contains("controllers")) {
    const json& list = document["controllers"];
    // An empty list is accepted when the inventory supplied entries.
    if (!list.is_array() || (list.empty() && entries.empty()))
      return top.Fail("the job file needs \"controllers\": a list of at least one controller");
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!list[i].is_object())
        return top.Fail("controller " + std::to_string(i + 1) + " must be a JSON object");
      // The controller by its number, and by its name where it has one that can be shown whole.
      const std::string numbered = " of controller " + std::to_string(i + 1);
      std::string where = numbered;
      if (list[i].contains("name") && list[i]["name"].is_string()) {
        const std::string named = list[i]["name"].get<std::string>();
        // A name too long or empty is left out of the place, but the number still shows.
        if (!named.empty() && named.size() <= kMaxControllerNameBytes) where += " (" + named + ")";
      }
      entries.push_back({list[i], where, numbered});
    }
  } else if (entries.empty()) {
    return top.Fail(
        "the job file needs \"controllers\": a list of at least one controller (or \"inventory\": the rows "
        "of the plant inventory)");
  }

  std::map<std::string, std::string> byKey;  // address:port -> the name that runs it
  std::set<std::string> names, folders;
  for (const InventoryEntry& listed : entries) {
    const std::string& where = listed.where;
    // Inventory entries have no separate numbered form, so their `where` serves both.
    const std::string& numbered = listed.numbered.empty() ? listed.where : listed.numbered;
    Fields entry(listed.entry, where, error);
    FleetController c;
    std::optional<int> ownPort, ownTimeout;
    std::string ownProject;
    Credentials own;
    if (!entry.Known({"name", "address", "port", "timeoutMs", "user", "passwordEnv", "passwordFile",
                      "project", "comment", "channel", "com", "baud", "station", "route", "routeUser",
                      "routePlc"}) ||
        !ReadChannel(entry, where, routePassword, c.channel) || !entry.Text("name", c.name) ||
        !entry.Text("address", c.address) || !entry.Text("project", ownProject) ||
        !entry.Number("port", 1, 65535, ownPort) ||
        !entry.Number("timeoutMs", 1, kMaxTimeoutMs, ownTimeout) || !ReadCredentials(entry, own))
      return false;

    if (c.channel.Addressed()) {
      // The search reaches a controller by its dotted address only, read in decimal as the connection
      // reads it ("010" is ten).
      const auto address = ParseDottedAddress(c.address);
      // A non-IPv4 address is refused here.
      if (!address) return entry.Fail("\"address\"" + where + " must be an IPv4 address such as 192.0.2.10");
      in_addr parsed{};
      parsed.s_addr = *address;
      char dotted[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &parsed, dotted, sizeof dotted);
      c.address = dotted;
    } else if (entry.Has("address")) {
      // An unaddressed channel refuses "address" even when it is empty.
      return entry.Fail(std::string("\"address\"") + where + " belongs to the channels UDP and TCP; " +
                        ChannelKindOf(c.channel.name).word + " reaches the controller on its line");
    }
    // The controller's own port wins, then the file's, then the caller's default; the same holds
    // for the timeout below.
    c.port = static_cast<uint16_t>(ownPort.value_or(port.value_or(defaults.port)));
    c.timeoutMs = ownTimeout.value_or(timeout.value_or(defaults.timeoutMs));
    // A controller without a name takes its key, and that too must fit the length limit below.
    if (c.name.empty()) c.name = c.Key();
    if (c.name.size() > kMaxControllerNameBytes)
      return entry.Fail("\"name\"" + numbered + " is " + std::to_string(c.name.size()) +
                        " bytes long; at most " + std::to_string(kMaxControllerNameBytes) + " are taken");

    // A controller's own credentials replace the file's as a whole.
    const bool ownCredentials = entry.Has("user") || entry.Has("passwordEnv") || entry.Has("passwordFile");
    const Credentials& credentials = ownCredentials ? own : common;
    if (!own.passwordEnv.empty()) job.passwordVariables.push_back(own.passwordEnv);
    c.user = credentials.user;
    std::string problem;
    if (!ResolvePassword(path, credentials, c.password, problem)) {
      // A password not there yet fails this controller alone when its turn comes; the others run.
      c.passwordMissing = MissingPassword(path, credentials);
      // where.substr(4) drops the leading " of ", turning " of controller 3 (press)" into
      // "controller 3 (press)".
      if (c.passwordMissing.empty()) return entry.Fail(where.substr(4) + ": " + problem);
    }

    if (!ownProject.empty() && !takesProject)
      return entry.Fail("\"project\"" + where + " belongs to the load and compare actions");
    if (takesProject) {
      const std::string chosen = ownProject.empty() ? project : ownProject;
      if (chosen.empty())
        return entry.Fail(std::string("the ") + FleetActionName(job.action) +
                          " action needs a \"project\" for" + where.substr(3));
      // Each controller's project is stored as an absolute path, checked here to be a regular file
      // with a known extension.
      c.project = Absolute(Beside(path, chosen));
      if (!CheckProject(c.project, problem)) return entry.Fail(where.substr(4) + ": " + problem);
    }

    // The first entry for an address:port keeps it; later ones are set aside as duplicates before
    // the name checks, so their names never clash. Since inventory rows come first, a listed
    // controller that matches a row is the one skipped.
    const auto [first, added] = byKey.emplace(c.Key(), c.name);
    if (!added) {
      job.duplicates.push_back({c.name, c.Key(), first->second});
      continue;
    }
    c.folder = FolderName(c.name);
    if (!names.insert(c.name).second)
      return entry.Fail("the name \"" + c.name + "\"" + numbered + " is taken already");
    if (!folders.insert(Lower(c.folder)).second)
      return entry.Fail("the name \"" + c.name + "\"" + numbered +
                        " makes the same file name as an earlier one; choose names that differ in more than "
                        "letter case and punctuation");
    job.controllers.push_back(std::move(c));
  }
  return true;
}

}  // namespace corvane
