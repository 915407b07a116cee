// Building one controller from its description, and its request pipeline: decode, access check,
// service, faults, reply.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "ControllerState.h"
#include "ProgramImage.h"
#include "SeriesRules.h"
#include "TimeText.h"

namespace plcsim {
namespace {

// Caps the raw bytes copied into the record of a datagram that could not be decoded.
constexpr size_t kMaxLoggedBytes = 512;

// False when the file cannot be opened or the stream hit a read error; a readable empty file gives
// an empty image.
bool ReadBinary(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The image is copied over the start of a memory that already has its size; bytes past the image
// keep their values. An image exactly as large as the memory fits, and a larger one is refused.
// Empty text on success.
std::string LoadImage(const std::string& path, const char* what, Bytes& target) {
  Bytes image;
  if (!ReadBinary(path, image)) return std::string("cannot read ") + what + " file " + path;
  if (image.size() > target.size()) {
    return std::string(what) + " file " + path + " is larger than its memory (" +
           std::to_string(target.size()) + " bytes)";
  }
  std::copy(image.begin(), image.end(), target.begin());
  return {};
}

// Spoils an identification answer the way the discovery tests ask for.
Bytes SpoilIdentAnswer(DiscoveryFault fault, Bytes datagram) {
  // The datagram is the 6-byte header plus frame built by ReplyDatagram. SixBytes keeps only that
  // header and zeroes bytes 4 and 5, the big-endian length that HandleFrame reads.
  switch (fault) {
    case DiscoveryFault::SixBytes:
      datagram.resize(6);
      datagram[4] = datagram[5] = 0;
      break;
    case DiscoveryFault::WrongStart:
      // WrongStart changes the first byte after the 6-byte header.
      datagram[6] = 0x67;
      break;
    case DiscoveryFault::WrongEnd:
      // WrongEnd writes at an index that depends on byte 7: with datagram[7] = 20 it changes byte
      // 31.
      datagram[9 + datagram[7] + 2] = 0x17;
      break;
    case DiscoveryFault::FrameTooLong:
      // FrameTooLong raises both copies of the length at bytes 7 and 8 by 40, capped at 255,
      // without growing the datagram: 30 becomes 70 and 230 becomes 255.
      datagram[7] = datagram[8] = static_cast<uint8_t>(std::min(255, datagram[7] + 40));
      break;
    // The other faults, None among them, leave the datagram as it was built.
    default:
      break;
  }
  return datagram;
}

}  // namespace

// The checks run in order and the first failure returns its text. After them the memories are
// filled in this order: program, tables, scratchpad areas and their images, config memory, card
// and login. running ends up true only when the config asks for it and the program is valid.
std::string Controller::Impl::Build() {
  const ControllerConfig& c = config;
  if (c.series < 'A' || c.series > 'Z') return "series must be a capital letter";
  if (c.station >= kBroadcastStation) return "station must be below 127";
  if (c.identType.size() > 30) return "ident type longer than 30 characters";
  if (c.identText2.size() > 16 || c.identText3.size() > 16 || c.firmware.size() > 16) {
    return "ident texts 2 to 4 must not be longer than 16 characters";
  }
  if (c.eepromProgrammingMs < 0) return "eepromProgrammingMs must not be negative";
  if (std::string e = memory.Build(c); !e.empty()) return e;

  if (c.program) {
    // A generated program is built for the program and table memory sizes passed here.
    // remanentSize is checked against registerBytes before the build.
    if (c.program->generated) {
      if (c.program->generated->remanentSize > c.registerBytes)
        return "program remanentSize exceeds registerBytes";
      ProgramBytes bytes;
      const std::string e = BuildProgram(c.series, *c.program->generated, c.identType,
                                         static_cast<uint32_t>(memory.Program().size()),
                                         static_cast<uint32_t>(memory.Tables().size()), bytes);
      if (!e.empty()) return e;
      std::copy(bytes.code.begin(), bytes.code.end(), memory.Program().begin());
      std::copy(bytes.tables.begin(), bytes.tables.end(), memory.Tables().begin());
    } else {
      if (c.program->imageFile.empty()) return "program needs a description or an image file";
      if (std::string e = LoadImage(c.program->imageFile, "program image", memory.Program()); !e.empty())
        return e;
    }
    // The table file is loaded after the program, so it overwrites the start of any tables a
    // generated program put there.
    if (!c.program->tableFile.empty()) {
      if (!HasTableMemory(c.series)) return "series has no table memory for the table file";
      if (std::string e = LoadImage(c.program->tableFile, "table image", memory.Tables()); !e.empty())
        return e;
    }
  }

  // The scratchpad has to be built before the register and databox images are loaded, because
  // LoadImage copies into areas that already have their size.
  scratchpad.Build(c.smallAreaBytes, c.registerBytes, c.databoxBytes);
  if (!c.registerImage.empty()) {
    if (std::string e = LoadImage(c.registerImage, "register image", *scratchpad.Area(kAreaR)); !e.empty())
      return e;
  }
  if (!c.databoxImage.empty()) {
    if (std::string e = LoadImage(c.databoxImage, "databox image", *scratchpad.Area(kAreaDatabox));
        !e.empty()) {
      return e;
    }
  }

  std::vector<NetworkInterface> interfaces = c.interfaces;
  // With no interfaces configured, one is made from the bind address with a 24-bit mask and a zero
  // gateway.
  if (interfaces.empty()) interfaces.push_back(NetworkInterface{c.bindAddress, "255.255.255.0", "0.0.0.0"});
  if (std::string e = configMemory.Build(c.configVersion, c.eepromEnabled, interfaces); !e.empty()) return e;
  if (std::string e = files.Configure(c.cardFolder, c.cardTotalKB); !e.empty()) return e;
  login.Configure(c.user, c.password, c.loginPerHost);
  faults = c.faults;
  // Impl::ProgramValid is called without the mutex because the controller is not shared yet.
  running = c.running && ProgramValid();
  return {};
}

Controller::Controller() : impl_(std::make_unique<Impl>()) {}
Controller::~Controller() = default;

// On failure the error is prefixed with the controller's name, for example: controller "a":
// station must be below 127. The half-built controller is discarded and nullptr returned.
std::unique_ptr<Controller> Controller::Create(const ControllerConfig& config, std::string& error) {
  std::unique_ptr<Controller> controller(new Controller());
  controller->impl_->config = config;
  error = controller->impl_->Build();
  if (!error.empty()) {
    error = "controller \"" + config.name + "\": " + error;
    return nullptr;
  }
  return controller;
}

const std::string& Controller::name() const {
  return impl_->config.name;
}
const ControllerConfig& Controller::config() const {
  return impl_->config;
}

// The whole request runs under the controller's mutex, so requests from all connection workers are
// handled one at a time and the fault counters stay consistent.
Response Controller::Handle(const uint8_t* datagram, size_t n, const std::string& peer) {
  Impl& s = *impl_;
  std::lock_guard<std::mutex> lock(s.mutex);
  Response response;
  RequestRecord& record = response.record;
  record.time = UtcTimeText();
  record.controller = s.config.name;
  record.peer = peer;

  DecodedRequest request;
  // The sequence is recorded even when decoding fails, as far as DecodeRequest filled it in.
  const std::string problem = DecodeRequest(datagram, n, request);
  record.sequence = request.sequence;
  if (!problem.empty()) {
    record.outcome = "ignored";
    record.note = problem;
    record.data.assign(datagram, datagram + std::min(n, kMaxLoggedBytes));
    return response;
  }
  record.service = request.service;
  record.data = request.data;
  // Services 40 and 44 carry a sub-command in their first data byte, which is logged on its own.
  if ((request.service == 40 || request.service == 44) && !request.data.empty())
    record.subCommand = request.data[0];
  const bool broadcast = request.destination == kBroadcastStation;
  if (!broadcast && request.destination != s.config.station) {
    record.outcome = "ignored";
    record.note = "addressed to station " + std::to_string(request.destination);
    return response;
  }

  // Only requests for this station or broadcasts are counted, so ignored datagrams do not advance
  // the fault counters.
  ++s.requestCount;
  // With silentFromRequest = 5, requests 1 to 4 are served and every request from the fifth on is
  // dropped before any service runs.
  if (s.faults.silentFromRequest > 0 && s.requestCount >= static_cast<uint64_t>(s.faults.silentFromRequest)) {
    record.outcome = "dropped";
    record.note = "silent from request " + std::to_string(s.faults.silentFromRequest);
    return response;
  }
  ServiceResult result;
  // Services 255, 0 and 44 need no login. The refuseAccess fault refuses every service except 255,
  // so it also refuses 0 and 44.
  const bool exempt = request.service == 255 || request.service == 0 || request.service == 44;
  if (s.faults.refuseAccess && request.service != 255) {
    result = {ServiceResult::Refused, {}, "access refused by fault"};
  } else if (!exempt && !s.login.LoggedIn(peer)) {
    result = {ServiceResult::Refused, {}, "login required"};
  } else {
    result = s.Execute(request, peer);
  }
  record.note = result.note;

  const uint8_t me = s.config.station;
  Bytes frame;
  switch (result.kind) {
    case ServiceResult::Data:
      frame = LongReplyFrame(request.source, me, kFcPositive, result.data);
      record.outcome = "reply";
      break;
    case ServiceResult::Ack:
      // ackWithE5 selects AckFrame over a short positive reply for plain acknowledgements.
      frame = s.config.ackWithE5 ? AckFrame() : ShortReplyFrame(request.source, me, kFcShortPositive);
      record.outcome = "reply";
      break;
    case ServiceResult::ShortPositive:
      frame = ShortReplyFrame(request.source, me, kFcShortPositive);
      record.outcome = "reply";
      break;
    case ServiceResult::Rejected:
      frame = ShortReplyFrame(request.source, me, kFcRejected);
      record.outcome = "rejected";
      break;
    case ServiceResult::Refused:
      frame = ShortReplyFrame(request.source, me, kFcAccessRefused);
      record.outcome = "refused";
      break;
  }

  // With staleSequence set, the reply carries the previous request's sequence bytes. For the very
  // first request it uses the sequence minus one: sequence 0 wraps to 0xFFFF, which gives low 0xFF
  // and high 0xFF.
  uint8_t low = request.sequenceLow, high = request.sequenceHigh;
  const bool stale = s.faults.staleSequence;
  if (stale) {
    if (s.havePrevious) {
      low = s.previousLow;
      high = s.previousHigh;
    } else {
      const uint16_t before = static_cast<uint16_t>(request.sequence - 1);
      low = static_cast<uint8_t>(before);
      high = static_cast<uint8_t>(before >> 8);
    }
  }
  // The previous sequence is always taken from the request itself, never from a stale reply, so
  // the reply stays one request behind.
  s.havePrevious = true;
  s.previousLow = request.sequenceLow;
  s.previousHigh = request.sequenceHigh;

  // A broadcast has already been executed; it only never gets an answer.
  if (broadcast) {
    record.outcome = "no-reply";
    return response;
  }
  // Both drop faults act after the service has run, so its effect stays. loseReply = 3 drops only
  // the third reply; dropEveryNth = 4 drops the 4th, 8th, 12th and so on.
  if (s.faults.loseReply > 0 && s.requestCount == static_cast<uint64_t>(s.faults.loseReply)) {
    record.outcome = "dropped";
    return response;
  }
  if (s.faults.dropEveryNth > 0 && s.requestCount % static_cast<uint64_t>(s.faults.dropEveryNth) == 0) {
    record.outcome = "dropped";
    return response;
  }
  response.datagram = ReplyDatagram(low, high, frame);
  // Discovery faults spoil only a successful identification answer (service 0 with data).
  if (request.service == 0 && result.kind == ServiceResult::Data) {
    response.datagram = SpoilIdentAnswer(s.faults.discoveryAnswer, std::move(response.datagram));
  }
  if (stale) record.outcome = "stale";
  // A negative configured delay counts as no delay.
  response.delayMs = std::max(0, s.faults.delayMs);
  return response;
}

}  // namespace plcsim
