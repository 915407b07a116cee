#pragma once
// One controller served on the other carriers of the protocol: TCP (the datagram layout on a stream,
// without the byte that evens its length) and a serial line (bare frames on a pseudo-terminal).
//
//   plcsim::TcpServer tcp(sim->controller(0));
//   tcp.Start("127.0.0.1", 0, error);      // then connect to tcp.Port()
//   plcsim::SerialServer line(sim->controller(0));
//   line.Start(error);                     // then open line.DevicePath() as the serial port
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "plcsim/Controller.h"
#include "plcsim/RequestRecord.h"

namespace plcsim {

using RecordSink = std::function<void(const RequestRecord&)>;

class TcpServer {
 public:
  explicit TcpServer(Controller& controller, RecordSink sink = nullptr);
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Port 0: the system chooses. Every accepted connection is served on a thread of its own.
  bool Start(const std::string& bindAddress, uint16_t port, std::string& error);
  void Stop();
  uint16_t Port() const;
  // Replies go out in pieces of at most this many bytes, a few milliseconds apart; 0 sends them whole.
  void SetReplyPieces(std::size_t bytes);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

class SerialServer {
 public:
  explicit SerialServer(Controller& controller, RecordSink sink = nullptr);
  ~SerialServer();
  SerialServer(const SerialServer&) = delete;
  SerialServer& operator=(const SerialServer&) = delete;

  // Opens a pseudo-terminal pair and answers every frame written to its terminal side.
  bool Start(std::string& error);
  void Stop();
  // The terminal a client opens as its serial port.
  std::string DevicePath() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace plcsim
