#pragma once
// A carrier without a socket for the connection object: it records every request and plays back
// what the test's script says the controller sends, in time or too late, so that lost, late and
// stale replies can be walked through without waiting for a clock.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "protocol/Channel.h"

namespace corvane::test {

using Bytes = std::vector<uint8_t>;

// What the controller sends after one request: `inTime` while the connection object waits for the
// reply, `late` only once that wait has ended (they are then waiting for the next request).
struct Answer {
  std::vector<Bytes> inTime;
  std::vector<Bytes> late;
};

// Shared between the test and the channel, which the connection object owns and may destroy.
struct ScriptLog {
  std::vector<Bytes> sent;
  int discarded = 0;
};

class ScriptedChannel final : public Channel {
 public:
  using Script = std::function<Answer(const Bytes& request, std::size_t index)>;

  ScriptedChannel(Carriage carriage, Script script, std::shared_ptr<ScriptLog> log)
      : carriage_(carriage), script_(std::move(script)), log_(std::move(log)) {}

  Carriage Traits() const override { return carriage_; }

  // Like UDP: one datagram that is still waiting is dropped.
  void DiscardWaiting() override {
    if (waiting_.empty()) return;
    waiting_.pop_front();
    ++log_->discarded;
  }

  bool Send(std::span<const uint8_t> request, ChannelFailure&) override {
    log_->sent.emplace_back(request.begin(), request.end());
    Answer answer = script_(log_->sent.back(), log_->sent.size() - 1);
    for (Bytes& b : answer.inTime) waiting_.push_back(std::move(b));
    late_ = std::move(answer.late);
    gathered_.clear();
    return true;
  }

  // Datagrams come one at a time; bare frames pile up as a serial line's bytes do.
  bool Receive(int32_t, std::span<const uint8_t>& received, ChannelFailure& failure) override {
    if (waiting_.empty()) {
      // The wait ends; what comes later waits for the next request.
      for (Bytes& b : late_) waiting_.push_back(std::move(b));
      late_.clear();
      failure.code = carriage_.invalidReply;
      return false;
    }
    Bytes next = std::move(waiting_.front());
    waiting_.pop_front();
    if (carriage_.datagrams) gathered_.clear();
    gathered_.insert(gathered_.end(), next.begin(), next.end());
    received = std::span<const uint8_t>(gathered_.data(), gathered_.size());
    return true;
  }

  bool MoreComing() override { return !carriage_.datagrams && !waiting_.empty(); }

 private:
  Carriage carriage_;
  Script script_;
  std::shared_ptr<ScriptLog> log_;
  std::deque<Bytes> waiting_;
  std::vector<Bytes> late_;
  Bytes gathered_;
};

// The reply datagram to `request` carrying `frame`; `sequenceOffset` -1 makes it the reply to the
// request before.
inline Bytes ReplyTo(const Bytes& request, const Bytes& frame, int sequenceOffset = 0) {
  const auto sequence = static_cast<uint16_t>((request[0] | (request[1] << 8)) + sequenceOffset);
  Bytes d(6 + frame.size());
  d[0] = static_cast<uint8_t>(sequence);
  d[1] = static_cast<uint8_t>(sequence >> 8);
  d[2] = 2;
  d[4] = static_cast<uint8_t>(frame.size() >> 8);
  d[5] = static_cast<uint8_t>(frame.size());
  std::copy(frame.begin(), frame.end(), d.begin() + 6);
  return d;
}

// A positive long reply frame from controller 0 to PC 125.
inline Bytes LongReply(const Bytes& data) {
  Bytes f(data.size() + 9);
  f[0] = f[3] = 0x68;
  f[1] = f[2] = static_cast<uint8_t>(data.size() + 3);
  f[4] = 125;
  f[6] = 8;
  std::copy(data.begin(), data.end(), f.begin() + 7);
  unsigned sum = 0;
  for (std::size_t i = 4; i < data.size() + 7; ++i) sum += f[i];
  f[data.size() + 7] = static_cast<uint8_t>(sum);
  f[data.size() + 8] = 0x16;
  return f;
}

// A short refusal frame from controller 0 to PC 125 with function code 3 or 4.
inline Bytes Refusal(uint8_t functionCode) {
  return {0x10, 125, 0, functionCode, static_cast<uint8_t>(125 + functionCode), 0x16};
}

}  // namespace corvane::test
