#pragma once
// The controller's addressable memory as services 2 and 3 see it: program memory, table memory and
// the small information blocks the identity block points to. The status block is refreshed by the
// controller before every read, since it reflects the run state.
#include <array>
#include <string>

#include "Bytes.h"
#include "plcsim/ControllerConfig.h"

namespace plcsim {

inline constexpr size_t kIdentityLength = 68;
inline constexpr size_t kMemorySizesLength = 58;
inline constexpr size_t kRegionTableLength = 122;
inline constexpr size_t kAuxRegionTableLength = 30;
inline constexpr size_t kStatusBlockLength = 12;

enum class MemoryAccess { Ok, Unmapped, ReadOnly };

class MemoryMap {
 public:
  // Empty error text on success; fails for overlapping regions or sizes the wire cannot express.
  std::string Build(const ControllerConfig& config);

  MemoryAccess Read(uint32_t address, size_t count, Bytes& out) const;
  MemoryAccess Write(uint32_t address, const uint8_t* data, size_t count);

  const Bytes& IdentityBlock() const { return identity_; }
  Bytes& Program() { return program_; }
  const Bytes& Program() const { return program_; }
  Bytes& Tables() { return tables_; }
  uint32_t ProgramBase() const { return programBase_; }
  uint32_t TableBase() const { return tableBase_; }
  std::array<uint8_t, kStatusBlockLength>& StatusBlock() { return status_; }
  // Upper bits shown in header byte 12 while the program runs.
  void SetHeaderRuntimeBits(uint8_t bits) { runtimeBits_ = bits; }

 private:
  struct Region {
    uint32_t base;
    size_t size;
    int id;  // index into the byte stores below
    bool writable;
  };
  uint8_t* Store(int id);
  const uint8_t* Store(int id) const;
  const Region* Find(uint32_t address, size_t count) const;

  std::vector<Region> regions_;
  uint32_t programBase_ = 0;
  uint32_t tableBase_ = 0;
  uint8_t runtimeBits_ = 0;
  Bytes identity_;
  Bytes program_;
  Bytes tables_;
  Bytes memorySizes_;
  Bytes regionTable_;
  Bytes auxRegionTable_;
  std::array<uint8_t, kStatusBlockLength> status_{};
};

}  // namespace plcsim
