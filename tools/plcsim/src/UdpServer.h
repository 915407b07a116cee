#pragma once
// One UDP socket per controller, each read on a thread of its own that hands every datagram to the
// worker of its sender (ConnectionWorker): the controller answers each connection without waiting
// for its other connections, as a controller with several client connections does.
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plcsim/Controller.h"
#include "plcsim/RequestRecord.h"

namespace plcsim {

class UdpServer {
 public:
  using Sink = std::function<void(const RequestRecord&)>;

  explicit UdpServer(Sink sink);
  ~UdpServer();
  UdpServer(const UdpServer&) = delete;
  UdpServer& operator=(const UdpServer&) = delete;

  // Binds one socket per controller and starts serving. Empty text on success; on failure nothing runs.
  std::string Start(const std::vector<Controller*>& controllers);
  void Stop();
  uint16_t Port(size_t i) const;

 private:
  struct Endpoint {
    Controller* controller = nullptr;
    int fd = -1;
    uint16_t port = 0;
    std::thread thread;
  };
  void Serve(Endpoint& endpoint);

  Sink sink_;
  std::vector<Endpoint> endpoints_;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
};

}  // namespace plcsim
