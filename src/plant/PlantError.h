// What went wrong with the plant inventory, by kind, so that a tool can give each its own exit
// status and a job can tell a damaged database from a refused name. The message always names the
// file or the controller concerned.
#pragma once

#include <string>

#include "base/KeloError.h"

namespace corvane::plant {

enum class PlantErrorKind {
  Damaged,   // Plant.db is no database, or a damaged one
  Newer,     // written by a newer Corvane: its schema is unknown here
  ReadOnly,  // the data folder or Plant.db cannot be written
  NoFolder,  // the data folder does not exist
  Io,        // any other failure of the database
  NotFound,  // no controller of that name
  Conflict,  // the name or the address is taken, or another name is given to a named row
  BadInput,  // a name, tag, address, port or CSV line that cannot be taken
};

class PlantError : public KeloError {
 public:
  PlantError(PlantErrorKind kind, const std::string& message) : KeloError(message), kind_(kind) {}
  PlantErrorKind Kind() const noexcept { return kind_; }

 private:
  PlantErrorKind kind_;
};

}  // namespace corvane::plant
