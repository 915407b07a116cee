// The connection object over a scripted carrier, no socket and no clock: which replies it takes,
// which codes it leaves, how often it sends a request, and that only kind E repeats.
#include <gtest/gtest.h>

#include "ScriptedChannel.h"
#include "protocol/ChannelKinds.h"
#include "protocol/ErrorCodes.h"
#include "protocol/SynPlcCom.h"

namespace corvane {
namespace {

using test::Answer;
using test::Bytes;
using test::LongReply;
using test::Refusal;
using test::ReplyTo;
using test::ScriptedChannel;
using test::ScriptLog;

// The scripted carriers carry as their kinds' carriers do.
constexpr Carriage kUdpLike = ChannelKindOf(ChannelName::Udp).carriage;
constexpr Carriage kTunnelLike = ChannelKindOf(ChannelName::Route).carriage;
constexpr Carriage kLineLike = ChannelKindOf(ChannelName::Serial).carriage;

const Bytes kRequest = {1, 2, 3};  // a 13-byte request frame
const Bytes kData = {0xAB, 0xCD};

uint16_t SequenceOf(const Bytes& datagram) {
  return static_cast<uint16_t>(datagram[0] | (datagram[1] << 8));
}

// A connection object of kind `kind` over the script. The open's link probe is answered outside the
// script and not counted. Retries 2: an IP request is sent at most three times.
struct Scripted {
  TSynPlcCom com;
  std::shared_ptr<ScriptLog> log = std::make_shared<ScriptLog>();

  Scripted(char kind, Carriage carriage, ScriptedChannel::Script script) {
    com.Retries = 2;
    com.RetryPauseMs = 0;
    auto answerProbe = [script, carriage](const Bytes& request, std::size_t index) {
      // The link probe (service 255) is a short frame with function code 0x69.
      const std::size_t at = carriage.datagrams ? 6 : 0;
      if (request[at] == 0x10 && request[at + 3] == 0x69) return Answer{{ReplyTo(request, {0xE5})}, {}};
      return script(request, index);
    };
    EXPECT_EQ(com.AdoptChannel(kind, std::make_unique<ScriptedChannel>(carriage, answerProbe, log)), 0);
    log->sent.clear();
  }

  bool Request(int32_t& length, Bytes& reply) {
    reply.assign(250, 0);
    return com.Transact(2, kRequest.data(), kRequest.size(), reply.data(), length);
  }
};

struct Case {
  const char* what;
  std::function<Answer(const Bytes& request, std::size_t index)> script;
  bool ok;
  uint32_t lastError;  // after the request; a success keeps the code of a failed try
  std::size_t sends;
  int discarded;
};

TEST(ChannelScript, LostLateAndStaleRepliesOverIp) {
  const Case cases[] = {
      {"answered at once",
       [](const Bytes& r, std::size_t) {
         return Answer{{ReplyTo(r, LongReply(kData))}, {}};
       },
       true, 0, 1, 0},
      {"a lost reply is asked for again",
       [](const Bytes& r, std::size_t i) {
         return i == 0 ? Answer{} : Answer{{ReplyTo(r, LongReply(kData))}, {}};
       },
       true, err::IpReplyFailed, 2, 0},
      {"every reply lost", [](const Bytes&, std::size_t) { return Answer{}; }, false, err::IpReplyFailed, 3,
       0},
      {"a late reply is dropped before the request goes again",
       [](const Bytes& r, std::size_t i) {
         return i == 0 ? Answer{{}, {ReplyTo(r, LongReply(kData))}}
                       : Answer{{ReplyTo(r, LongReply(kData))}, {}};
       },
       true, err::IpReplyFailed, 2, 1},
      {"a stale sequence number ends the try, not the wait",
       [](const Bytes& r, std::size_t i) {
         if (i > 0) return Answer{{ReplyTo(r, LongReply(kData))}, {}};
         return Answer{{ReplyTo(r, LongReply({0x11}), -1), ReplyTo(r, LongReply(kData))}, {}};
       },
       true, err::IpReplyFailed, 2, 1},
      {"a stale sequence every time",
       [](const Bytes& r, std::size_t) {
         return Answer{{ReplyTo(r, {0xE5}, -1)}, {}};
       },
       false, err::IpReplyFailed, 3, 0},
      {"too short to be a reply, then the reply",
       [](const Bytes& r, std::size_t) {
         return Answer{{{1, 2, 3}, ReplyTo(r, LongReply(kData))}, {}};
       },
       true, 0, 1, 0},
      {"access refused is not asked again",
       [](const Bytes& r, std::size_t) {
         return Answer{{ReplyTo(r, Refusal(4))}, {}};
       },
       false, err::AccessRefused, 1, 0},
      {"refused with code 3, each try",
       [](const Bytes& r, std::size_t) {
         return Answer{{ReplyTo(r, Refusal(3))}, {}};
       },
       false, err::RefusedCode3, 3, 0},
      {"an invalid frame, each try",
       [](const Bytes& r, std::size_t) {
         return Answer{{ReplyTo(r, {0x68, 1, 2})}, {}};
       },
       false, err::IpReplyFailed, 3, 0},
  };
  for (const Case& c : cases) {
    Scripted s('E', kUdpLike, c.script);
    int32_t length = -1;
    Bytes reply;
    EXPECT_EQ(s.Request(length, reply), c.ok) << c.what;
    EXPECT_EQ(s.com.LastError, c.lastError) << c.what;
    EXPECT_EQ(s.com.LastExchangeRepeated, c.ok && c.sends > 1) << c.what;
    ASSERT_EQ(s.log->sent.size(), c.sends) << c.what;
    EXPECT_EQ(s.log->discarded, c.discarded) << c.what;
    EXPECT_EQ(length, c.ok ? 2 : 0) << c.what;
    if (c.ok) {
      EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 2), kData) << c.what;
    }
    // Each try is a new request: the next sequence number, the datagram evened with a zero byte.
    for (std::size_t i = 1; i < s.log->sent.size(); ++i)
      EXPECT_EQ(SequenceOf(s.log->sent[i]), static_cast<uint16_t>(SequenceOf(s.log->sent[i - 1]) + 1))
          << c.what;
    for (const Bytes& d : s.log->sent) EXPECT_EQ(d.size() % 2, 0u) << c.what;
  }
}

