// The default verb: everything the controller tells about itself, one "name: value" line each.
#include <cstdio>

#include "ProbeContext.h"
#include "protocol/ErrorCodes.h"

namespace corvane::probe {

// Prints the fields in a fixed order. It stops at the first failed read and returns
// ReportFailure's status, so the lines printed before that stay on standard output.
int RunIdent(const ProbeOptions& options, TSynZebLinkL3& com) {
  IdentTexts texts;
  if (!com.ReadIdentTexts(texts)) return ReportFailure(com, "reading the identification texts failed");
  PrintField("cpu_type", texts.Text(0));
  PrintField("ident_text2", texts.Text(1));
  PrintField("ident_text3", texts.Text(2));
  PrintField("firmware", texts.Text(3));
  PrintField("series", std::string(1, com.SeriesLetter()));
  PrintFlag("extended_series", com.IsExtendedSeries());
  PrintField("max_program_size", com.MaxProgramSize());

  uint8_t info[kProgramInfoLength];
  const bool hasProgram = com.ReadProgramInfo(info);
  // A NoProgram code at layer 2 means the controller has no program, not that the read failed, so
  // it prints program_present: no.
  if (!hasProgram && com.Layer2Error != err::NoProgram)
    return ReportFailure(com, "reading the program information failed");
  PrintFlag("program_present", hasProgram);
  if (hasProgram) {
    const ProgramInfoTexts program = DecodeProgramInfo(info);
    PrintField("program_name", program.name);
    PrintField("program_version", program.version);
    PrintField("compiler_version", program.compiler);
    PrintField("target_plc", program.target);
    PrintField("compile_date", program.date);
    PrintField("compile_time", program.time);
    PrintField("program_size", com.ProgramSize());
    uint32_t remanent = 0;
    // The remanent size is read only when a program is present.
    if (!com.ReadRemanentSize(remanent)) return ReportFailure(com, "reading the remanent size failed");
    PrintField("remanent_size", remanent);
  }
  PrintField("register_area_size", com.MemorySizes.RegisterAreaSize());
  PrintField("databox_size", com.MemorySizes.DataboxSize());

  uint16_t status = 0;
  if (!com.ReadStatusWord(status)) return ReportFailure(com, "reading the status word failed");
  char hex[8];
  // "0x%04X" needs 7 characters including the terminator, so it fits in 8; a status of 0x12 prints
  // "0x0012".
  std::snprintf(hex, sizeof hex, "0x%04X", status);
  PrintField("status_word", hex);
  StatusBlockWords block;
  if (!com.ReadStatusBlock(block)) return ReportFailure(com, "reading the status block failed");
  PrintFlag("running", block.Running());
  return 0;
}

}  // namespace corvane::probe
