// One request and its reply over whichever carrier is open: the frame (in its datagram with the next
// sequence number where the carrier carries datagrams), the check that the reply belongs to this
// exchange, the verdict on the reply frame, and the repetition of a failed IP request.
#include <chrono>
#include <cstring>
#include <thread>

#include "protocol/ErrorCodes.h"
#include "protocol/SynPlcCom.h"

namespace corvane {

bool TSynPlcCom::Transact(int service, const uint8_t* request, uint32_t requestLength, uint8_t* reply,
                          int32_t& replyLength) {
  std::lock_guard<std::mutex> guard(lock_);
  replyLength = 0;
  LastExchangeRepeated = false;
  if (requestLength > kMaxRequestData || service < 0 || service > 255) {
    // Refused before anything is sent: the request area holds 250 bytes.
    LastError = err::IpSendFailed;
    return false;
  }
  if (requestLength > 0) std::memcpy(requestArea_, request, requestLength);
  requestLength_ = requestLength;
  service_ = service;
  replyLength_ = static_cast<int32_t>(kMaxReplyData);

  const bool ok = Exchange();
  if (ok) {
    if (replyLength_ > 0) std::memcpy(reply, replyArea_, static_cast<std::size_t>(replyLength_));
    replyLength = replyLength_;
  } else {
    replyLength_ = 0;
  }
  requestLength_ = 0;
  return ok;
}

bool TSynPlcCom::Exchange() {
  LastExchangeRepeated = false;
  if (!channel_) {
    LastError = err::ChannelNotOpen;
    return false;
  }
  // The kinds that do not repeat try once.
  const int tries = channel_->Traits().repeats ? 1 + Retries : 1;
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) {
      ++RepeatedRequests;
      std::this_thread::sleep_for(std::chrono::milliseconds(RetryPauseMs));
    }
    if (ExchangeOnce()) {
      LastExchangeRepeated = attempt > 0;
      return true;
    }
    // A controller that refused access is not asked again.
    if (LastError == err::AccessRefused) return false;
  }
  return false;
}

bool TSynPlcCom::ExchangeOnce() {
  Channel& channel = *channel_;
  const Carriage carriage = channel.Traits();
  channel.DiscardWaiting();

  // Each try takes a new sequence number, so a reply to an earlier try is told apart.
  const std::size_t header = carriage.datagrams ? kDatagramHeader : 0;
  if (carriage.datagrams) ++SequenceNumber;
  const std::size_t frameLength = BuildFrame(service_, requestArea_, requestLength_, outgoing_ + header);
  if (frameLength == 0) {
    LastError = carriage.sendFailed;
    return false;
  }
  std::size_t length = frameLength;
  if (carriage.datagrams) {
    length = FinishRequestDatagram(outgoing_, SequenceNumber, frameLength);
    if (!carriage.evenLength) length = kDatagramHeader + frameLength;
  }
  ChannelFailure failure;
  if (!channel.Send(std::span<const uint8_t>(outgoing_, length), failure)) {
    TakeFailure(failure);
    return false;
  }
  // Nobody answers the broadcast station.
  if (PlcAddress == kBroadcastStation) {
    replyLength_ = 0;
    return true;
  }

  for (;;) {
    std::span<const uint8_t> received;
    if (!channel.Receive(TimeoutMs, received, failure)) {
      TakeFailure(failure);
      return false;
    }
    std::span<const uint8_t> frame = received;
    if (carriage.datagrams) {
      const DatagramCheck check = CheckReplyHeader(received.data(), received.size(), SequenceNumber, frame);
      // Too short to be a reply, or shorter than its length field: the next datagram replaces it.
      if (check == DatagramCheck::KeepWaiting) continue;
      // A reply to another exchange is a failed try, not a late answer.
      if (check == DatagramCheck::WrongExchange) {
        LastError = carriage.invalidReply;
        return false;
      }
    }
    if (TakeReply(frame, carriage.invalidReply)) return true;
    if (!channel.MoreComing()) return false;
  }
}

bool TSynPlcCom::TakeReply(std::span<const uint8_t> frame, uint32_t invalidReply) {
  const int verdict = ParseReply(frame.data(), frame.size(), OwnAddress, PlcAddress);
  if (verdict >= 0) {
    // The data unit starts behind the frame's seven header bytes.
    std::memcpy(replyArea_, frame.data() + 7, static_cast<std::size_t>(verdict));
    replyLength_ = verdict;
    return true;
  }
  LastError = verdict == kReplyAccessRefused  ? err::AccessRefused
              : verdict == kReplyRefusedCode3 ? err::RefusedCode3
                                              : invalidReply;
  return false;
}

}  // namespace corvane
