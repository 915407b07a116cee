#pragma once
// What the series letter decides about a controller's memory layout, seen from the controller side.
// These mirror the rules the service tool applies when it reads the blocks back.
#include <cstdint>

namespace plcsim {

bool IsExtendedSeries(char series);
bool HasTableMemory(char series);
// Size of program memory: fixed for some series, the identity entry 1 length for the others.
uint32_t MaxProgramSize(char series, uint16_t entry1Length);
// MemorySizes values at offsets 4..24, 30 and 36 travel in kB for these series.
bool MemorySizesInKb(char series);
// Width in bytes of the remanent size at data descriptor offset 18 (0: the series has no rule).
int RemanentSizeWidth(char series);
// Header word 8 (second code-size part) counts 16-byte units when a program is read back.
bool CodeWord8In16ByteUnits(char series);
// The EEPROM programming total counts header word 8 in 16-byte units only for these.
bool ProgramSizeWord8In16ByteUnits(char series);

}  // namespace plcsim
