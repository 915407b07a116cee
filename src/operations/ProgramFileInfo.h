#pragma once
// The program information a program file carries in itself (name, version, ...), read from the
// bytes as the controller would find them at its program base: the header gives the offset of the
// 55-byte information block.
#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/Blocks.h"

namespace corvane {

// Nothing when the bytes hold no valid header or the block lies beyond them. The bytes come from a
// file of any origin, so every offset is checked against their length.
std::optional<ProgramInfoTexts> ProgramFileInfo(const std::vector<uint8_t>& code);

}  // namespace corvane
