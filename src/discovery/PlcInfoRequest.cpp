// ReadPlcInfo: identification, program information, run state and memory card of one controller.
#include <cstdint>

#include "discovery/RequestSteps.h"

namespace corvane {
namespace {

using request_steps::Step;

void MarkNoProgram(TPlcInfoStruct& info) {
  info = TPlcInfoStruct{};
  info.programName = kNoProgramName;
  info.programVersion = kUnknownProgramText;
  info.compilerVersion = kUnknownProgramText;
  info.targetPlc = kUnknownProgramText;
  info.compileDate = kUnknownProgramText;
  info.compileTime = kUnknownProgramText;
}

}  // namespace

int ReadPlcInfo(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
                TPlcInfoStruct& info) {
  // Nothing of an earlier controller may survive a failed or partial read.
  info = TPlcInfoStruct{};
  if (request_steps::Open(com, address, port, timeoutMs).result != 0) return kInfoOpenFailed;

  if (const int r = request_steps::IdentifyStep(com, kInfoIdentifyFailed); r != kRequestOk) return r;

  uint8_t programInfo[kProgramInfoLength] = {};
  if (const int r = Step(com, kInfoProgramInfoFailed, [&] { return com.ReadProgramInfo(programInfo); });
      r != kRequestOk) {
    if (r == kRequestAccessDenied) return r;
    if (com.Layer2Error != err::NoProgram) return r;
    MarkNoProgram(info);
    return kRequestOk;
  }
  const ProgramInfoTexts texts = DecodeProgramInfo(programInfo);
  info.programName = texts.name;
  info.programVersion = texts.version;
  info.compilerVersion = texts.compiler;
  info.targetPlc = texts.target;
  info.compileDate = texts.date;
  info.compileTime = texts.time;
  info.programValid = true;

  StatusBlockWords block;
  if (const int r = Step(com, kInfoStatusBlockFailed, [&] { return com.ReadStatusBlock(block); });
      r != kRequestOk)
    return r;
  info.running = block.Running();
  info.cardPresent = false;
  info.cardSizeKB = 0;
  info.cardFreeKB = 0;

  // A card request that fails for any other reason than a refusal only means "no card".
  DiskStatus disk;
  com.LastError = 0;
  const bool cardRead = com.DiskInfo(disk);
  if (!cardRead && com.LastError == err::AccessRefused) return kRequestAccessDenied;
  if (cardRead && disk.status == 0 && static_cast<int32_t>(disk.totalKB) > 0) {
    info.cardPresent = true;
    info.cardSizeKB = disk.totalKB;
    info.cardFreeKB = disk.freeKB;
  }
  return kRequestOk;
}

}  // namespace corvane
