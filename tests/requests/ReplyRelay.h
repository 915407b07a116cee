#pragma once
// A UDP relay on 127.0.0.1 between the protocol object and the simulator that lets a test change the
// data of the controller's long-frame replies (checksum and lengths are rebuilt). Used to hand the
// client configuration blocks the simulator itself would never hold.
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace corvane::test {

class ReplyRelay {
 public:
  // Called with the data unit of every long-frame reply; may change it (at most 250 bytes).
  using Rewrite = std::function<void(std::vector<uint8_t>& data)>;

  ReplyRelay(uint16_t controllerPort, Rewrite rewrite);
  ~ReplyRelay();
  ReplyRelay(const ReplyRelay&) = delete;
  ReplyRelay& operator=(const ReplyRelay&) = delete;

  bool ok() const { return front_ >= 0 && back_ >= 0; }
  uint16_t Port() const { return port_; }

 private:
  void Run();
  std::vector<uint8_t> Rewritten(const uint8_t* datagram, std::size_t n) const;

  Rewrite rewrite_;
  int front_ = -1;  // faces the protocol object
  int back_ = -1;   // connected to the controller
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace corvane::test
