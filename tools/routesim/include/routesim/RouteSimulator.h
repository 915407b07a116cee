#pragma once
// routesim: a routing-service simulator on loopback TCP. It speaks the client's exchange (login
// challenge, login answer with the server proof, controller selection with the scrambled echo,
// DATA.BIN packets, logout), checks the login hash and the logout token, and forwards every packet to
// a controller (plcsim) over UDP. Switches make it answer with each error token or misbehave.
//
//   routesim::RouteSimConfig config;
//   config.users["tech"] = "secret";
//   config.controllers["PLC1"] = {"127.0.0.1", plcPort};
//   routesim::RouteSimulator sim(config);
//   sim.Start(error);  ... connect to 127.0.0.1:sim.Port() ...
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace routesim {

struct ControllerAddress {
  std::string address = "127.0.0.1";
  uint16_t port = 0;  // the controller's UDP port
};

struct RouteSimConfig {
  std::string bindAddress = "127.0.0.1";
  uint16_t port = 0;                         // 0: the system chooses
  std::map<std::string, std::string> users;  // user name -> password
  std::map<std::string, ControllerAddress> controllers;
  int forwardTimeoutMs = 2000;  // wait for the controller's UDP reply
};

// Changeable while the simulator runs.
struct RouteSimSwitches {
  std::string challenge;          // body of the login challenge; empty: a fresh 16-character nonce
  std::string loginToken;         // answer the login with this token instead of the proof
  std::string selectToken;        // answer every selection with this token instead of the echo
  bool proofCaseFlipped = false;  // the server proof in lower case
  bool wrongEcho = false;         // echo another name than the one selected
  bool silent = false;            // read requests, never answer
  bool staleSequence = false;     // data replies carry the sequence number of the request before
  bool leadingBytes = false;      // send "\r\n" ahead of every reply, as a late text-body ending would
  bool replyInPieces = false;     // send every reply in pieces a few milliseconds apart
};

// One request the simulator received, in order.
struct RouteEvent {
  std::string request;  // "INDEX.XML", "IAM.TXT", "PLC.TXT", "DATA.BIN", "CLOSE.TXT", or "?" + the path
  std::string note;     // what became of it: "ok", a token, "scrambled", "token valid", ...
  int connection = 0;   // which accepted connection, counting from 1
};

class RouteSimulator {
 public:
  explicit RouteSimulator(RouteSimConfig config);
  ~RouteSimulator();
  RouteSimulator(const RouteSimulator&) = delete;
  RouteSimulator& operator=(const RouteSimulator&) = delete;

  bool Start(std::string& error);
  void Stop();  // also done by the destructor
  uint16_t Port() const;

  RouteSimSwitches Switches() const;
  void UpdateSwitches(const std::function<void(RouteSimSwitches&)>& change);

  std::vector<RouteEvent> Events() const;
  void ClearEvents();
  int Connections() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace routesim
