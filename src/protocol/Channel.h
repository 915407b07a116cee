#pragma once
// One carrier of requests and replies under the connection object: UDP, TCP, serial line, USB
// converter, routing tunnel, or a test's script. A carrier only moves bytes and keeps its own
// receive buffer. The connection object builds the frames, stamps the sequence numbers, checks what
// comes back, judges the reply frame, keeps the error fields and repeats a failed IP request, so
// all of that is written once for every carrier.
//
// Opening is each carrier's own business (its parameters differ); the connection object picks the
// carrier by the channel kind and hands it over open.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace corvane {

// What the connection object does differently on a kind of carrier: how the frame is wrapped, the
// codes left in LastError, and the kind's policy (its link probe, its repetition, its way of
// identifying, whether other connections may run beside it). Each kind's values stand in one table
// (ChannelKinds.h); the connection object reads a kind only through these.
struct Carriage {
  // True: every frame travels in the datagram with its sequence number (IP, tunnel); false: the
  // bare frame (serial line, USB converter).
  bool datagrams = true;
  // A zero byte makes a datagram's length even (UDP).
  bool evenLength = false;
  // The request did not go out, or its service code has no frame.
  uint32_t sendFailed = 0;
  // What came back is another exchange's reply, or not a valid reply frame.
  uint32_t invalidReply = 0;
  // Rounds of the link probe (service 255) when the carrier is taken over; 0 sends nothing.
  int probeRounds = 0;
  // A request without a valid reply is sent again, up to Retries more times.
  bool repeats = false;
  // The carrier leads to one IPv4 address and port, whose controller every object talking to it
  // identifies through one owner; otherwise each object identifies for itself.
  bool identifiesByPeer = false;
  // More connections to the same controller may run beside this one (a FAST transfer's); a line
  // carries one connection only.
  bool sideConnections = false;
};

// Why a carrier failed: `code` for LastError (0 leaves it as it was) and `text` for LastErrorText
// (none leaves it as it was).
struct ChannelFailure {
  uint32_t code = 0;
  std::optional<std::string> text;
};

class Channel {
 public:
  virtual ~Channel() = default;

  virtual Carriage Traits() const = 0;

  // Drops whatever an earlier exchange left waiting, before a new request goes out.
  virtual void DiscardWaiting() {}
  // Sends one request as built by the connection object; false when it did not go out whole.
  virtual bool Send(std::span<const uint8_t> request, ChannelFailure& failure) = 0;
  // Waits at most `waitMs` milliseconds (-1 without limit; the serial line and the USB converter
  // keep their own polls) for what the controller sends back, and shows it in `received`: one
  // datagram, or the bare bytes gathered so far. The bytes stay valid until the next call.
  // False when nothing came (failure.code tells why).
  virtual bool Receive(int32_t waitMs, std::span<const uint8_t>& received, ChannelFailure& failure) = 0;
  // Asked after a reply frame was refused: whether more bytes are on their way that may complete it
  // (a serial line delivers a frame in pieces).
  virtual bool MoreComing() { return false; }
  // Lets the carrier go; what it could not do cleanly is left in `failure`.
  virtual void Close(ChannelFailure& failure) { (void)failure; }
};

}  // namespace corvane
