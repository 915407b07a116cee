#pragma once
// Starts the controller simulator in the test process on 127.0.0.1 with a system-chosen port, from
// one of the example controllers (adjusted by the test), and a protocol object set up so that the
// requests do not sleep: no pauses between repetitions or identity tries, no EEPROM settle time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "SimSupport.h"
#include "plcsim/Simulator.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane::test {

inline constexpr int kSimTimeoutMs = 300;
inline const std::string kLoopback = "127.0.0.1";

// A scratch folder removed with the object.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-requests-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct SimController {
  std::unique_ptr<ScratchFolder> card = std::make_unique<ScratchFolder>();
  std::unique_ptr<plcsim::Simulator> sim;
  uint16_t port = 0;
  plcsim::Controller& plc() { return sim->controller(0); }
  int Count(int service) const { return CountRequests(*sim, service); }
};

// Starts the example; a controller that has a card gets an empty scratch folder as its card.
inline SimController StartExample(const std::string& example,
                                  const std::function<void(plcsim::ControllerConfig&)>& adjust = nullptr) {
  SimController result;
  ScratchFolder* card = result.card.get();
  result.sim = StartExampleSimulator(example, [&](plcsim::ControllerConfig& controller) {
    if (controller.cardFolder) controller.cardFolder = card->path();
    if (adjust) adjust(controller);
  });
  if (result.sim) result.port = result.sim->Port(0);
  return result;
}

inline void MakeQuick(TSynZebLinkL3& com) {
  com.RetryPauseMs = 0;
  com.IdentifyRetryPauseMs = 0;
  com.EepromSettleMs = 0;
}

// A UDP port on 127.0.0.1 where nothing listens (bound and released at once).
uint16_t DeadPort();

// The settle wait of the state requests, spent at once.
inline void NoWait(int) {}

}  // namespace corvane::test
