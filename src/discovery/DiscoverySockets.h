#pragma once
// The few socket operations a scan and an address search use, behind one small interface so that the
// sequence of steps (and every failure point) can be exercised with a scripted stand-in.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

enum class ReceiveStatus {
  kDatagram,   // one datagram read, `length` bytes
  kOversized,  // one datagram read that did not fit the buffer; its bytes are not usable
  kNoData,     // nothing waiting on a non-blocking socket
  kError,      // any other receive failure
};

class DiscoverySockets {
 public:
  virtual ~DiscoverySockets() = default;

  // Socket library start and stop; `granted` is the version obtained (0x0202 for 2.2).
  virtual bool Startup(std::uint16_t requested, std::uint16_t& granted) = 0;
  virtual void Cleanup() = 0;

  // IPv4 addresses (network byte order) of the local interfaces to scan, in kernel order, at most 32.
  virtual std::vector<std::uint32_t> LocalAddresses() = 0;
  // The broadcast addresses (network byte order) of the local interfaces.
  virtual std::vector<std::uint32_t> LocalBroadcastAddresses() = 0;

  // A UDP socket handle, or -1.
  virtual int OpenUdp() = 0;
  virtual bool SetReuseAddress(int socket) = 0;
  virtual bool SetBroadcast(int socket) = 0;
  virtual bool SetNonBlocking(int socket) = 0;
  // Addresses in network byte order, ports in host order.
  virtual bool Bind(int socket, std::uint32_t address, std::uint16_t port) = 0;
  virtual bool LocalPort(int socket, std::uint16_t& port) = 0;
  virtual bool Connect(int socket, std::uint32_t address, std::uint16_t port) = 0;
  // Bytes sent, or a negative number on failure.
  virtual long Send(int socket, const std::uint8_t* bytes, std::size_t length) = 0;
  virtual ReceiveStatus Receive(int socket, std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                                std::uint32_t& source) = 0;
  // Waits at most `timeoutMs` (0: only looks) until a receive on `socket` would not find it empty: a
  // datagram, or an error such as a refusal, is waiting. False when the time passed with nothing.
  virtual bool WaitReadable(int socket, int timeoutMs) = 0;
  virtual void Close(int socket) = 0;
};

// The operating system's sockets.
DiscoverySockets& SystemSockets();

}  // namespace corvane
