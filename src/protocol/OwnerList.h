#pragma once
// Which protocol object owns the identification of each controller address. A second object for the
// same controller identifies through the owner instead of asking the controller again.
#include <cstdint>

namespace corvane {

class TSynPlcCom;
class TSynZebLinkL1;

namespace owner_list {

// The owner of `address` and `port`; when there is none, `candidate` is registered and returned. The
// port belongs to the key: behind one address, other ports may lead to other controllers.
TSynZebLinkL1* FindOrRegister(uint32_t address, uint16_t port, TSynZebLinkL1* candidate);
// Every registration of `owner`: when it goes, and when it lets its channel go, since it may open
// one to another controller next and must not identify for the one it talked to before.
void RemoveOwner(const TSynPlcCom* owner);

}  // namespace owner_list
}  // namespace corvane
