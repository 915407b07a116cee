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
// "VERDICT: SAME" or "VERDICT: DIFFERS IN n PART(S)". When some of those parts exist on one side
// only, the kinds are counted apart: "VERDICT: DIFFERS IN 3 PARTS (1 DIFFERS, 2 ONLY ON THE
// CONTROLLER)", so that files a load left on the card read as what they are.
std::string VerdictLine(const ComparisonReport& report, const SideWords& words = {});

// The report as a JSON object (indented, ending with a newline). The two sides keep the keys
// "project" and "controller" whatever they stand for; the labels say what they are.
// "differingCounts" counts the parts in the verdict by status ("differs", "only-in-project",
// "only-on-controller"); together they make "differingParts".
std::string ComparisonJson(const ComparisonReport& report);

}  // namespace corvane
