#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plcsim {

// One request as the simulator saw it, and what became of it.
// outcome: "reply" (positive answer), "rejected" (refusal code 3: unknown or malformed request),
// "refused" (access refusal), "dropped", "stale" (answered with the previous sequence number),
// "no-reply" (sent to the broadcast station 127), "ignored" (bad datagram or frame; see note).
struct RequestRecord {
  std::string time;  // UTC, ISO 8601 with milliseconds
  std::string controller;
  std::string peer;  // "address:port" of the sender
  uint16_t sequence = 0;
  int service = -1;     // -1 when the frame could not be decoded
  int subCommand = -1;  // first data byte for services 40 and 44, else -1
  std::vector<uint8_t> data;
  std::string outcome;
  std::string note;
};

}  // namespace plcsim
