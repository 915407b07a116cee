#pragma once
// Which protocol object owns the identification of each controller address. A second object for the
// same controller identifies through the owner instead of asking the controller again.
#include <cstdint>

namespace corvane {

class TSynZebLinkL1;

namespace owner_list {

// The owner of `address`; when there is none, `candidate` is registered and returned.
TSynZebLinkL1* FindOrRegister(uint32_t address, TSynZebLinkL1* candidate);
void RemoveOwner(const TSynZebLinkL1* owner);

}  // namespace owner_list
}  // namespace corvane
