/*
 * Runs the simulated service. Start creates a wake pipe, binds a TCP listener and starts an
 * acceptor thread. Each accepted connection gets its own thread running ServeConnection against
 * the shared SimulatorState. Stop writes one byte into the pipe, which nothing reads, so the
 * acceptor and every request reader polling the read end wake and return. Stop then joins all
 * threads and closes the descriptors. Switches and events are guarded by state.mutex, and the
 * session lists and counter by connectionsMutex.
 */
#include "routesim/RouteSimulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "ServiceSession.h"
#include "SimulatorState.h"

namespace routesim {

struct RouteSimulator::Impl {
  SimulatorState state;
  int listener = -1;
  int wakeWrite = -1;
  uint16_t port = 0;
  std::thread acceptor;
  std::mutex connectionsMutex;
  std::vector<std::thread> sessions;
  std::vector<int> sessionFds;
  // Counts every connection accepted since construction and numbers each session's events from 1;
  // Stop does not reset it.
  int connections = 0;

  // Returns only on the wake byte or a poll failure; a failed accept is skipped and the loop waits
  // again.
  void Accept() {
    for (;;) {
      pollfd fds[2] = {{listener, POLLIN, 0}, {state.wakeRead, POLLIN, 0}};
      const int r = ::poll(fds, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || fds[1].revents != 0) return;
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard<std::mutex> guard(connectionsMutex);
      // The number is taken under the lock, so concurrent readers of Connections see it together
      // with the new entries.
      const int number = ++connections;
      sessionFds.push_back(fd);
      sessions.emplace_back([this, fd, number] {
        ServeConnection(state, fd, number);
        // The service ends the connection after a logout, as the client expects.
        ::shutdown(fd, SHUT_RDWR);
      });
    }
  }
};

// Only stores the configuration; nothing listens until Start.
RouteSimulator::RouteSimulator(RouteSimConfig config) : impl_(std::make_unique<Impl>()) {
  impl_->state.config = std::move(config);
}

RouteSimulator::~RouteSimulator() {
  Stop();
}

bool RouteSimulator::Start(std::string& error) {
  // Tears down any earlier listener and threads, so calling Start twice does not leak them.
  Stop();
  Impl& s = *impl_;
  int pipeFds[2];
  // The write end is nonblocking, so the write in Stop never waits.
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("pipe failed: ") + std::strerror(errno);
    return false;
  }
  s.state.wakeRead = pipeFds[0];
  s.wakeWrite = pipeFds[1];
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(s.state.config.port);
  s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  // Only the first failing step sets the error, and errno is read right after that call.
  if (inet_pton(AF_INET, s.state.config.bindAddress.c_str(), &address.sin_addr) != 1) {
    error = "bind address is not a dotted IPv4 address: " + s.state.config.bindAddress;
  } else if (s.listener < 0 || ::setsockopt(s.listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
             ::bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
             ::listen(s.listener, 16) != 0) {
    error = std::string("listening failed: ") + std::strerror(errno);
  }
  if (!error.empty()) {
    // Closes the pipe and any socket; there is no acceptor to join yet.
    Stop();
    return false;
  }
  // When the configured port is 0 the kernel picks one, and getsockname reads back the real port
  // for Port.
  socklen_t length = sizeof address;
  ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &length);
  s.port = ntohs(address.sin_port);
  // The thread refers to Impl, which stays alive because the destructor's Stop joins this thread
  // first.
  s.acceptor = std::thread([&s] { s.Accept(); });
  return true;
}

void RouteSimulator::Stop() {
  Impl& s = *impl_;
  if (s.wakeWrite >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(s.wakeWrite, &byte, 1);
  }
  if (s.acceptor.joinable()) s.acceptor.join();
  // Moves the lists out under the lock, then joins and closes outside it.
  std::vector<std::thread> sessions;
  std::vector<int> fds;
  {
    std::lock_guard<std::mutex> guard(s.connectionsMutex);
    sessions.swap(s.sessions);
    fds.swap(s.sessionFds);
  }
  for (std::thread& t : sessions) t.join();
  // Descriptors are closed only after their threads are joined, so no session uses a closed
  // descriptor.
  for (int fd : fds) ::close(fd);
  if (s.listener >= 0) ::close(s.listener);
  if (s.state.wakeRead >= 0) ::close(s.state.wakeRead);
  if (s.wakeWrite >= 0) ::close(s.wakeWrite);
  // Reset to -1 so a later Stop, such as the destructor's, writes and closes nothing.
  s.listener = s.state.wakeRead = s.wakeWrite = -1;
}

uint16_t RouteSimulator::Port() const {
  return impl_->port;
}

RouteSimSwitches RouteSimulator::Switches() const {
  return impl_->state.CurrentSwitches();
}

// The callback runs while the state mutex is held, so it must not call Switches or Events, which
// lock the same non-recursive mutex.
void RouteSimulator::UpdateSwitches(const std::function<void(RouteSimSwitches&)>& change) {
  std::lock_guard<std::mutex> guard(impl_->state.mutex);
  change(impl_->state.switches);
}

std::vector<RouteEvent> RouteSimulator::Events() const {
  std::lock_guard<std::mutex> guard(impl_->state.mutex);
  return impl_->state.events;
}

void RouteSimulator::ClearEvents() {
  std::lock_guard<std::mutex> guard(impl_->state.mutex);
  impl_->state.events.clear();
}

int RouteSimulator::Connections() const {
  std::lock_guard<std::mutex> guard(impl_->connectionsMutex);
  return impl_->connections;
}

}  // namespace routesim
