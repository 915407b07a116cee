/*
 * Turns the simulator's JSON text into a SimulatorConfig. Each object is wrapped in a Reader whose
 * getters mark keys as used. Finish, called after the getters for that object, throws for any key
 * that was never asked for. Errors are thrown as ConfigError with a dotted location, such as
 * config.controllers[0].memory.tableSize. ParseSimulatorConfig catches these and JSON library
 * errors and returns them as text, and relative file paths are joined onto baseDir.
 */
#include "ConfigJson.h"

#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

namespace plcsim {
namespace {

using nlohmann::json;

// A separate type, so that only configuration mistakes and JSON errors are turned into returned
// text; other exceptions pass through ParseSimulatorConfig.
struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the keys of one JSON object and remembers which were used, to refuse the others.
class Reader {
 public:
  // Keeps a reference to j, so the JSON value must outlive the Reader.
  Reader(const json& j, std::string where) : j_(j), where_(std::move(where)) {
    if (!j_.is_object()) throw ConfigError(where_ + " must be an object");
  }

  // A key present with null counts as absent, so the field keeps its default.
  bool Has(const char* key) const { return j_.contains(key) && !j_.at(key).is_null(); }

  const json* Get(const char* key) {
    // The key is marked used even when absent or null, so Finish never refuses a known key that
    // was written as null.
    used_.insert(key);
    return Has(key) ? &j_.at(key) : nullptr;
  }

  void Text(const char* key, std::string& out) {
    if (const json* v = Get(key)) {
      if (!v->is_string()) throw ConfigError(Where(key) + " must be a text");
      out = v->get<std::string>();
    }
  }

  void Flag(const char* key, bool& out) {
    if (const json* v = Get(key)) {
      if (!v->is_boolean()) throw ConfigError(Where(key) + " must be true or false");
      out = v->get<bool>();
    }
  }

  // Integers may be written as JSON numbers or as texts ("0x700100", "4096").
  template <class T>
  void Number(const char* key, T& out, int64_t min = std::numeric_limits<T>::min(),
              int64_t max = static_cast<int64_t>(std::numeric_limits<T>::max())) {
    // An absent or null key leaves out unchanged.
    const json* v = Get(key);
    if (!v) return;
    int64_t value = 0;
    // Only integral JSON numbers pass here; 1.5 or 4096.0 falls through to the whole-number error.
    if (v->is_number_integer()) {
      value = v->get<int64_t>();
    } else if (v->is_string()) {
      const std::string text = v->get<std::string>();
      size_t used = 0;
      try {
        // Base 0 lets stoll read "0x700100" as hex, "010" as octal and "4096" as decimal. The
        // check below requires the digits to cover the whole text, so "12kb" is refused;
        // non-numeric or out-of-range text throws and is mapped to used 0.
        value = std::stoll(text, &used, 0);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used == 0 || used != text.size()) throw ConfigError(Where(key) + " is not a number: " + text);
    } else {
      throw ConfigError(Where(key) + " must be a whole number");
    }
    // Without explicit limits the range follows T; for a uint8_t field that is 0 to 255, so 300 is
    // refused.
    if (value < min || value > max) {
      throw ConfigError(Where(key) + " must lie between " + std::to_string(min) + " and " +
                        std::to_string(max));
    }
    out = static_cast<T>(value);
  }

  void Finish() const {
    for (auto it = j_.begin(); it != j_.end(); ++it) {
      // Fails on the first key in the object that no getter asked for.
      if (used_.count(it.key()) == 0) throw ConfigError(Where(it.key().c_str()) + " is not a known setting");
    }
  }

  std::string Where(const char* key) const { return where_ + "." + key; }

