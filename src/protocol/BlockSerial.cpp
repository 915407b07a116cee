/*
 * Drives a serial port through a nonblocking file descriptor. Connect opens the device and may
 * switch on RS-485 mode, and Config then sets up a raw line. SendBuffer and RecvBuffer loop over
 * write and read and turn EAGAIN into waits through poll. Every failure stores an errno value in
 * LastError, and CloseSocket resets both the descriptor and the RS-485 state.
 */
#include "protocol/BlockSerial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {
namespace {

speed_t SpeedOf(uint32_t baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      // B0 marks a rate that is not listed here; Config refuses it with EINVAL.
      return B0;
  }
}

}  // namespace

bool TBlockSerial::Connect(const std::string& device) {
  CloseSocket();
  // O_NONBLOCK makes read and write return at once, so all waiting goes through poll; O_NOCTTY
  // keeps the port from becoming the process's controlling terminal.
  fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    LastError = errno;
    return false;
  }
  if (rtsToggle_) {
    serial_rs485 rs485{};
    rs485.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    // Drivers without RS-485 support refuse this (pseudo-terminals and most USB adapters); the port
    // then runs with RTS left as it is.
    rtsToggleActive_ = ::ioctl(fd_, TIOCSRS485, &rs485) == 0;
  }
  return true;
}

bool TBlockSerial::Config(uint32_t baud, int dataBits, char parity, int stopBits, bool softFlow,
                          bool hardFlow) {
  termios t{};
  const speed_t speed = SpeedOf(baud);
  if (fd_ < 0 || speed == B0 || ::tcgetattr(fd_, &t) != 0) {
    // The reason follows the first check that failed: no open port, then an unknown rate, then the
    // errno from tcgetattr.
    LastError = fd_ < 0 ? EBADF : (speed == B0 ? EINVAL : errno);
    return false;
  }
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  // Any size other than 7 gives 8 bits, any parity other than 'E' or 'O' gives none, and any stop
  // count other than 2 gives one.
  t.c_cflag |= dataBits == 7 ? CS7 : CS8;
  if (parity == 'E' || parity == 'O') t.c_cflag |= PARENB;
  if (parity == 'O') t.c_cflag |= PARODD;
  if (stopBits == 2) t.c_cflag |= CSTOPB;
  if (hardFlow) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (softFlow) t.c_iflag |= IXON | IXOFF;
  // With both values zero a read returns whatever is waiting, even nothing; RecvBuffer does its
  // waiting in poll instead.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) {
    LastError = errno;
    return false;
  }
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
    // A terminal without parity (a pseudo-terminal) takes the rest and reports the dropped parity
    // bit as an invalid argument. What matters on such a line is speed and byte size.
    termios kept{};
    // The failure is accepted only as EINVAL, and only when speed and byte size read back as
    // requested.
    if (errno != EINVAL || ::tcgetattr(fd_, &kept) != 0 || ::cfgetospeed(&kept) != speed ||
        (kept.c_cflag & CSIZE) != (t.c_cflag & CSIZE)) {
      LastError = errno;
      return false;
    }
  }
  settings_ = {baud, dataBits, parity, stopBits, softFlow, hardFlow};
  return true;
}

bool TBlockSerial::Purge() {
  if (fd_ < 0 || ::tcflush(fd_, TCIOFLUSH) != 0) {
    LastError = fd_ < 0 ? EBADF : errno;
    return false;
  }
  return true;
}

bool TBlockSerial::Wait(short events, int timeoutMs) {
  if (fd_ < 0) return false;
  for (;;) {
    pollfd waiter{fd_, events, 0};
    const int ready = ::poll(&waiter, 1, timeoutMs);
    // An interrupted poll restarts with the full timeout; a timeout returns false and leaves
    // LastError unchanged.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) LastError = errno;
    return ready > 0 && (waiter.revents & events) != 0;
  }
}

bool TBlockSerial::CanWrite(int timeoutMs) {
  return Wait(POLLOUT, timeoutMs);
}
bool TBlockSerial::CanRead(int timeoutMs) {
  return Wait(POLLIN, timeoutMs);
}

std::size_t TBlockSerial::SendBuffer(const uint8_t* data, std::size_t length) {
  std::size_t sent = 0;
  while (sent < length) {
    const ssize_t n = ::write(fd_, data + sent, length - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full output buffer gets up to one second to drain before each retry, and a write of zero
    // bytes counts as EIO; either way the count sent so far is returned.
    if (n < 0 && errno == EAGAIN && CanWrite(1000)) continue;
    LastError = n < 0 ? errno : EIO;
    break;
  }
  return sent;
}

int TBlockSerial::WaitingData() {
  int count = 0;
  if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &count) != 0) return 0;
  return count;
}

std::size_t TBlockSerial::RecvBuffer(uint8_t* data, std::size_t length, int timeoutMs) {
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::read(fd_, data + got, length - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // End of data or an empty buffer waits up to timeoutMs for more, so the limit starts again
    // between bytes.
    if ((n == 0 || errno == EAGAIN) && CanRead(timeoutMs)) continue;
    LastError = n < 0 ? errno : EIO;
    break;
  }
  return got;
}

void TBlockSerial::CloseSocket() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  // The RS-485 state belongs to the closed descriptor; the request kept in rtsToggle_ stays for
  // the next Connect.
  rtsToggleActive_ = false;
}

}  // namespace corvane
