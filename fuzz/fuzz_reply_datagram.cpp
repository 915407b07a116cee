// Any datagram from the network through the datagram checks and the frame verdict.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "protocol/Datagram.h"
#include "protocol/Frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // An exact-size copy lets AddressSanitizer catch any read past what was received.
  std::vector<uint8_t> datagram(data, data + size);
  const uint16_t sequence = size >= 2 ? static_cast<uint16_t>(data[0] | (data[1] << 8)) : 0;
  int verdict = 0;
  const auto check = corvane::CheckReplyDatagram(datagram.data(), datagram.size(), sequence, 125, 0, verdict);
  if (check == corvane::DatagramCheck::Accepted && verdict >= 0) {
    if (static_cast<std::size_t>(verdict) > corvane::kMaxReplyData) __builtin_trap();
    uint8_t reply[corvane::kMaxReplyData];
    std::memcpy(reply, datagram.data() + 13, static_cast<std::size_t>(verdict));
  }
  corvane::ParseReply(datagram.data(), datagram.size(), 125, 0);
  return 0;
}
