/*
 * Builds answer datagrams the way a controller sends them. Each has a 6-byte header: the sequence
 * number low byte first, two fixed bytes, then the frame length high byte first. A long frame
 * follows, with its length repeated, the station addresses, a reply code, four text lengths and
 * the texts, then a checksum and an end byte, padded to an even size. BuildBrokenAnswer damages
 * one spot of a valid answer, and BuildLinkStatusAnswer builds a short frame.
 */
#include "IdentAnswerBuilder.h"

#include <initializer_list>
#include <stdexcept>

namespace corvane::test {
namespace {

constexpr std::uint8_t kPcStation = 0x7D;
constexpr std::uint8_t kPlcStation = 0x00;
constexpr std::uint8_t kPositiveReply = 0x08;

std::vector<std::uint8_t> Header(std::uint16_t sequence, std::size_t frameLength) {
  return {
      static_cast<std::uint8_t>(sequence & 0xFF),  static_cast<std::uint8_t>(sequence >> 8),     0x02, 0x00,
      static_cast<std::uint8_t>(frameLength >> 8), static_cast<std::uint8_t>(frameLength & 0xFF)};
}

// Byte by byte: GCC 12 takes a list inserted into a vector that must grow for a write out of bounds.
void Append(std::vector<std::uint8_t>& datagram, std::initializer_list<std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) datagram.push_back(byte);
}

void PadToEven(std::vector<std::uint8_t>& datagram) {
  if (datagram.size() % 2 != 0) datagram.push_back(0);
}

}  // namespace

std::vector<std::uint8_t> BuildIdentAnswer(const IdentTexts& texts, std::uint16_t sequence) {
  const std::string* parts[] = {&texts.cpuType, &texts.text2, &texts.identText3, &texts.firmwareVersion};
  std::size_t total = 0;
  for (const std::string* part : parts) {
    if (part->size() > 255) throw std::invalid_argument("identification text longer than 255 bytes");
    total += part->size();
  }
  // The frame's length byte holds total + 7, so the texts may add up to at most 248 for it to fit
  // in one byte.
  if (total > 248) throw std::invalid_argument("identification texts longer than one frame");

  // Worked example: for the texts "ORX-70", "serial", "ID3" and "2.14", the total is 19, so le is
  // 26. The header's frame length is 32, which adds the four start bytes, the checksum and the end
  // byte.
  const std::size_t le = total + 7;  // function code + 4 length bytes + texts, plus the 2 addresses
  std::vector<std::uint8_t> datagram = Header(sequence, le + 6);
  const std::size_t frameStart = datagram.size();
  Append(datagram, {0x68, static_cast<std::uint8_t>(le), static_cast<std::uint8_t>(le), 0x68, kPcStation,
                    kPlcStation, kPositiveReply});
  for (const std::string* part : parts) datagram.push_back(static_cast<std::uint8_t>(part->size()));
  for (const std::string* part : parts) datagram.insert(datagram.end(), part->begin(), part->end());
  std::uint8_t checksum = 0;
  // The sum starts at the first station address, four bytes into the frame, and runs through the
  // last text byte, wrapping modulo 256.
  for (std::size_t i = frameStart + 4; i < datagram.size(); ++i)
    checksum = static_cast<std::uint8_t>(checksum + datagram[i]);
  datagram.push_back(checksum);
  datagram.push_back(0x16);
  // Empty texts give a 13-byte frame and a 19-byte datagram, which is padded to 20. That matches
  // DiscoveryDatagramSize(13).
  PadToEven(datagram);
  return datagram;
}

std::vector<std::uint8_t> BuildBrokenAnswer(BrokenAnswer kind, const IdentTexts& texts) {
  std::vector<std::uint8_t> datagram = BuildIdentAnswer(texts);
  switch (kind) {
    case BrokenAnswer::kSixBytes:
      datagram.resize(6);
      break;
    case BrokenAnswer::kWrongStart:
      datagram[6] = 0x10;
      break;
    case BrokenAnswer::kWrongEnd:
      // Byte 7 holds le. The end byte sits after 6 header bytes, 4 start bytes, le bytes and the
      // checksum, at 11 + le.
      datagram[11 + datagram[7]] = 0x17;
      break;
    case BrokenAnswer::kTextsOverrun:
      // Bytes 6 to 9 are the start bytes, 10 and 11 the addresses and 12 the reply code, so byte
      // 13 is the first text's length.
      datagram[13] = 0xFF;  // the first text claims more bytes than follow
      break;
  }
  return datagram;
}

std::vector<std::uint8_t> BuildLinkStatusAnswer(std::uint16_t sequence) {
  std::vector<std::uint8_t> datagram = Header(sequence, 6);
  // The short frame's checksum covers just the two addresses and the reply code.
  const std::uint8_t checksum = static_cast<std::uint8_t>(kPcStation + kPlcStation + kPositiveReply);
  Append(datagram, {0x10, kPcStation, kPlcStation, kPositiveReply, checksum, 0x16});
  return datagram;
}

}  // namespace corvane::test
