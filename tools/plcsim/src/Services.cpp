// The controller's services: what each request does to the state and what it answers.
#include <cstring>
#include <ctime>

#include "ControllerState.h"
#include "ProgramImage.h"
#include "SeriesRules.h"
#include "WriteCorruption.h"

namespace plcsim {
namespace {

constexpr size_t kMaxReplyData = 252;  // the largest data unit a long frame carries

enum CommandWord : uint16_t {
  kColdRestart = 0x0099,
  kHotRestart = 0x0089,
  kRun = 0x0081,
  kHalt = 0x0041,
  kProgramEeprom = 0x0140,
};

ServiceResult Rejected(std::string note) {
  return {ServiceResult::Rejected, {}, std::move(note)};
}
ServiceResult DataReply(Bytes data) {
  return {ServiceResult::Data, std::move(data), {}};
}

}  // namespace

ServiceResult Controller::Impl::Ack() const {
  return {ServiceResult::Ack, {}, {}};
}

// Each handler checks the length of its own request data and answers Rejected with a note when it
// does not match.
ServiceResult Controller::Impl::Execute(const DecodedRequest& request, const std::string& peer) {
  const Bytes& d = request.data;
  switch (request.service) {
    case 255:
      // Service 255 gets a short positive answer with no data.
      return {ServiceResult::ShortPositive, {}, {}};
    case 0:
      return DataReply(IdentTextsReply());
    case 1: {
      Bytes block = memory.IdentityBlock();
      // XOR with 0x5A flips bits of byte 67 so that the client's CRC check on the identity block
      // fails.
      if (faults.corruptIdentityCrc) block[67] ^= 0x5A;
      return DataReply(std::move(block));
    }
    case 2:
      return ReadMemory(d);
    case 3:
      return WriteMemory(d);
    case 8:
      return SetClock(d);
    case 9:
      return Command(d);
    case 10: {
      if (!d.empty()) return Rejected("status word request carries data");
      Bytes word(2);
      PutU16BE(word.data(), StatusWord());
      return DataReply(std::move(word));
    }
    case 11:
      return ReadScratchpad(d);
    case 12:
      return WriteScratchpad(d);
    case 34:
      return StoreConfig(d);
    case 35:
      return ReadConfig(d);
    case 40: {
      FileServiceResult r = files.Handle(d.data(), d.size(), faults);
      if (r.rejected) return Rejected(r.note);
      return {ServiceResult::Data, std::move(r.reply), std::move(r.note)};
    }
    case 44:
      return Login(d, peer);
    default:
      return Rejected("service not supported");
  }
}

// The reply is four length bytes followed by the texts back to back: texts "AB", "C", "" and "X"
// give 02 01 00 01 'A' 'B' 'C' 'X'.
Bytes Controller::Impl::IdentTextsReply() const {
  std::string texts[4] = {config.identType, config.identText2, config.identText3, config.firmware};
  Bytes reply(4, 0);
  switch (faults.discoveryAnswer) {
    case DiscoveryFault::TrailingBlanks:
      texts[0] += "   ";
      break;
    case DiscoveryFault::LongFirstText:
      // The first text is padded with letters and then cut to exactly 20 characters.
      texts[0] = (texts[0] + "-ABCDEFGHIJKLMNOPQRSTUVWXYZ").substr(0, 20);
      break;
    default:
      break;
  }
  for (int i = 0; i < 4; ++i) {
    reply[i] = static_cast<uint8_t>(texts[i].size());
    reply.insert(reply.end(), texts[i].begin(), texts[i].end());
  }
  // A controller in its boot loader counts one byte too many for its first text.
  if (texts[0].rfind("BOOT", 0) == 0) reply[0] = static_cast<uint8_t>(reply[0] + 1);
  // A length of 200 claims far more bytes than the reply carries.
  if (faults.discoveryAnswer == DiscoveryFault::TextsTooLong) reply[0] = 200;
  return reply;
}

ServiceResult Controller::Impl::ReadMemory(const Bytes& d) {
  // The request is a count byte followed by a 32-bit big-endian address.
  if (d.size() != 5) return Rejected("memory read request is not 5 bytes");
  const size_t count = d[0];
  if (count == 0 || count > kMaxReplyData) return Rejected("memory read count out of range");
  // The status block and header bits are refreshed first so that a read sees the current run and
  // EEPROM state.
  RefreshDynamicBlocks();
  Bytes out;
  if (memory.Read(GetU32BE(d.data() + 1), count, out) != MemoryAccess::Ok)
    return Rejected("address not mapped");
  return DataReply(std::move(out));
}

ServiceResult Controller::Impl::WriteMemory(const Bytes& d) {
  // The request is a count byte, a 4-byte address and exactly that many data bytes; size 6 as a
  // minimum rules out a zero count.
  if (d.size() < 6 || d.size() != 5 + size_t{d[0]})
    return Rejected("memory write length does not match its count");
  const uint32_t address = GetU32BE(d.data() + 1);
  switch (memory.Write(address, d.data() + 5, d[0])) {
    case MemoryAccess::Ok:
      // Corruption is applied only after a write that succeeded.
      CorruptMemoryWrite(address, d[0]);
      return Ack();
    case MemoryAccess::ReadOnly:
      return Rejected("memory is read-only");
    default:
      return Rejected("address not mapped");
  }
}

// For the program and table stores, the offset of the write within the store goes to
// TakeCorruption; a non-negative result picks one byte of the write to invert.
void Controller::Impl::CorruptMemoryWrite(uint32_t address, size_t count) {
  struct Store {
    const char* target;
    uint32_t base;
    Bytes& bytes;
  };
  for (const Store& s : {Store{"program", memory.ProgramBase(), memory.Program()},
                         Store{"tables", memory.TableBase(), memory.Tables()}}) {
    if (s.bytes.empty() || address < s.base) continue;
    const uint64_t start = address - s.base;
    const int64_t at = TakeCorruption(
        faults.corruptWrite, [&](const std::string& t) { return t == s.target; }, start, count);
    // The bound check covers a write that lies past this store's end, such as one into the other
    // store.
    if (at >= 0 && start + static_cast<uint64_t>(at) < s.bytes.size())
      s.bytes[start + static_cast<uint64_t>(at)] ^= 0xFF;
  }
}

void Controller::Impl::CorruptScratchpadWrite(uint8_t areaByte, uint16_t address, size_t count) {
  // The databox's area byte carries address bits 16 and up.
  const bool databox = (areaByte & 0x80) != 0;
  const int area = databox ? static_cast<int>(kAreaDatabox) : static_cast<int>(areaByte);
  const uint64_t start = databox ? (uint64_t{areaByte & 0x7Fu} << 16) | address : address;
  // Only the databox and register writes can be corrupted, so X, Y and S never are.
  const char* target = databox ? "databox" : area == kAreaR ? "registers" : nullptr;
  Bytes* bytes = scratchpad.Area(area);
  if (target == nullptr || bytes == nullptr) return;
  const int64_t at = TakeCorruption(
      faults.corruptWrite, [&](const std::string& t) { return t == target; }, start, count);
  if (at >= 0 && start + static_cast<uint64_t>(at) < bytes->size())
    (*bytes)[start + static_cast<uint64_t>(at)] ^= 0xFF;
}

ServiceResult Controller::Impl::SetClock(const Bytes& d) {
  if (d.size() != 7) return Rejected("clock request is not 7 bytes");
  // A two-digit year: 80..99 map to 1980..1999 and 0..79 to 2000..2079.
  const int year = d[0] >= 80 ? 1900 + d[0] : 2000 + d[0];
  if (d[1] < 1 || d[1] > 12 || d[2] < 1 || d[2] > 31 || d[3] > 23 || d[4] > 59 || d[5] > 59 || d[6] < 1 ||
      d[6] > 7) {
    return Rejected("clock value out of range");
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = d[1] - 1;
  tm.tm_mday = d[2];
  tm.tm_hour = d[3];
  tm.tm_min = d[4];
  tm.tm_sec = d[5];
  // timegm reads the fields as UTC.
  clockValue = timegm(&tm);
  clockWeekday = d[6];
  clockSet = true;
  clockSetAt = std::chrono::steady_clock::now();
  return Ack();
}

ServiceResult Controller::Impl::Command(const Bytes& d) {
  if (d.size() != 2) return Rejected("command request is not 2 bytes");
  const uint16_t word = GetU16BE(d.data());
  // Bringing the EEPROM state up to date first lets a programming run that has finished since the
  // last call release the run commands.
  UpdateEeprom();
  switch (word) {
    case kHalt:
      running = false;
      break;
    case kColdRestart:
    case kHotRestart:
    case kRun:
      // A controller without a valid program, or busy writing its EEPROM, stays halted.
      if (ProgramValid() && !eepromBusy) {
        running = true;
        // Going to run clears eepromStarted, which drops status bit 0x0100.
        eepromStarted = false;
      }
      break;
    case kProgramEeprom:
      // Takes effect only when enabled and halted; the client sees the outcome in the status word.
      if (configMemory.EepromEnabled() && !running && !eepromBusy) {
        eepromStarted = true;
        eepromBusy = true;
        eepromStart = std::chrono::steady_clock::now();
        // The total comes from the program header and is 0 when the header is invalid.
        eepromTotal = ProgramSize();
        eepromUnits = 0;
        // With a zero configured duration, this call completes the programming at once.
        UpdateEeprom();
      }
      break;
    default:
      return Rejected("unknown command word");
  }
  // Only accepted command words are recorded, because unknown ones return before this line.
  commands.push_back(word);
  return Ack();
}

ServiceResult Controller::Impl::ReadScratchpad(const Bytes& d) {
  if (d.size() != 4) return Rejected("scratchpad read request is not 4 bytes");
  // The request is an area byte, a 16-bit little-endian address and a count byte; a zero count is
  // rejected by Scratchpad::Read.
  if (d[3] > kMaxReplyData) return Rejected("scratchpad read count out of range");
  Bytes out;
  const std::string problem = scratchpad.Read(d[0], GetU16LE(d.data() + 1), d[3], out);
  if (!problem.empty()) return Rejected(problem);
  return DataReply(std::move(out));
}

ServiceResult Controller::Impl::WriteScratchpad(const Bytes& d) {
  if (d.size() < 5 || d.size() != 4 + size_t{d[3]})
    return Rejected("scratchpad write length does not match its count");
  const std::string problem = scratchpad.Write(d[0], GetU16LE(d.data() + 1), d.data() + 4, d[3]);
  if (!problem.empty()) return Rejected(problem);
  // Corruption is applied only after a write that succeeded.
  CorruptScratchpadWrite(d[0], GetU16LE(d.data() + 1), d[3]);
  return Ack();
}

ServiceResult Controller::Impl::StoreConfig(const Bytes& d) {
  if (d.size() < 6 || d.size() != 5 + size_t{d[0]})
    return Rejected("configuration write length does not match its count");
  const std::string problem = configMemory.Write(GetU32BE(d.data() + 1), d.data() + 5, d[0]);
  if (!problem.empty()) return Rejected(problem);
  return Ack();
}

ServiceResult Controller::Impl::ReadConfig(const Bytes& d) {
  if (d.size() != 5) return Rejected("configuration read request is not 5 bytes");
  const size_t count = d[0];
  if (count == 0 || count > kMaxReplyData) return Rejected("configuration read count out of range");
  Bytes out;
  if (!configMemory.Read(GetU32BE(d.data() + 1), count, out))
    return Rejected("configuration address not mapped");
  return DataReply(std::move(out));
}

ServiceResult Controller::Impl::Login(const Bytes& d, const std::string& peer) {
  if (d.empty()) return Rejected("login request without sub-command");
  if (d[0] == 1) return DataReply(login.Info(peer));
  if (d[0] == 2) {
    // The 63 bytes include the sub-command byte.
    if (d.size() != 63) return Rejected("login answer is not 63 bytes");
    Bytes reply = login.Answer(peer, d.data(), d.size());
    ServiceResult r = DataReply(std::move(reply));
    r.note = login.LoggedIn(peer) ? "login granted" : "login denied";
    return r;
  }
  return Rejected("unknown login sub-command");
}

void Controller::Impl::UpdateEeprom() {
  if (!eepromBusy) return;
  // Progress counts 256-byte units, rounded up: a total of 1000 bytes gives 4 units.
  const uint32_t fullUnits = (eepromTotal + 255) / 256;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - eepromStart)
          .count();
  const int64_t duration = config.eepromProgrammingMs;
  // A duration of 0 or less, or enough elapsed time, finishes the programming and counts it once.
  if (duration <= 0 || elapsed >= duration) {
    eepromUnits = static_cast<uint16_t>(fullUnits > 0xFFFF ? 0xFFFF : fullUnits);
    eepromBusy = false;
    ++eepromProgrammings;
    return;
  }
  // Example: 4 units, 2000 ms duration and 500 ms elapsed give 4 * 500 / 2000 = 1 unit.
  const uint64_t units =
      uint64_t{fullUnits} * static_cast<uint64_t>(elapsed) / static_cast<uint64_t>(duration);
  eepromUnits = static_cast<uint16_t>(units > 0xFFFF ? 0xFFFF : units);
}

uint16_t Controller::Impl::StatusWord() {
  UpdateEeprom();
  // Example: running, no error and EEPROM enabled give 0x0080 | 0x8000 = 0x8080.
  uint16_t word = running ? 0x0080 : 0x0040;
  if (error) word |= 0x0001;
  if (eepromStarted) word |= 0x0100;
  if (configMemory.EepromEnabled()) word |= 0x8000;
  return word;
}

std::array<uint8_t, 12> Controller::Impl::StatusBlock() {
  UpdateEeprom();
  std::array<uint8_t, 12> block{};
  // Byte 2 holds the busy flag, byte 3 the run and error bits, and bytes 4..5 the big-endian
  // progress units.
  block[2] = eepromBusy ? 0x01 : 0x00;
  block[3] = static_cast<uint8_t>((running ? 0x80 : 0x00) | (error ? 0x01 : 0x00));
  PutU16BE(block.data() + 4, eepromUnits);
  return block;
}

void Controller::Impl::RefreshDynamicBlocks() {
  memory.StatusBlock() = StatusBlock();
  memory.SetHeaderRuntimeBits(running && config.runtimeHeaderBits ? 0x80 : 0x00);
}

bool Controller::Impl::ProgramValid() const {
  // The size test comes first because HeaderValid reads 42 bytes.
  return memory.Program().size() >= kHeaderLength && HeaderValid(memory.Program().data());
}

uint32_t Controller::Impl::ProgramSize() const {
  if (memory.Program().size() < kHeaderLength) return 0;
  return ProgramSizeFromHeader(config.series, memory.Program().data());
}

}  // namespace plcsim
