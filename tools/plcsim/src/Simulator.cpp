/*
 * Owns the controllers built from a configuration, one UDP server for all of them, and the request
 * log that the server's record sink fills. FromFile and FromJsonText parse a configuration and
 * hand it to FromConfig, which creates every controller and opens the log file when one is named.
 * Start gives the server raw pointers to the controllers, which stay valid while the Simulator
 * lives, and Stop runs before each Start and in the destructor.
 */
#include "plcsim/Simulator.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ConfigJson.h"
#include "RequestLog.h"
#include "UdpServer.h"

namespace plcsim {

struct Simulator::Impl {
  std::vector<std::unique_ptr<Controller>> controllers;
  RequestLog log;
  // The sink captures this; log is declared before server, so log is destroyed after the server.
  UdpServer server{[this](const RequestRecord& r) { log.Add(r); }};
  bool started = false;
};

Simulator::Simulator() : impl_(std::make_unique<Impl>()) {}
Simulator::~Simulator() {
  Stop();
}

std::unique_ptr<Simulator> Simulator::FromConfig(const SimulatorConfig& config, std::string& error) {
  error.clear();
  if (config.controllers.empty()) {
    error = "no controllers configured";
    return nullptr;
  }
  std::unique_ptr<Simulator> sim(new Simulator());
  for (const ControllerConfig& c : config.controllers) {
    std::unique_ptr<Controller> controller = Controller::Create(c, error);
    // The first controller that fails ends construction, and Create's error text is returned.
    if (!controller) return nullptr;
    sim->impl_->controllers.push_back(std::move(controller));
  }
  if (!config.requestLog.empty() && !sim->SetRequestLogFile(config.requestLog, error)) return nullptr;
  return sim;
}

bool ReadConfigFile(const std::string& path, SimulatorConfig& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  // The configuration file's absolute directory is passed as the base directory.
  const std::string baseDir = std::filesystem::absolute(path).parent_path().string();
  error = ParseSimulatorConfig(text.str(), baseDir, out);
  if (!error.empty()) error = path + ": " + error;
  return error.empty();
}

bool ParseConfigText(const std::string& json, SimulatorConfig& out, std::string& error) {
  // Text has no file, so no base directory is passed.
  error = ParseSimulatorConfig(json, {}, out);
  return error.empty();
}

std::unique_ptr<Simulator> Simulator::FromJsonText(const std::string& json, std::string& error) {
  SimulatorConfig config;
  if (!ParseConfigText(json, config, error)) return nullptr;
  return FromConfig(config, error);
}

std::unique_ptr<Simulator> Simulator::FromFile(const std::string& path, std::string& error) {
  SimulatorConfig config;
  if (!ReadConfigFile(path, config, error)) return nullptr;
  return FromConfig(config, error);
}

bool Simulator::SetRequestLogFile(const std::string& path, std::string& error) {
  error = impl_->log.OpenFile(path);
  return error.empty();
}

bool Simulator::Start(std::string& error) {
  Stop();
  std::vector<Controller*> list;
  for (auto& c : impl_->controllers) list.push_back(c.get());
  error = impl_->server.Start(list);
  // Set only on success, so that Stop never stops a server that did not start.
  impl_->started = error.empty();
  return impl_->started;
}

void Simulator::Stop() {
  if (impl_->started) impl_->server.Stop();
  impl_->started = false;
}

size_t Simulator::ControllerCount() const {
  return impl_->controllers.size();
}
uint16_t Simulator::Port(size_t i) const {
  return impl_->server.Port(i);
}
Controller& Simulator::controller(size_t i) {
  // at throws std::out_of_range for a bad index.
  return *impl_->controllers.at(i);
}

Controller* Simulator::controller(const std::string& name) {
  for (auto& c : impl_->controllers) {
    // The first controller with a matching name wins.
    if (c->name() == name) return c.get();
  }
  return nullptr;
}

std::vector<RequestRecord> Simulator::Requests() const {
  return impl_->log.Records();
}
std::map<int, uint64_t> Simulator::RequestCounts() const {
  return impl_->log.Counts();
}
void Simulator::ClearRequests() {
  impl_->log.Clear();
}

}  // namespace plcsim
