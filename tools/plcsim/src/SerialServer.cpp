/*
 * Serves one controller over a pseudo-terminal. Start opens a wake pipe, creates the master and
 * terminal pair, makes the terminal raw and starts a thread on Serve. Serve reads the master into
 * a buffer, cuts whole frames, passes each to Controller::HandleFrame, hands the record to the
 * sink, and writes any reply after its delay. Stop signals the wake pipe, joins the thread and
 * closes the descriptors, and Start calls Stop first so that it can be called again.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "Bytes.h"
#include "WakePipe.h"
#include "plcsim/LineServers.h"

namespace plcsim {
namespace {

// Bytes the next whole frame at the start of `line` takes: 0 while it is incomplete.
size_t FrameAtStart(const Bytes& line) {
  if (line.empty()) return 0;
  // A frame starting 0x10 is a fixed 6 bytes.
  if (line[0] == 0x10) return line.size() >= 6 ? 6 : 0;
  // Otherwise the length byte at index 1 plus 6 bytes of framing gives the size, so line[1] = 5
  // means an 11-byte frame.
  if (line.size() < 4) return 0;
  const size_t length = size_t{line[1]} + 6;
  return line.size() >= length ? length : 0;
}

}  // namespace

struct SerialServer::Impl {
  Controller& controller;
  RecordSink sink;
  WakePipe wake;
  int master = -1;
  int terminal = -1;  // kept open so the line stays up between clients
  std::string path;
  std::thread thread;

  Impl(Controller& c, RecordSink s) : controller(c), sink(std::move(s)) {}

  void Serve() {
    Bytes line;
    uint8_t chunk[512];
    for (;;) {
      // A wake signal or a wait failure ends the thread.
      if (!wake.WaitReadable(master, -1)) return;
      const ssize_t n = ::read(master, chunk, sizeof chunk);
      // Interrupted or empty reads are retried, while end of file or any other error ends the
      // thread.
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return;
      line.insert(line.end(), chunk, chunk + n);
      for (;;) {
        // Anything that cannot start a request frame is line noise.
        while (!line.empty() && line[0] != 0x10 && line[0] != 0x68) line.erase(line.begin());
        const size_t length = FrameAtStart(line);
        // An incomplete frame stays in the buffer until more bytes arrive.
        if (length == 0) break;
        Response response = controller.HandleFrame(line.data(), length, "serial:" + path);
        // Erased only after HandleFrame, because that call reads the bytes in place.
        line.erase(line.begin(), line.begin() + static_cast<long>(length));
        if (sink) sink(response.record);
        if (response.datagram.empty()) continue;
        // A Sleep cut short by Stop ends the thread without replying.
        if (response.delayMs > 0 && !wake.Sleep(response.delayMs)) return;
        if (::write(master, response.datagram.data(), response.datagram.size()) < 0) return;
      }
    }
  }
};

SerialServer::SerialServer(Controller& controller, RecordSink sink)
    : impl_(std::make_unique<Impl>(controller, std::move(sink))) {}

SerialServer::~SerialServer() {
  Stop();
}

bool SerialServer::Start(std::string& error) {
  Stop();
  Impl& s = *impl_;
  if (!s.wake.Open(error)) return false;
  s.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128] = {};
  if (s.master < 0 || ::grantpt(s.master) != 0 || ::unlockpt(s.master) != 0 ||
      ::ptsname_r(s.master, name, sizeof name) != 0) {
    error = std::string("pseudo-terminal failed: ") + std::strerror(errno);
    Stop();
    return false;
  }
  s.path = name;
  s.terminal = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  // Raw from the start: an echo of a request would reach the client as a reply.
  if (s.terminal < 0 || ::tcgetattr(s.terminal, &t) != 0) {
    error = std::string("terminal ") + name + " failed: " + std::strerror(errno);
    Stop();
    return false;
  }
  ::cfmakeraw(&t);
  ::tcsetattr(s.terminal, TCSANOW, &t);
  // Captures the Impl by reference; the destructor calls Stop, which joins the thread before the
  // Impl goes away.
  s.thread = std::thread([&s] { s.Serve(); });
  return true;
}

void SerialServer::Stop() {
  Impl& s = *impl_;
  s.wake.Signal();
  if (s.thread.joinable()) s.thread.join();
  if (s.terminal >= 0) ::close(s.terminal);
  if (s.master >= 0) ::close(s.master);
  // Reset so that a second Stop does not close the descriptors again.
  s.terminal = s.master = -1;
  s.wake.Close();
}

std::string SerialServer::DevicePath() const {
  return impl_->path;
}

}  // namespace plcsim
