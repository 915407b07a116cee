/*
 * Keeps a process-wide list, guarded by a mutex, that maps an address and port pair to the link
 * object that owns it. The first registration for a pair wins until its owner is removed.
 */
#include "protocol/OwnerList.h"

#include <mutex>
#include <vector>

#include "protocol/SynZebLinkL1.h"

namespace corvane::owner_list {
namespace {

struct TMapOwner {
  uint32_t address;
  uint16_t port;
  TSynZebLinkL1* owner;
};

std::mutex& ListLock() {
  static std::mutex lock;
  return lock;
}

std::vector<TMapOwner>& OwnerList() {
  static std::vector<TMapOwner> list;
  return list;
}

}  // namespace

// If the pair is already listed, the existing owner is returned and the candidate is not stored;
// the caller can compare the result with its candidate to tell the two cases apart.
TSynZebLinkL1* FindOrRegister(uint32_t address, uint16_t port, TSynZebLinkL1* candidate) {
  std::lock_guard<std::mutex> guard(ListLock());
  for (const TMapOwner& element : OwnerList())
    if (element.address == address && element.port == port) return element.owner;
  OwnerList().push_back({address, port, candidate});
  return candidate;
}

// Every entry of this owner is removed, whatever its address and port.
void RemoveOwner(const TSynPlcCom* owner) {
  std::lock_guard<std::mutex> guard(ListLock());
  auto& list = OwnerList();
  std::erase_if(list,
                [owner](const TMapOwner& e) { return static_cast<const TSynPlcCom*>(e.owner) == owner; });
}

}  // namespace corvane::owner_list
