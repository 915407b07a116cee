#pragma once
// Misbehaviour a controller can be told to show, so that the client's error paths can be exercised.
// Every field can be changed while the simulator runs (Controller::SetFaults / UpdateFaults).
#include <cstdint>
#include <string>
#include <vector>

namespace plcsim {

// Refuse opens of one controller path (compared without regard to case). times < 0: every time.
struct OpenRefusal {
  std::string path;
  int times = 1;
  uint32_t status = 5;  // status reported in the FileInfo; handle is -1
};

// Fail the file read or write request whose range covers `offset` (empty path: any file).
struct TransferFailure {
  std::string path;
  uint32_t offset = 0;
  int times = 1;
  uint32_t status = 1;  // status reported in the reply
};

// A file whose opens (reading and information only) report another size than it has, as a controller
// with a stale directory entry does; its content is served whole all the same.
struct SizeAnnouncement {
  std::string path;
  uint32_t size = 0;
  // Whether an information request (open mode 4) reports it too. False: only the open for reading
  // announces it, as for a file that the controller's program went on writing after the open.
  bool information = true;
};

// One byte stored inverted when a write covers it, as a failing memory cell or card would do: the
// write is acknowledged, only a read-back shows the damage. `target` is "program" (program memory,
// offset from its start), "tables", "registers" (area R), "databox", or a card path ("//LOG/A.LOG").
struct WriteCorruption {
  std::string target;
  uint32_t offset = 0;
  int times = 1;  // < 0: every write that covers the byte
};

// How the identification answer (service 0 reply) is spoiled for the discovery tests.
enum class DiscoveryFault {
  None,
  SixBytes,        // the datagram is only the 6-byte header
  WrongStart,      // frame start byte 0x67 instead of 0x68
  WrongEnd,        // frame end byte 0x17 instead of 0x16
  FrameTooLong,    // frame length byte larger than the datagram holds
  TextsTooLong,    // text length bytes promise more text than the datagram holds
  TrailingBlanks,  // first text followed by three blanks
  LongFirstText,   // first text padded or cut to exactly 20 characters
};

struct Faults {
  int dropEveryNth = 0;        // drop every Nth reply; counting restarts whenever this value changes
  bool staleSequence = false;  // reply with the previous request's sequence number
  int delayMs = 0;             // delay every reply
  // Counted over every request datagram this controller took (repeats included), from 1:
  int silentFromRequest = 0;        // from this request on nothing is executed or answered (0: never)
  int loseReply = 0;                // this one request is executed but its reply is lost (0: none)
  bool refuseAccess = false;        // access refusal for everything but the link probe
  bool corruptIdentityCrc = false;  // identity block (service 1) with a wrong CRC
  // memory card
  std::vector<OpenRefusal> refuseOpen;
  std::vector<TransferFailure> failRead;
  std::vector<TransferFailure> failWrite;
  // memory, registers, databox and card files
  std::vector<WriteCorruption> corruptWrite;
  std::vector<SizeAnnouncement> announceSize;
  // Files (controller paths) whose opens and information report time stamps with month 0, as a
  // controller whose clock was never set writes them.
  std::vector<std::string> undatedFiles;
  bool cardFull = false;    // no free space: disk information reports 0 kB free, creating a file fails
  bool noCard = false;      // the card is reported missing (status 24)
  uint32_t cardStatus = 0;  // non-zero: disk information and every open report this status
  // Lines added to the listing of the card's root, as a controller with a damaged file system might
  // send them (for example "//../X").
  std::vector<std::string> extraRootListing;
  // discovery
  DiscoveryFault discoveryAnswer = DiscoveryFault::None;
};

const char* DiscoveryFaultName(DiscoveryFault fault);
bool DiscoveryFaultFromName(const std::string& name, DiscoveryFault& fault);

}  // namespace plcsim
