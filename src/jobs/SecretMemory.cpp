#include "jobs/SecretMemory.h"

#include <string.h>
#include <sys/prctl.h>

namespace corvane {

void WipeSecret(std::string& secret) {
  secret.resize(secret.capacity());
  // Unlike memset, explicit_bzero is never left out because the memory is not read afterwards.
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

SecretHold::SecretHold(bool holding) {
  if (!holding) return;
  previous_ = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
  if (previous_ >= 0) ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

SecretHold::~SecretHold() {
  for (std::string* secret : secrets_) WipeSecret(*secret);
  if (previous_ > 0) ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
}

}  // namespace corvane
