/*
 * Gives each test one simulated controller, started from a named example, plus everything an
 * operation needs around it. The members are built in declaration order, so `scratch` exists
 * before the constructor body starts the simulator, and `ctx` can bind to `com`, `runner`,
 * `prompts` and `settings`. After construction, the constructor body points the connection
 * settings at the simulator's port, takes every pause out of the connection and runner, and makes
 * the device model match the controller. Log queries go through `Texts`, which strips each line's
 * " >> " prefix, so tests compare only the message text.
 */
#pragma once
// An operation's surroundings for tests: the simulator with one example controller on 127.0.0.1, its
// tile, a runner that never pauses, scripted answers to every question, and a scratch folder for the
// data folder, the card and the log file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "SimSupport.h"
#include "discovery/DeviceModel.h"
#include "operations/OperationContext.h"
#include "operations/OperationRunner.h"
#include "operations/UserPrompts.h"
#include "plcsim/Simulator.h"

namespace corvane::test {

// The port is filled from the simulator once it is running, and the timeout is 300 ms.
struct FixedSettings : ConnectionSettings {
  uint16_t port = 0;
  int timeoutMs = 300;
  uint16_t Port() const override { return port; }
  int TimeoutMs() const override { return timeoutMs; }
};

// Answers from a script; every question is recorded. An empty script answers Closed (and dismisses
// the credentials dialog).
class ScriptedPrompts : public UserPrompts {
 public:
  struct Question {
    std::string text;
    PromptIcon icon;
    PromptButtons buttons;
    PromptAnswer defaultAnswer;
    std::optional<PromptTarget> target;  // a question about one controller
  };
  std::deque<PromptAnswer> answers;
  std::vector<Question> asked;
  // Credentials dialog: nothing means dismissed.
  std::deque<std::optional<std::pair<std::string, std::string>>> credentials;
  int credentialDialogs = 0;
  std::deque<std::optional<std::size_t>> selections;
  std::vector<std::vector<std::string>> offeredFiles;
  std::deque<std::optional<std::string>> savePaths;

