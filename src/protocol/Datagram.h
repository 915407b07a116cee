#pragma once
// The IP datagram around a frame: sequence number (little-endian), kind 2, 0, frame length
// (big-endian), the frame, and a zero byte when needed to make the length even.
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane {

inline constexpr std::size_t kDatagramHeader = 6;
// The largest datagram accepted from a controller.
inline constexpr std::size_t kMaxDatagram = 1413;

// Writes the header for `frameLength` bytes already placed at datagram + 6, pads, returns the
// number of bytes to send.
std::size_t FinishRequestDatagram(uint8_t* datagram, uint16_t sequence, std::size_t frameLength);

enum class DatagramCheck {
  KeepWaiting,    // too short to be ours, or shorter than its length field says: wait for the next
  WrongExchange,  // another sequence number or datagram kind
  Accepted,       // the whole reply of this exchange
};

// Checks the header of a received datagram of `length` bytes for the exchange `sequence`; never
// reads past `length`. On Accepted, `frame` holds the frame its length field announces.
DatagramCheck CheckReplyHeader(const uint8_t* datagram, std::size_t length, uint16_t sequence,
                               std::span<const uint8_t>& frame);

// Checks a received datagram of `length` bytes for the exchange `sequence`; never reads past
// `length`. On Accepted, `verdict` is ParseReply's result and the data starts at offset 13.
DatagramCheck CheckReplyDatagram(const uint8_t* datagram, std::size_t length, uint16_t sequence, uint8_t own,
                                 uint8_t plc, int& verdict);

}  // namespace corvane