TEST(ChannelScript, OnlyKindERepeats) {
  // The tunnel's datagrams, tried once whatever went wrong; its own code for a missing reply.
  Scripted lost('R', kTunnelLike, [](const Bytes&, std::size_t) { return Answer{}; });
  int32_t length = -1;
  Bytes reply;
  EXPECT_FALSE(lost.Request(length, reply));
  EXPECT_EQ(lost.com.LastError, err::TunnelReceiveFailed);
  EXPECT_EQ(lost.log->sent.size(), 1u);
  // No byte evens the tunnel's datagram: the 13-byte frame travels in 19 bytes.
  EXPECT_EQ(lost.log->sent[0].size(), 19u);

  Scripted stale('R', kTunnelLike, [](const Bytes& r, std::size_t) {
    return Answer{{ReplyTo(r, {0xE5}, -1)}, {}};
  });
  EXPECT_FALSE(stale.Request(length, reply));
  EXPECT_EQ(stale.com.LastError, err::TunnelReceiveFailed);
  EXPECT_EQ(stale.log->sent.size(), 1u);
}

TEST(ChannelScript, BareFramesAreJudgedAgainWhileMoreBytesCome) {
  const Bytes frame = LongReply(kData);
  // The frame in two pieces: the first is refused as incomplete, the second completes it.
  Scripted line('C', kLineLike, [&](const Bytes&, std::size_t) {
    return Answer{{Bytes(frame.begin(), frame.begin() + 5), Bytes(frame.begin() + 5, frame.end())}, {}};
  });
  int32_t length = -1;
  Bytes reply;
  EXPECT_TRUE(line.Request(length, reply));
  EXPECT_EQ(length, 2);
  // The piece that was not yet a frame left its code, as a serial line's passes do.
  EXPECT_EQ(line.com.LastError, err::SerialInvalidReply);
  ASSERT_EQ(line.log->sent.size(), 1u);
  // The bare request frame: no datagram header, no sequence number.
  EXPECT_EQ(line.log->sent[0][0], 0x68);
  EXPECT_EQ(line.com.SequenceNumber, 0);

  Scripted cut('C', kLineLike, [&](const Bytes&, std::size_t) {
    return Answer{{Bytes(frame.begin(), frame.begin() + 5)}, {}};
  });
  EXPECT_FALSE(cut.Request(length, reply));
  EXPECT_EQ(cut.com.LastError, err::SerialInvalidReply);
  EXPECT_EQ(cut.log->sent.size(), 1u);
}

TEST(ChannelScript, TheOpenProbesInThreeRoundsAndClosesWhenNothingAnswers) {
  auto log = std::make_shared<ScriptLog>();
  TSynPlcCom com;
  com.Retries = 1;
  com.RetryPauseMs = 0;
  EXPECT_EQ(com.AdoptChannel('E', std::make_unique<ScriptedChannel>(
                                      kUdpLike, [](const Bytes&, std::size_t) { return Answer{}; }, log)),
            1);
  EXPECT_EQ(log->sent.size(), 6u);  // 3 x (1 + Retries)
  EXPECT_EQ(com.Connected, 0);
  EXPECT_EQ(com.ChannelKind, 'O');
  EXPECT_EQ(com.LastError, err::IpReplyFailed);
  uint8_t reply[250];
  int32_t length = -1;
  EXPECT_FALSE(com.Transact(10, nullptr, 0, reply, length));
  EXPECT_EQ(com.LastError, err::ChannelNotOpen);

  // A broadcast is not awaited: the request goes out and nothing is read.
  auto quiet = std::make_shared<ScriptLog>();
  EXPECT_EQ(com.AdoptChannel('C', std::make_unique<ScriptedChannel>(
                                      kLineLike, [](const Bytes&, std::size_t) { return Answer{}; }, quiet)),
            0);
  EXPECT_EQ(com.Connected, 1);
  EXPECT_TRUE(quiet->sent.empty());
  com.PlcAddress = kBroadcastStation;
  EXPECT_TRUE(com.Transact(10, nullptr, 0, reply, length));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(quiet->sent.size(), 1u);
}

}  // namespace
}  // namespace corvane
