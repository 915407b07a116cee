#pragma once
// A comparison report as log lines and as JSON.
#include <string>

#include "operations/ContentComparison.h"

namespace corvane {

// How the lines name the two sides ("PROJECT" and "CONTROLLER"; "A" and "B" for two archives).
struct SideWords {
  std::string project = "PROJECT";
  std::string controller = "CONTROLLER";
};

// One line per part ("CARD FILE //LOG/A.TXT: ONLY ON CONTROLLER - ..."), then the verdict line.
StringList ComparisonLines(const ComparisonReport& report, const SideWords& words = {});
// "VERDICT: SAME" or "VERDICT: DIFFERS IN n PART(S)".
std::string VerdictLine(const ComparisonReport& report);

// The report as a JSON object (indented, ending with a newline). The two sides keep the keys
// "project" and "controller" whatever they stand for; the labels say what they are.
std::string ComparisonJson(const ComparisonReport& report);

}  // namespace corvane
