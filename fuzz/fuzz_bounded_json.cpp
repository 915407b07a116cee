// Parses arbitrary bytes as JSON of outside origin (manifests, job files, former results), with and
// without comments. Any refusal must arrive as a KeloError, and nothing deeper than the limit may
// come back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/BoundedJson.h"
#include "base/KeloError.h"

namespace {

int Depth(const nlohmann::json& value) {
  int deepest = 0;
  if (value.is_structured())
    for (const auto& item : value) deepest = std::max(deepest, Depth(item));
  return value.is_structured() ? deepest + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const bool comments : {false, true}) {
    try {
      const auto value = corvane::ParseJsonBounded(text, "fuzz.json", {.allowComments = comments});
      if (Depth(value) > corvane::kJsonDepthLimit) std::abort();
    } catch (const corvane::KeloError&) {
    }
  }
  return 0;
}
