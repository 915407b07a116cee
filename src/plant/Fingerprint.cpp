#include "plant/Fingerprint.h"

namespace corvane::plant {

FingerprintVerdict CompareFingerprints(const Fingerprint& known, const Fingerprint& seen) {
  if (known.Empty()) return FingerprintVerdict::Unknown;
  if (known == seen) return FingerprintVerdict::Same;
  // A device that did not say its type or series gives no grounds to call it another one.
  const bool otherCpu = !seen.cpuType.empty() && seen.cpuType != known.cpuType;
  const bool otherSeries = !seen.series.empty() && !known.series.empty() && seen.series != known.series;
  return otherCpu || otherSeries ? FingerprintVerdict::OtherDevice : FingerprintVerdict::Updated;
}

std::string DescribeDevice(const Fingerprint& fingerprint) {
  std::string text = fingerprint.cpuType.empty() ? "an unknown CPU" : fingerprint.cpuType;
  if (!fingerprint.program.empty())
    text += " " + fingerprint.program;
  else if (!fingerprint.series.empty())
    text += " (series " + fingerprint.series + ")";
  return text;
}

}  // namespace corvane::plant
