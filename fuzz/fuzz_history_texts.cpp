// Texts the history reads back that anyone with the repository or the monitoring folder can write:
// the file-times sidecar of a version, a commit message's trailers, a credential helper's answer
// and the metrics file a run replaces.
#include <cstddef>
#include <cstdint>
#include <string>

#include "history/CommitMessage.h"
#include "history/ContentTree.h"
#include "history/CredentialHelper.h"
#include "history/MetricsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  corvane::history::ParseTimes(text);
  corvane::history::MessageTrailers(text);
  corvane::history::ParseCredentialAnswer(text);
  corvane::RunMetrics run;
  run.controllers.push_back({"Press 1", "failed", 1.0, std::nullopt, std::nullopt});
  corvane::MetricsText(run, text);
  return 0;
}
