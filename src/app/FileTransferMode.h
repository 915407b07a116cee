// How memory-card files move: 0 AUTO, 1 FAST (five connections), 2 SLOW (one connection). The
// numbers are the ones stored in the settings and handed to the transfers.
#pragma once

#include "operations/TransferMode.h"

namespace corvane {

using FileTransferMode = TransferMode;

// A stored number outside 0 to 2 means SLOW, as the transfers read any other number.
inline FileTransferMode FileTransferModeFromValue(int value) {
  return value == 0 ? FileTransferMode::Auto : value == 1 ? FileTransferMode::Fast : FileTransferMode::Slow;
}

}  // namespace corvane
