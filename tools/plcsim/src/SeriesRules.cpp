/*
 * Answers per-series layout questions by testing the series letter against fixed letter sets. Any
 * letter outside A, B, D, E, M and S, including 0, counts as extended.
 */
#include "SeriesRules.h"

#include <cstring>

namespace plcsim {
namespace {
bool OneOf(char c, const char* letters) {
  // strchr also finds the terminating zero, so without the c != 0 test a zero letter would match
  // every set.
  return c != 0 && std::strchr(letters, c) != nullptr;
}
}  // namespace

bool IsExtendedSeries(char series) {
  return !OneOf(series, "ABDEMS");
}
bool HasTableMemory(char series) {
  return series == 'B' || IsExtendedSeries(series);
}

uint32_t MaxProgramSize(char series, uint16_t entry1Length) {
  switch (series) {
    case 'G':
      return 0x20000;
    case 'K':
      return 0x30000;
    case 'H':
    case 'L':
      return 0x100000;
    default:
      // Every other series takes the size of identity entry 1.
      return entry1Length;
  }
}

bool MemorySizesInKb(char series) {
  return IsExtendedSeries(series) && series != 'C' && series != 'G';
}

int RemanentSizeWidth(char series) {
  if (OneOf(series, "ABCDEGMS")) return 2;
  if (OneOf(series, "HKL")) return 4;
  // Letters in neither set give 0, which BuildProgram treats as width 4.
  return 0;
}

bool CodeWord8In16ByteUnits(char series) {
  return OneOf(series, "GHKL");
}
bool ProgramSizeWord8In16ByteUnits(char series) {
  return OneOf(series, "GK");
}

}  // namespace plcsim