 private:
  const json& j_;
  std::string where_;
  std::set<std::string> used_;
};

std::string FilePath(const std::string& baseDir, const std::string& path) {
  // Empty or absolute paths, or an empty baseDir, leave the path unchanged. Otherwise "img/a.bin"
  // under "/etc/sim" becomes "/etc/sim/img/a.bin", with "." and ".." folded lexically.
  if (path.empty() || baseDir.empty() || std::filesystem::path(path).is_absolute()) return path;
  return (std::filesystem::path(baseDir) / path).lexically_normal().string();
}

void ReadIdent(Reader& parent, ControllerConfig& c) {
  const json* v = parent.Get("ident");
  if (!v) return;
  // Each nested object gets its own Reader, with a location such as config.controllers[0].ident,
  // and its own Finish.
  Reader r(*v, parent.Where("ident"));
  r.Text("type", c.identType);
  r.Text("text2", c.identText2);
  r.Text("text3", c.identText3);
  r.Text("firmware", c.firmware);
  r.Finish();
}

void ReadMemory(Reader& parent, MemoryLayout& m) {
  const json* v = parent.Get("memory");
  if (!v) return;
  Reader r(*v, parent.Where("memory"));
  r.Number("programBase", m.programBase);
  r.Number("programLength", m.programLength);
  r.Number("memorySizes", m.memorySizes);
  r.Number("regionTable", m.regionTable);
  r.Number("auxRegionTable", m.auxRegionTable);
  r.Number("statusBlock", m.statusBlock);
  r.Number("tableBase", m.tableBase);
  r.Number("tableSize", m.tableSize);
  r.Finish();
}

void ReadProgram(Reader& parent, const std::string& baseDir, ControllerConfig& c) {
  const json* v = parent.Get("program");
  if (!v) return;
  Reader r(*v, parent.Where("program"));
  ProgramSource source;
  std::string image, tables;
  r.Text("image", image);
  r.Text("tables", tables);
  source.imageFile = FilePath(baseDir, image);
  source.tableFile = FilePath(baseDir, tables);
  // The description keys are read only when no image file is given; with an image they stay
  // unmarked, so Finish refuses them.
  if (image.empty()) {
    ProgramDescription d;
    r.Text("name", d.name);
    r.Text("version", d.version);
    r.Text("compiler", d.compiler);
    r.Text("target", d.target);
    r.Text("date", d.date);
    r.Text("time", d.time);
    r.Number("codeSize", d.codeSize);
    r.Number("tableSize", d.tableSize);
    r.Number("remanentSize", d.remanentSize);
    r.Number("flags", d.flags);
    r.Number("descriptorLength", d.descriptorLength);
    source.generated = d;
  }
  r.Finish();
  // c.program is replaced only when a "program" object is present.
  c.program = source;
}

void ReadNetwork(Reader& parent, ControllerConfig& c) {
  const json* v = parent.Get("network");
  if (!v) return;
  Reader r(*v, parent.Where("network"));
  // Only versions 1 and 2 are accepted.
  r.Number("version", c.configVersion, 1, 2);
  if (const json* list = r.Get("interfaces")) {
    if (!list->is_array()) throw ConfigError(r.Where("interfaces") + " must be a list");
    for (size_t i = 0; i < list->size(); ++i) {
      Reader item((*list)[i], r.Where("interfaces") + "[" + std::to_string(i) + "]");
      NetworkInterface n;
      item.Text("address", n.address);
      item.Text("mask", n.mask);
      item.Text("gateway", n.gateway);
      item.Finish();
      // An address is required here; mask and gateway are not checked until ConfigMemory::Build
      // parses them.
      if (n.address.empty()) throw ConfigError(item.Where("address") + " is missing");
      c.interfaces.push_back(n);
    }
  }
  r.Finish();
}

void ReadEeprom(Reader& parent, ControllerConfig& c) {
  const json* v = parent.Get("eeprom");
  if (!v) return;
  Reader r(*v, parent.Where("eeprom"));
  r.Flag("enabled", c.eepromEnabled);
  r.Number("programmingMs", c.eepromProgrammingMs, 0, 3600000);
  r.Finish();
}

template <class Fault>
void ReadFaultList(Reader& parent, const char* key, std::vector<Fault>& out, bool withOffset) {
  const json* list = parent.Get(key);
  if (!list) return;
  if (!list->is_array()) throw ConfigError(parent.Where(key) + " must be a list");
  for (size_t i = 0; i < list->size(); ++i) {
    Reader item((*list)[i], parent.Where(key) + "[" + std::to_string(i) + "]");
    Fault f;
    item.Text("path", f.path);
    // Accepts -1 as well as counts from 0 up to 1000000.
    item.Number("times", f.times, -1, 1000000);
    item.Number("status", f.status);
    if constexpr (std::is_same_v<Fault, TransferFailure>) {
      // offset is read only for TransferFailure lists with withOffset set; in any other list an
      // offset key stays unmarked and Finish refuses it.
      if (withOffset) item.Number("offset", f.offset);
    }
    item.Finish();
    out.push_back(f);
  }
}

void ReadCorruptions(Reader& parent, std::vector<WriteCorruption>& out) {
  const json* list = parent.Get("corruptWrite");
  if (!list) return;
  if (!list->is_array()) throw ConfigError(parent.Where("corruptWrite") + " must be a list");
  for (size_t i = 0; i < list->size(); ++i) {
    Reader item((*list)[i], parent.Where("corruptWrite") + "[" + std::to_string(i) + "]");
    WriteCorruption c;
    item.Text("target", c.target);
    item.Number("offset", c.offset);
    item.Number("times", c.times, -1, 1000000);
    item.Finish();
    // An empty or missing target is refused after Finish, so unknown keys are reported before a
    // missing target.
    if (c.target.empty()) throw ConfigError(item.Where("target") + " must name an area or a card path");
    out.push_back(c);
  }
}

void ReadSizeAnnouncements(Reader& parent, std::vector<SizeAnnouncement>& out) {
  const json* list = parent.Get("announceSize");
  if (!list) return;
  if (!list->is_array()) throw ConfigError(parent.Where("announceSize") + " must be a list");
  for (size_t i = 0; i < list->size(); ++i) {
    Reader item((*list)[i], parent.Where("announceSize") + "[" + std::to_string(i) + "]");
    SizeAnnouncement a;
    item.Text("path", a.path);
    item.Number("size", a.size);
    item.Flag("information", a.information);
    item.Finish();
    if (a.path.empty()) throw ConfigError(item.Where("path") + " must name a card path");
    out.push_back(a);
  }
}

void ReadFaults(Reader& parent, Faults& f) {
  const json* v = parent.Get("faults");
  if (!v) return;
  Reader r(*v, parent.Where("faults"));
  r.Number("dropEveryNth", f.dropEveryNth, 0, 1000000);
  r.Flag("staleSequence", f.staleSequence);
  r.Number("delayMs", f.delayMs, 0, 600000);
  r.Number("silentFromRequest", f.silentFromRequest, 0, 100000000);
  r.Number("loseReply", f.loseReply, 0, 100000000);
  r.Flag("refuseAccess", f.refuseAccess);
  r.Flag("corruptIdentityCrc", f.corruptIdentityCrc);
  ReadFaultList(r, "refuseOpen", f.refuseOpen, false);
  ReadFaultList(r, "failRead", f.failRead, true);
  ReadFaultList(r, "failWrite", f.failWrite, true);
  ReadCorruptions(r, f.corruptWrite);
  ReadSizeAnnouncements(r, f.announceSize);
  // undatedFiles is a list of plain texts rather than objects, so it is checked by hand instead of
  // through a Reader.
  if (const json* list = r.Get("undatedFiles")) {
    if (!list->is_array()) throw ConfigError(r.Where("undatedFiles") + " must be a list of card paths");
    for (const json& path : *list) {
      if (!path.is_string() || path.get<std::string>().empty())
        throw ConfigError(r.Where("undatedFiles") + " must be a list of card paths");
      f.undatedFiles.push_back(path.get<std::string>());
    }
  }
  r.Flag("cardFull", f.cardFull);
  r.Flag("noCard", f.noCard);
  r.Number("cardStatus", f.cardStatus);
  std::string discovery;
  r.Text("discoveryAnswer", discovery);
  // The name is mapped with DiscoveryFaultFromName; empty or absent text leaves the default
  // answer.
  if (!discovery.empty() && !DiscoveryFaultFromName(discovery, f.discoveryAnswer)) {
    throw ConfigError(r.Where("discoveryAnswer") + " is not a known answer fault: " + discovery);
  }
  r.Finish();
}

ControllerConfig ReadController(const json& j, const std::string& where, const std::string& baseDir) {
  Reader r(j, where);
  ControllerConfig c;
  r.Text("name", c.name);
  r.Text("bind", c.bindAddress);
  r.Number("port", c.port);
  // Station numbers are limited to 0 through 126.
  r.Number("station", c.station, 0, 126);
  std::string series;
  r.Text("series", series);
  if (!series.empty()) {
    // Must be exactly one letter A to Z, such as "K"; "k" or "KL" is refused.
    if (series.size() != 1 || series[0] < 'A' || series[0] > 'Z')
      throw ConfigError(r.Where("series") + " must be one capital letter");
    c.series = series[0];
  }
  ReadIdent(r, c);
  ReadMemory(r, c.memory);
  r.Number("registerBytes", c.registerBytes, 0, 0x10000);
  r.Number("databoxBytes", c.databoxBytes, 0, 0x800000);
  r.Number("smallAreaBytes", c.smallAreaBytes, 0, 0x10000);
  std::string registerImage, databoxImage;
  r.Text("registerImage", registerImage);
  r.Text("databoxImage", databoxImage);
  c.registerImage = FilePath(baseDir, registerImage);
  c.databoxImage = FilePath(baseDir, databoxImage);
  ReadProgram(r, baseDir, c);
  r.Flag("running", c.running);
  r.Flag("runtimeHeaderBits", c.runtimeHeaderBits);
  // Defaults to "e5" when the key is absent, so ackWithE5 is true unless "short" is given.
  std::string ack = "e5";
  r.Text("ack", ack);
  if (ack != "e5" && ack != "short") throw ConfigError(r.Where("ack") + " must be \"e5\" or \"short\"");
  c.ackWithE5 = ack == "e5";
  r.Text("user", c.user);
  r.Text("password", c.password);
  // Defaults to "peer"; only "host" sets loginPerHost.
  std::string scope = "peer";
  r.Text("loginScope", scope);
  if (scope != "peer" && scope != "host")
    throw ConfigError(r.Where("loginScope") + " must be \"peer\" or \"host\"");
  c.loginPerHost = scope == "host";
  std::string card;
  r.Text("card", card);
  // Set only when the key is given, so cardFolder otherwise keeps its default.
  if (!card.empty()) c.cardFolder = FilePath(baseDir, card);
  r.Number("cardTotalKB", c.cardTotalKB);
  ReadEeprom(r, c);
  ReadNetwork(r, c);
  ReadFaults(r, c.faults);
  r.Finish();
  return c;
}

}  // namespace

std::string ParseSimulatorConfig(const std::string& jsonText, const std::string& baseDir,
                                 SimulatorConfig& out) {
  // out is reset first; after an error it may still hold the controllers read before the failure.
  out = SimulatorConfig{};
  try {
    const json root = json::parse(jsonText);
    Reader r(root, "config");
    std::string log;
    r.Text("requestLog", log);
    out.requestLog = FilePath(baseDir, log);
    const json* list = r.Get("controllers");
    // A missing, non-list or empty controllers list is an error.
    if (!list || !list->is_array() || list->empty())
      throw ConfigError("config.controllers must be a non-empty list");
    std::set<std::string> names;
    for (size_t i = 0; i < list->size(); ++i) {
      ControllerConfig c =
          ReadController((*list)[i], "config.controllers[" + std::to_string(i) + "]", baseDir);
      // Controller names must be unique across the list.
      if (!names.insert(c.name).second) throw ConfigError("controller name \"" + c.name + "\" is used twice");
      out.controllers.push_back(std::move(c));
    }
    r.Finish();
  } catch (const json::exception& e) {
    return std::string("JSON error: ") + e.what();
  } catch (const ConfigError& e) {
    return e.what();
  }
  return {};
}

}  // namespace plcsim
