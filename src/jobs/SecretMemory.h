// A password held in memory: no core dump may carry it while it is there, and it is wiped when the
// job that held it ends, so that freed memory does not keep it either.
#pragma once

#include <string>
#include <vector>

namespace corvane {

// Overwrites every byte `secret` owns, its spare capacity too, and empties it (the buffer stays
// with the string).
void WipeSecret(std::string& secret);

// While it lives (and `holding`), the process is not dumpable: no core file, no ptrace by other
// processes of the user, /proc/<pid>/mem closed to them. At its end it wipes what it was given
// (WipeAtEnd), then makes the process dumpable again as it was before.
class SecretHold {
 public:
  explicit SecretHold(bool holding);
  ~SecretHold();
  SecretHold(const SecretHold&) = delete;
  SecretHold& operator=(const SecretHold&) = delete;

  // `secret` must outlive the hold.
  void WipeAtEnd(std::string& secret) { secrets_.push_back(&secret); }

 private:
  int previous_ = -1;  // the dumpable flag before, -1 when left alone
  std::vector<std::string*> secrets_;
};

}  // namespace corvane
