#pragma once
// The controller simulator: one or more controllers, each answering on its own UDP socket.
// Tests start it inside the test process:
//
//   std::string error;
//   auto sim = plcsim::Simulator::FromFile("series-k.json", error);
//   sim->Start(error);
//   uint16_t port = sim->Port(0);          // actual bound port
//   sim->controller(0).UpdateFaults([](plcsim::Faults& f) { f.dropEveryNth = 2; });
//   ... talk to 127.0.0.1:port ...
//   auto requests = sim->Requests();       // what the client sent, and what became of it
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plcsim/Controller.h"
#include "plcsim/ControllerConfig.h"
#include "plcsim/RequestRecord.h"

namespace plcsim {

// Reads a configuration without starting anything, so a caller can adjust it (ports, card folders)
// before Simulator::FromConfig. Relative paths resolve against the file's folder.
bool ReadConfigFile(const std::string& path, SimulatorConfig& out, std::string& error);
bool ParseConfigText(const std::string& json, SimulatorConfig& out, std::string& error);

class Simulator {
 public:
  static std::unique_ptr<Simulator> FromConfig(const SimulatorConfig& config, std::string& error);
  // Relative file paths in the text are taken relative to the current directory.
  static std::unique_ptr<Simulator> FromJsonText(const std::string& json, std::string& error);
  // Relative file paths in the file are taken relative to the file's folder.
  static std::unique_ptr<Simulator> FromFile(const std::string& path, std::string& error);

  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Writes the request log as JSON lines to `path` (in addition to keeping it in memory).
  bool SetRequestLogFile(const std::string& path, std::string& error);

  // Binds every controller and serves each on its own thread.
  bool Start(std::string& error);
  void Stop();  // also done by the destructor

  size_t ControllerCount() const;
  uint16_t Port(size_t i) const;  // the bound port once started
  Controller& controller(size_t i);
  Controller* controller(const std::string& name);

  std::vector<RequestRecord> Requests() const;  // the latest 200,000
  // Requests per service (-1: not decoded) since the last ClearRequests, however many there were.
  std::map<int, uint64_t> RequestCounts() const;
  void ClearRequests();

 private:
  Simulator();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plcsim