  // Every question is recorded first. An Ok-only question is answered Ok without using the script;
  // any other takes the next scripted answer, or Closed when the script is empty.
  PromptAnswer Ask(const std::string& text, const std::string&, PromptIcon icon, PromptButtons buttons,
                   PromptAnswer defaultAnswer) override {
    asked.push_back({text, icon, buttons, defaultAnswer, std::nullopt});
    if (buttons == PromptButtons::Ok) return PromptAnswer::Ok;
    if (answers.empty()) return PromptAnswer::Closed;
    const PromptAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  PromptAnswer AskAbout(const PromptTarget& target, const std::string& text, const std::string& caption,
                        PromptIcon icon, PromptButtons buttons, PromptAnswer defaultAnswer) override {
    // `Ask` has just pushed this question, so `back()` is it, and the target is attached there.
    const PromptAnswer answer = Ask(text, caption, icon, buttons, defaultAnswer);
    asked.back().target = target;
    return answer;
  }
  // Counts every dialog. An empty queue gives false without popping; a `nullopt` front is popped
  // and gives false; a pair fills `user` and `password` and gives true.
  bool AskCredentials(const DeviceModel*, std::string& user, std::string& password) override {
    ++credentialDialogs;
    if (credentials.empty() || !credentials.front()) {
      if (!credentials.empty()) credentials.pop_front();
      return false;
    }
    user = credentials.front()->first;
    password = credentials.front()->second;
    credentials.pop_front();
    return true;
  }
  std::optional<std::size_t> SelectFile(const std::string&, const std::vector<std::string>& files) override {
    offeredFiles.push_back(files);
    // With no script, the first offered file is chosen; a scripted `nullopt` means no choice.
    if (selections.empty()) return std::size_t{0};
    const auto s = selections.front();
    selections.pop_front();
    return s;
  }
  std::optional<std::string> AskSaveBackup(const std::string&, const std::string&) override {
    // With no script the save dialog is dismissed.
    if (savePaths.empty()) return std::nullopt;
    const auto s = savePaths.front();
    savePaths.pop_front();
    return s;
  }
  ConversionChoice AskConversionOutcome(const std::string&, const std::string&) override {
    return ConversionChoice::DoNothing;
  }
};

// Zeroes every retry and settle pause of the connection.
inline void MakeQuick(TSynZebLinkL3& com) {
  com.RetryPauseMs = 0;
  com.IdentifyRetryPauseMs = 0;
  com.EepromSettleMs = 0;
}

// Lets a test act when a given log line appears (to cancel in the middle of a transfer, say).
struct HookSink : ProgressSink {
  std::function<void(const std::string& line)> onLine;
  // Forwards each added line to `onLine` when one is set; the other events are ignored.
  void LogLineAdded(int, const std::string& line) override {
    if (onLine) onLine(line);
  }
  void LogLineExtended(int, const std::string&, const std::string&) override {}
  void CurrentMessageChanged(const std::string&) override {}
  void StateChanged(ProgressState, bool) override {}
  void ProgressMaxChanged(int) override {}
  void ProgressPositionChanged(int) override {}
};

inline void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One simulated controller with everything an operation needs around it.
class OperationBench {
 public:
  // The card folder is redirected to scratch only when the example has one. The EEPROM programming
  // time is set to 200 ms, and `adjust` runs last, so it can override both.
  explicit OperationBench(const std::string& example,
                          const std::function<void(plcsim::ControllerConfig&)>& adjust = nullptr) {
    std::filesystem::create_directories(scratch / "card");
    sim = StartExampleSimulator(example, [&](plcsim::ControllerConfig& c) {
      if (c.cardFolder) c.cardFolder = scratch / "card";
      c.eepromProgrammingMs = 200;
      if (adjust) adjust(c);
    });
    if (!sim) throw std::runtime_error("simulator did not start");
    // Connects to the first controller's port.
    settings.port = sim->Port(0);
    MakeQuick(com);
    // No-op pauses, so the runner and requests never wait.
    runner.SetPause([](int) {});
    runner.SetLogFilePath(scratch / "LOGFILE.TXT");
    ctx.requestWait = [](int) {};
    ctx.dataFolder = scratch / "data/";
    // Each extra connection an operation opens is made quick, like `com`.
    ctx.makeConnection = [] {
      auto extra = std::make_unique<TSynZebLinkL3>();
      MakeQuick(*extra);
      return extra;
    };
    // The device model takes the simulated controller's CPU type and firmware, so the operation
    // sees the controller it is talking to.
    device.SetIpAddress("127.0.0.1");
    device.SetCpuType(sim->controller(0).config().identType);
    device.SetFirmwareVersion(sim->controller(0).config().firmware);
    device.SetConnectable(true);
  }

  plcsim::Controller& plc() { return sim->controller(0); }
  std::string CardPath(const std::string& relative) { return scratch / ("card/" + relative); }
  // Files on the simulated card, each with its name as content.
  void FillCard(const std::vector<std::string>& files) {
    for (const auto& f : files) WriteFile(CardPath(f), "content of " + f);
  }

  std::vector<std::string> Lines() const { return runner.Lines(); }
  // Lines without their prefix.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& line : runner.Lines()) {
      const auto at = line.find(" >> ");
      out.push_back(at == std::string::npos ? line : line.substr(at + 4));
    }
    return out;
  }
  // The whole text must match; see `LoggedStartingWith` for prefixes.
  bool Logged(const std::string& text) const {
    const auto t = Texts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }
  int CountLogged(const std::string& text) const {
    const auto t = Texts();
    return static_cast<int>(std::count(t.begin(), t.end(), text));
  }
  bool LoggedStartingWith(const std::string& prefix) const {
    for (const auto& t : Texts())
      if (t.rfind(prefix, 0) == 0) return true;
    return false;
  }
  std::string Dump() const {
    std::string out;
    for (const auto& t : Texts()) out += t + "\n";
    return out;
  }
  // Source ports that sent requests of `service`.
  std::set<std::string> Peers(int service) const {
    std::set<std::string> peers;
    for (const auto& r : sim->Requests())
      if (r.service == service) peers.insert(r.peer);
    return peers;
  }

  ScratchFolder scratch;
  std::unique_ptr<plcsim::Simulator> sim;
  FixedSettings settings;
  TSynZebLinkL3 com;
  HookSink hooks;
  // `hooks` is declared above, so it exists when the runner takes its address.
  OperationRunner runner{&hooks};
  ScriptedPrompts prompts;
  // `com`, `runner`, `prompts` and `settings` are declared above `ctx`, so they are constructed
  // before it binds to them.
  OperationContext ctx{com, runner, prompts, settings};
  DeviceModel device;
};

}  // namespace corvane::test
