#include "history/MetricsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "base/BoundedRead.h"
#include "base/KeloError.h"
#include "base/SyncToDisk.h"

namespace corvane {
namespace {

constexpr const char* kLastBackup = "corvane_backup_last_success_timestamp_seconds";
constexpr const char* kChanged = "corvane_backup_changed";
constexpr const char* kLastChange = "corvane_last_change_timestamp_seconds";
// Longer than any line of a metrics file (a controller's name is short).
constexpr std::uint64_t kCarriedLineLimit = 64 * 1024;

std::string LabelValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string UnescapeLabel(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      out += text[i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Number(double value) {
  if (std::isnan(value) || std::isinf(value)) return "NaN";
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string Integer(int64_t value) {
  return std::to_string(value);
}

struct Carried {
  std::optional<int64_t> lastBackup;
  std::optional<bool> changed;
  std::map<std::string, int64_t> lastChange;  // by kind
};

// The labels and value of a line `name{a="x",b="y"} v` of the family `family`; false for any other
// line, or one this writer did not make.
bool LabelledLine(const std::string& line, const char* family, std::map<std::string, std::string>& labels,
                  double& value) {
  const std::string prefix = std::string(family) + "{";
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  std::size_t at = prefix.size();
  while (at < line.size() && line[at] != '}') {
    const std::size_t equals = line.find("=\"", at);
    if (equals == std::string::npos) return false;
    const std::string name = line.substr(at, equals - at);
    std::size_t close = equals + 2;
    while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
    if (close >= line.size()) return false;
    labels[name] = UnescapeLabel(line.substr(equals + 2, close - equals - 2));
    at = close + 1;
    if (at < line.size() && line[at] == ',') ++at;
  }
  if (at + 2 >= line.size() || line.compare(at, 2, "} ") != 0) return false;
  try {
    value = std::stod(line.substr(at + 2));
  } catch (const std::exception&) {
    return false;
  }
  return std::isfinite(value) && std::fabs(value) <= 1e15;
}

// One line's value of a carried series: `name{controller="..."} v`; false for any other line.
bool CarriedLine(const std::string& line, std::string& name, const char*& metric, double& value) {
  const std::string prefix = "{controller=\"";
  const std::size_t open = line.find(prefix);
  if (open == std::string::npos) return false;
  const std::string family = line.substr(0, open);
  if (family == kLastBackup)
    metric = kLastBackup;
  else if (family == kChanged)
    metric = kChanged;
  else
    return false;
  std::size_t close = open + prefix.size();
  while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
  if (close + 3 >= line.size() || line.compare(close, 3, "\"} ") != 0) return false;
  name = UnescapeLabel(line.substr(open + prefix.size(), close - open - prefix.size()));
  try {
    value = std::stod(line.substr(close + 3));
  } catch (const std::exception&) {
    return false;  // a damaged line carries nothing over; this run's values stand
  }
  return std::isfinite(value) && std::fabs(value) <= 1e15;  // no time of this world otherwise
}

void Carry(std::map<std::string, Carried>& values, const std::string& line,
           const std::set<std::string>* wanted) {
  std::string name;
  const char* metric = nullptr;
  double value = 0;
  if (std::map<std::string, std::string> labels; LabelledLine(line, kLastChange, labels, value)) {
    const std::string& controller = labels["controller"];
    if (wanted == nullptr || wanted->count(controller) != 0)
      values[controller].lastChange[labels["kind"]] = static_cast<int64_t>(value);
    return;
  }
  if (!CarriedLine(line, name, metric, value)) return;
  if (wanted != nullptr && wanted->count(name) == 0) return;
  if (metric == kLastBackup)
    values[name].lastBackup = static_cast<int64_t>(value);
  else
    values[name].changed = value != 0;
}

// The values of one series per controller in a file this writer made.
std::map<std::string, Carried> CarriedValues(const std::string& text) {
  std::map<std::string, Carried> values;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    Carry(values, text.substr(start, end - start), nullptr);
    start = end + 1;
  }
  return values;
}

// The same read from the file a line at a time, keeping only the controllers of this run: the
// file may be of any size (anyone who can write the collector's folder can make it huge), the
// memory stays that of this run. A line longer than any this writer makes ends the reading.
std::map<std::string, Carried> CarriedValuesOf(const std::string& path, const RunMetrics& run) {
  // Every controller of the run: one without a backup now keeps its backup's time, and any keeps
  // the change times of the kinds that did not change now.
  std::set<std::string> wanted;
  for (const auto& c : run.controllers) wanted.insert(c.name);
  std::map<std::string, Carried> values;
  if (wanted.empty()) return values;
  int tooLong = 0;
  ReadLinesCapped(
      path, kCarriedLineLimit,
      [&](const std::string& line, int) {
        Carry(values, line, &wanted);
        return true;
      },
      tooLong);
  return values;
}

void Family(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

std::string Series(const char* name, const std::string& controller, const std::string& value) {
  return std::string(name) + "{controller=\"" + LabelValue(controller) + "\"} " + value + "\n";
}

}  // namespace

namespace {

std::string Text(const RunMetrics& run, const std::map<std::string, Carried>& carried) {
  std::vector<ControllerMetrics> controllers = run.controllers;
  std::sort(controllers.begin(), controllers.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  for (auto& c : controllers) {
    const auto before = carried.find(c.name);
    if (before == carried.end()) continue;
    for (const auto& [kind, time] : before->second.lastChange) c.lastChangeUtc.emplace(kind, time);
    if (c.lastBackupUtc) continue;
    c.lastBackupUtc = before->second.lastBackup;
    if (!c.changed) c.changed = before->second.changed;
  }

  std::string out;
  Family(out, kLastBackup, "gauge",
         "Time of the controller's last successful backup (seconds since 1970), 0 for never.");
  // 0 for a controller never backed up: without a series, an alert on it would have nothing to fire on.
  for (const auto& c : controllers) out += Series(kLastBackup, c.name, Integer(c.lastBackupUtc.value_or(0)));
  Family(out, kChanged, "gauge",
         "1 when the last successful backup changed the controller's history, else 0.");
  for (const auto& c : controllers)
    if (c.changed) out += Series(kChanged, c.name, *c.changed ? "1" : "0");
  Family(out, kLastChange, "gauge",
         "When a version of the controller's history last changed this kind of content: program (code "
         "and tables), card (memory-card files) or data (registers, databox); seconds since 1970.");
  for (const auto& c : controllers)
    for (const auto& [kind, time] : c.lastChangeUtc)
      out += std::string(kLastChange) + "{controller=\"" + LabelValue(c.name) + "\",site=\"" +
             LabelValue(c.site) + "\",kind=\"" + LabelValue(kind) + "\"} " + Integer(time) + "\n";
  Family(out, "corvane_job_outcome", "gauge",
         "1 for the outcome the controller's last job ended with, else 0.");
  for (const auto& c : controllers)
    for (const char* outcome : kMetricOutcomes)
      out += "corvane_job_outcome{controller=\"" + LabelValue(c.name) + "\",outcome=\"" + outcome + "\"} " +
             (c.outcome == outcome ? "1" : "0") + "\n";
  Family(out, "corvane_job_duration_seconds", "gauge", "How long the controller's last job took.");
  for (const auto& c : controllers)
    out += Series("corvane_job_duration_seconds", c.name, Number(c.durationSeconds));
  Family(out, "corvane_job_warnings", "gauge",
         "How many warnings the controller's last job reported (a backup the history could not take).");
  for (const auto& c : controllers)
    out += Series("corvane_job_warnings", c.name, Integer(static_cast<int64_t>(c.warnings)));

  Family(out, "corvane_run_controllers", "gauge", "Controllers of the last run by the outcome of their job.");
  for (const char* outcome : kMetricOutcomes) {
    const auto n = std::count_if(controllers.begin(), controllers.end(),
                                 [&](const ControllerMetrics& c) { return c.inRun && c.outcome == outcome; });
    out += std::string("corvane_run_controllers{outcome=\"") + outcome + "\"} " + std::to_string(n) + "\n";
  }
  Family(out, "corvane_run_finished_timestamp_seconds", "gauge",
         "When the last run ended (seconds since 1970).");
  out += "corvane_run_finished_timestamp_seconds " + Integer(run.finishedUtc) + "\n";
  Family(out, "corvane_run_duration_seconds", "gauge", "How long the last run took.");
  out += "corvane_run_duration_seconds " + Number(run.durationSeconds) + "\n";
  return out;
}

}  // namespace

std::string MetricsText(const RunMetrics& run, const std::string& previousText) {
  return Text(run, CarriedValues(previousText));
}

void WriteMetricsFile(const std::string& path, const RunMetrics& run) {
  const std::string text = Text(run, CarriedValuesOf(path, run));
  // Beside the file, so the rename stays on one file system; a name the collector does not read.
  // Made new (never through a link or a file someone put there): whoever may write the collector's
  // folder must not turn this write onto another file.
  static std::atomic<unsigned> counter{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(::gettid()) + "-" +
                std::to_string(counter.fetch_add(1));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw KeloError("Cannot write the metrics file " + temporary + ": " + std::strerror(errno));
  std::size_t done = 0;
  int error = 0;
  while (done < text.size() && error == 0) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      error = errno;
    else
      done += static_cast<std::size_t>(n);
  }
  if (error == 0) error = SyncFd(fd);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    throw KeloError("Cannot write the metrics file " + path + ": " + std::strerror(error));
  }
  if (const int synced = SyncFolderOf(path); synced != 0)
    throw KeloError("Cannot write the metrics file " + path + ": " + std::strerror(synced));
}

}  // namespace corvane
