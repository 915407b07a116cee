#pragma once
// One client connection of a controller (one peer address and port) served on a thread of its own:
// its requests are answered in the order they came, each reply sent once its delay has passed,
// while the controller's other connections are served on theirs. A worker with nothing to do for a
// while ends by itself, so a long-running simulator does not keep a thread per client it ever saw.
#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plcsim/Controller.h"
#include "plcsim/RequestRecord.h"

namespace plcsim {

class ConnectionWorker {
 public:
  using Sink = std::function<void(const RequestRecord&)>;

  // Replies go out on `fd` to `peer`; `sink` sees every request's record before its reply is sent.
  ConnectionWorker(Controller& controller, int fd, const sockaddr_in& peer, const Sink& sink,
                   std::chrono::milliseconds idleEnd);
  ~ConnectionWorker();  // stops; replies still waiting for their delay are not sent
  ConnectionWorker(const ConnectionWorker&) = delete;
  ConnectionWorker& operator=(const ConnectionWorker&) = delete;

  // Hands over one received datagram. False when the worker has already ended (idle): the caller
  // starts a new one.
  bool Post(std::vector<uint8_t> datagram);
  bool Ended() const;

  // The same exchange without a thread (when none can be started): answered at once, without delay.
  static void AnswerNow(Controller& controller, int fd, const sockaddr_in& peer, const Sink& sink,
                        const std::vector<uint8_t>& datagram);

 private:
  void Run();
  void Send(const std::vector<uint8_t>& datagram) const;

  Controller& controller_;
  const int fd_;
  const sockaddr_in peer_;
  const std::string peerText_;
  const Sink& sink_;
  const std::chrono::milliseconds idleEnd_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<uint8_t>> inbox_;
  bool stop_ = false;
  bool ended_ = false;
  std::thread thread_;  // last: it starts once everything above is there
};

}  // namespace plcsim
