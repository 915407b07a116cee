/*
 * Carries bare frames over a serial port, serving as kind C's carrier. Open configures the port
 * and closes it again on failure. Send purges stale input and marks a new reply as pending.
 * Receive then gathers the reply in polling passes, keeping its buffer, pass count and last byte
 * count across calls until the next Send. This lets a caller that finds a frame incomplete call
 * Receive again and get the longer data.
 */
#include "protocol/SerialChannel.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "protocol/ChannelKinds.h"
#include "protocol/ErrorCodes.h"

namespace corvane {
namespace {

void Pause(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The passes are shared across every Receive call for one reply. Each pass can wait up to 100 ms
// for data plus a 5 ms pause.
constexpr int kPasses = 100;

}  // namespace

bool SerialChannel::Open(const SerialLine& line, ChannelFailure& failure) {
  line_ = line;
  port_.EnableRTSToggle(true);
  // 8 data bits, even or no parity, one stop bit, with both flow-control flags off.
  if (!port_.Connect(line.device) ||
      !port_.Config(line.baudRate, 8, line.evenParity ? 'E' : 'N', 1, false, false)) {
    // A port that cannot be had is a failed open, not an open channel that never answers.
    failure.text = "serial port " + line.device + ": " + std::strerror(port_.LastError);
    // The half-opened port is closed, so a failed Open leaves nothing open.
    port_.CloseSocket();
    return false;
  }
  return true;
}

Carriage SerialChannel::Traits() const {
  return ChannelKindOf(ChannelName::Serial).carriage;
}

bool SerialChannel::Send(std::span<const uint8_t> request, ChannelFailure& failure) {
  // The next Receive then starts a fresh reply instead of appending to the previous one.
  receiving_ = false;
  if (!port_.IsOpen()) {
    failure.code = err::ChannelNotOpen;
    return false;
  }
  // Bytes still waiting from an earlier exchange are dropped so that they cannot be taken for this
  // request's reply.
  port_.Purge();
  // A port that is not writable within 100 ms gets a further 100 ms pause, and the send is tried
  // anyway.
  if (!port_.CanWrite(100)) Pause(100);
  const bool sent = port_.SendBuffer(request.data(), request.size()) == request.size();
  Pause(5);
  if (!sent) failure.code = err::SerialSendFailed;
  return sent;
}

bool SerialChannel::Receive(int32_t, std::span<const uint8_t>& received, ChannelFailure& failure) {
  // The state is reset only on the first call after a Send; later calls append to `receive_` at
  // `have_`.
  if (!receiving_) {
    Pause(100);
    std::memset(receive_, 0, sizeof receive_);
    receiving_ = true;
    pass_ = 0;
    previous_ = 0;
    have_ = 0;
  }
  for (; pass_ < kPasses; ++pass_) {
    if (!port_.CanRead(100)) {
      Pause(5);
      continue;
    }
    const int waiting = port_.WaitingData();
    // Bytes are taken only when a non-zero count equals the previous pass's count. For example,
    // counts 12, 30, 30 take the 30 bytes on the third pass.
    if (waiting == 0 || waiting != previous_) {
      // Still arriving: take the bytes once their count holds still for one pass.
      previous_ = waiting;
      Pause(5);
      continue;
    }
    previous_ = 0;
    const std::size_t room = sizeof receive_ - have_;
    if (room == 0) {
      // More than any frame: the line carries something else.
      failure.code = err::SerialInvalidReply;
      return false;
    }
    const std::size_t want =
        static_cast<std::size_t>(waiting) < room ? static_cast<std::size_t>(waiting) : room;
    if (port_.RecvBuffer(receive_ + have_, want, 100) != want) {
      failure.code = err::SerialReceiveFailed;
      return false;
    }
    have_ += want;
    // The early return skips the loop's own increment, so the pass is counted here.
    ++pass_;
    // The span covers every byte gathered since the Send, not only this pass's bytes.
    received = std::span<const uint8_t>(receive_, have_);
    return true;
  }
  // All 100 passes were used up without a settled count.
  failure.code = err::SerialReceiveFailed;
  return false;
}

bool SerialChannel::MoreComing() {
  // The frame may not be complete yet.
  Pause(100);
  return port_.WaitingData() != 0;
}

void SerialChannel::Close(ChannelFailure&) {
  port_.CloseSocket();
}

}  // namespace corvane
