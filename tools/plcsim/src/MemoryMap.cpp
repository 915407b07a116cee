/*
 * Build turns a ControllerConfig into byte stores and a list of address regions. Each region
 * records a base, a size, a store id and whether it is writable. Read and Write then serve a span
 * only when it lies wholly inside one region, so Build must run first. Checks made while building
 * return error text and stop the build. The identity block is reached through IdentityBlock, not
 * by address. The status block is a read-only region whose bytes the owner fills through
 * StatusBlock.
 */
#include "MemoryMap.h"

#include <algorithm>
#include <cstring>

#include "Crc16.h"
#include "SeriesRules.h"

namespace plcsim {
namespace {

// These values index both kNames in Build and the switch in Store, so their order must match
// kNames.
enum StoreId { kIdentity, kProgram, kTables, kMemorySizes, kRegionTable, kAuxRegionTable, kStatus };

// Each entry is six bytes: a 4-byte big-endian address followed by a 2-byte big-endian length.
void PutEntry(uint8_t* block, size_t offset, uint32_t address, uint16_t length) {
  PutU32BE(block + offset, address);
  PutU16BE(block + offset + 4, length);
}

}  // namespace

std::string MemoryMap::Build(const ControllerConfig& c) {
  const MemoryLayout& m = c.memory;
  const bool tables = HasTableMemory(c.series);
  const uint32_t programSize = MaxProgramSize(c.series, m.programLength);
  if (programSize == 0) return "program memory length must not be 0";
  program_.assign(programSize, 0xFF);
  tables_.assign(tables ? m.tableSize : 0, 0);
  programBase_ = m.programBase;
  tableBase_ = m.tableBase;

  // MemorySizes: register area R at offset 30 and the databox at 42 are what the service tool uses.
  memorySizes_.assign(kMemorySizesLength, 0);
  PutU32BE(memorySizes_.data() + 0, programSize);
  const bool inKb = MemorySizesInKb(c.series);
  // In kilobyte mode, 8192 register bytes go on the wire as 8, while 1000 is rejected.
  if (inKb && c.registerBytes % 1024 != 0) return "registerBytes must be a multiple of 1024 for this series";
  const uint32_t registerWire = inKb ? c.registerBytes / 1024 : c.registerBytes;
  if (registerWire > 0xFFFF) return "registerBytes too large for the MemorySizes block";
  // This limit is in bytes, not wire units. In kilobyte mode, 131072 passes the 16-bit check as
  // 128 but fails here.
  if (c.registerBytes > 0x10000) return "registerBytes larger than 65536 cannot be addressed";
  PutU16BE(memorySizes_.data() + 30, static_cast<uint16_t>(registerWire));
  PutU32BE(memorySizes_.data() + 42, c.databoxBytes);
  const uint32_t smallWire = inKb ? c.smallAreaBytes / 1024 : c.smallAreaBytes;
  for (size_t off = 4; off <= 8; off += 2)
    PutU16BE(memorySizes_.data() + off, static_cast<uint16_t>(smallWire));

  // RegionTable: a count, then (address, length) pairs; informational only.
  regionTable_.assign(kRegionTableLength, 0);
  PutU16BE(regionTable_.data(), tables ? 2 : 1);
  // The length field holds 16 bits, so a 0x20000-byte program is listed as 0xFFFF.
  PutEntry(regionTable_.data(), 2, m.programBase,
           static_cast<uint16_t>(std::min<uint32_t>(programSize, 0xFFFF)));
  if (tables) PutEntry(regionTable_.data(), 8, m.tableBase, m.tableSize);
  auxRegionTable_.assign(kAuxRegionTableLength, 0);
  PutEntry(auxRegionTable_.data(), 0, m.statusBlock, kStatusBlockLength);

  identity_.assign(kIdentityLength, 0);
  uint8_t* id = identity_.data();
  // Byte 0 holds the block's own length and the tag starts at byte 1. Program memory is recorded
  // with the configured programLength, not the computed programSize.
  id[0] = kIdentityLength;
  std::memcpy(id + 1, "ORVEX-ID", 8);
  id[11] = static_cast<uint8_t>(c.series);
  PutEntry(id, 18, m.programBase, m.programLength);
  PutEntry(id, 24, m.memorySizes, kMemorySizesLength);
  PutEntry(id, 30, m.regionTable, kRegionTableLength);
  PutEntry(id, 36, m.auxRegionTable, kAuxRegionTableLength);
  PutEntry(id, 54, m.statusBlock, kStatusBlockLength);
  if (tables) PutEntry(id, 60, m.tableBase, m.tableSize);
  // The last two bytes hold a big-endian CRC over the first 66.
  PutU16BE(id + 66, Crc16(id, 66));

  // The identity block gets no region, so Read and Write cannot reach it by address.
  regions_.clear();
  regions_.push_back({m.programBase, program_.size(), kProgram, true});
  if (tables && !tables_.empty()) regions_.push_back({m.tableBase, tables_.size(), kTables, true});
  regions_.push_back({m.memorySizes, kMemorySizesLength, kMemorySizes, false});
  regions_.push_back({m.regionTable, kRegionTableLength, kRegionTable, false});
  regions_.push_back({m.auxRegionTable, kAuxRegionTableLength, kAuxRegionTable, false});
  regions_.push_back({m.statusBlock, kStatusBlockLength, kStatus, false});
  static const char* const kNames[] = {"identity",    "program memory", "table memory", "MemorySizes",
                                       "RegionTable", "AuxRegionTable", "StatusBlock"};
  // Every pair of regions is tested as half-open ranges. Program memory at 0x1000 of size 0x100
  // and table memory at 0x10F0 overlap, because 0x1000 < endJ and 0x10F0 < 0x1100.
  for (size_t i = 0; i < regions_.size(); ++i) {
    const uint64_t endI = uint64_t{regions_[i].base} + regions_[i].size;
    // The end is computed in 64 bits, so base 0xFFFFFF00 with size 0x200 gives 0x100000100 and is
    // caught instead of wrapping around.
    if (endI > 0x100000000ull) return std::string(kNames[regions_[i].id]) + " runs past the address space";
    for (size_t j = i + 1; j < regions_.size(); ++j) {
      const uint64_t endJ = uint64_t{regions_[j].base} + regions_[j].size;
      if (regions_[i].base < endJ && regions_[j].base < endI) {
        return std::string(kNames[regions_[i].id]) + " overlaps " + kNames[regions_[j].id];
      }
    }
  }
  return {};
}

uint8_t* MemoryMap::Store(int id) {
  // The non-const overload forwards to the const one so both share a single switch.
  return const_cast<uint8_t*>(static_cast<const MemoryMap*>(this)->Store(id));
}

const uint8_t* MemoryMap::Store(int id) const {
  switch (id) {
    case kProgram:
      return program_.data();
    case kTables:
      return tables_.data();
    case kMemorySizes:
      return memorySizes_.data();
    case kRegionTable:
      return regionTable_.data();
    case kAuxRegionTable:
      return auxRegionTable_.data();
    case kStatus:
      return status_.data();
    default:
      // kIdentity and any id not listed above both land here.
      return identity_.data();
  }
}

const MemoryMap::Region* MemoryMap::Find(uint32_t address, size_t count) const {
  for (const Region& r : regions_) {
    // The span must fit inside one region; a span crossing into the next region is unmapped. With
    // base 0x1000 and size 0x100, address 0x10F8 passes with count 8 but fails with count 9.
    if (address >= r.base && uint64_t{address} - r.base + count <= r.size) return &r;
  }
  return nullptr;
}

MemoryAccess MemoryMap::Read(uint32_t address, size_t count, Bytes& out) const {
  const Region* r = Find(address, count);
  if (r == nullptr) return MemoryAccess::Unmapped;
  const uint8_t* p = Store(r->id) + (address - r->base);
  out.assign(p, p + count);
  // Header byte 12 carries run-time bits in its upper half while the program runs.
  if (r->id == kProgram && runtimeBits_ != 0) {
    const uint64_t at = uint64_t{programBase_} + 12;
    if (at >= address && at < uint64_t{address} + count) out[at - address] |= runtimeBits_;
  }
  return MemoryAccess::Ok;
}

MemoryAccess MemoryMap::Write(uint32_t address, const uint8_t* data, size_t count) {
  const Region* r = Find(address, count);
  if (r == nullptr) return MemoryAccess::Unmapped;
  // An address outside every region reports Unmapped even for a write, before writability is
  // checked.
  if (!r->writable) return MemoryAccess::ReadOnly;
  // A zero-length write copies nothing and never reads data.
  if (count > 0) std::memcpy(Store(r->id) + (address - r->base), data, count);
  return MemoryAccess::Ok;
}

}  // namespace plcsim
