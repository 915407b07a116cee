// CheckProgramFileSeries: does a program file fit the controller's series?
#include "discovery/RequestSteps.h"

namespace corvane {
namespace {

// The extension of the last path level: from its last dot on; empty when it has none.
std::string Extension(const std::string& fileName) {
  const std::size_t level = fileName.find_last_of("/\\");
  const std::size_t start = level == std::string::npos ? 0 : level + 1;
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || dot < start) return {};
  return fileName.substr(dot);
}

}  // namespace

std::string ProgramFileExtension(char seriesLetter) {
  return std::string(".70") + seriesLetter;
}

int CheckProgramFileSeries(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
                           const std::string& programFile, bool& matches) {
  matches = false;
  if (request_steps::Open(com, address, port, timeoutMs).result != 0) return kSeriesOpenFailed;

  if (const int r = request_steps::IdentifyStep(com, kSeriesIdentifyFailed); r != kRequestOk)
    return com.LastError == err::Canceled ? kRequestCanceled : r;
  // Compared exactly: ".70k" is not a file for series K.
  matches = Extension(programFile) == ProgramFileExtension(com.SeriesLetter());
  return kRequestOk;
}

}  // namespace corvane
