/*
 * Serves one peer's datagrams on a thread of its own. Post queues each datagram in the inbox under
 * the mutex and wakes the thread. Run takes the datagrams one at a time, has the controller answer
 * each outside the lock and hands the record to the sink. It then sends the reply at once or parks
 * it in a time-ordered list until its delay has passed. The thread ends when the destructor sets
 * stop_, or after idleEnd_ with an empty inbox and nothing pending; after that Post refuses
 * datagrams. AnswerNow runs the same exchange on the caller's thread.
 */
#include "ConnectionWorker.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>

namespace plcsim {
namespace {

// "address:port", as the request log names a peer.
std::string PeerText(const sockaddr_in& peer) {
  // The port is turned from network byte order, so a peer on port 5000 reads as "address:5000".
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

void SendTo(int fd, const sockaddr_in& peer, const std::vector<uint8_t>& datagram) {
  sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
}

}  // namespace

ConnectionWorker::ConnectionWorker(Controller& controller, int fd, const sockaddr_in& peer, const Sink& sink,
                                   std::chrono::milliseconds idleEnd)
    : controller_(controller),
      fd_(fd),
      peer_(peer),
      peerText_(PeerText(peer)),
      sink_(sink),
      idleEnd_(idleEnd),
      thread_([this] { Run(); }) {}

// stop_ is set under the lock so that the wait predicate in Run sees it. join returns only once
// Run has left its loop, so any replies still in its pending list are dropped with it.
ConnectionWorker::~ConnectionWorker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_one();
  thread_.join();
}

bool ConnectionWorker::Post(std::vector<uint8_t> datagram) {
  {
    std::lock_guard lock(mutex_);
    // Once ended_ is set the thread has returned, so a datagram pushed now would never be
    // answered. Returning false tells the caller to start a new worker.
    if (ended_) return false;
    inbox_.push_back(std::move(datagram));
  }
  changed_.notify_one();
  return true;
}

bool ConnectionWorker::Ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void ConnectionWorker::Send(const std::vector<uint8_t>& datagram) const {
  SendTo(fd_, peer_, datagram);
}

void ConnectionWorker::AnswerNow(Controller& controller, int fd, const sockaddr_in& peer, const Sink& sink,
                                 const std::vector<uint8_t>& datagram) {
  const Response response = controller.Handle(datagram.data(), datagram.size(), PeerText(peer));
  if (sink) sink(response.record);
  if (!response.datagram.empty()) SendTo(fd, peer, response.datagram);
}

void ConnectionWorker::Run() {
  using Clock = std::chrono::steady_clock;
  // Replies wait for their delay here, not in a sleep: a request that follows (a client's retry) is
  // answered meanwhile, each reply going out its own delay after its request.
  std::multimap<Clock::time_point, std::vector<uint8_t>> pending;
  std::unique_lock lock(mutex_);
  for (;;) {
    // The multimap is ordered by due time, so due replies leave earliest first. The lock is
    // released around each Send so that Post is not held up by the socket call.
    while (!pending.empty() && pending.begin()->first <= Clock::now()) {
      const std::vector<uint8_t> due = std::move(pending.begin()->second);
      pending.erase(pending.begin());
      lock.unlock();
      Send(due);
      lock.lock();
    }
    if (stop_) return;
    if (!inbox_.empty()) {
      const std::vector<uint8_t> datagram = std::move(inbox_.front());
      inbox_.pop_front();
      lock.unlock();
      // Handle is called without the worker's lock; the controller serializes requests with its
      // own mutex.
      Response response = controller_.Handle(datagram.data(), datagram.size(), peerText_);
      if (sink_) sink_(response.record);
      if (!response.datagram.empty()) {
        // A reply goes straight out only when it has no delay and nothing else is waiting.
        // Otherwise it is queued, with a due time of now for a zero or negative delay, and leaves
        // with the next flush in due-time order.
        if (response.delayMs <= 0 && pending.empty()) {
          Send(response.datagram);
        } else {
          pending.emplace(Clock::now() + std::chrono::milliseconds(std::max(0, response.delayMs)),
                          std::move(response.datagram));
        }
      }
      lock.lock();
      continue;
    }
    // The wait ends early for stop or a new datagram. Otherwise it lasts until the earliest
    // pending reply is due.
    const auto wake = [this] { return stop_ || !inbox_.empty(); };
    if (!pending.empty()) {
      changed_.wait_until(lock, pending.begin()->first, wake);
    } else if (!changed_.wait_for(lock, idleEnd_, wake)) {
      ended_ = true;
      return;
    }
  }
}

}  // namespace plcsim
