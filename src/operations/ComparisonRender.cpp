/*
 * Turns a ComparisonReport into text in two forms: log lines (one per part, then notes, then a
 * verdict line) and an indented JSON document. Both forms decide what counts only through the
 * report's CountsInVerdict, DifferingParts and PartsWith, so the lines, the verdict and the JSON
 * counts always agree. SideWords only change the wording. Where the words keep their defaults, the
 * text reads "ON THE CONTROLLER" and adds a note about files left on the card.
 */
#include "operations/ComparisonRender.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

// Keys in the order written, so that a person reading the report finds kind and status first.
using json = nlohmann::ordered_json;

// gmtime_r formats in UTC whatever the local zone is. The 40-byte buffer is enough for both
// formats used here: for example, 1710407100 gives "2024-03-14 09:05:00 UTC", which is 23
// characters.
std::string UtcText(int64_t seconds, const char* format) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[40];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}

// Only a card file puts its name in the label, so each card file gets a line of its own, such as
// "CARD FILE //LOG/A.TXT".
std::string Label(const ComparedPart& part) {
  switch (part.kind) {
    case PartKind::Program:
      return "PROGRAM";
    case PartKind::Tables:
      return "TABLES";
    case PartKind::Registers:
      return "REMANENT REGISTERS";
    case PartKind::Databox:
      return "DATABOX";
    case PartKind::CardFile:
      return "CARD FILE " + part.name;
  }
  return "?";
}

// The offset is shown only when it was found. The default controller word reads "ONLY ON
// CONTROLLER", while any other word reads "ONLY IN B".
std::string StatusText(const ComparedPart& part, const SideWords& words) {
  switch (part.status) {
    case PartStatus::Same:
      return "SAME";
    case PartStatus::Differs:
      return part.firstDifference ? "DIFFERS at byte " + std::to_string(*part.firstDifference) : "DIFFERS";
    case PartStatus::OnlyInProject:
      return "ONLY IN " + words.project;
    case PartStatus::OnlyOnController:
      return (words.controller == "CONTROLLER" ? "ONLY ON " : "ONLY IN ") + words.controller;
  }
  return "?";
}

// An empty name means the program file had no information block. The version is then ignored as
// well.
std::string Program(const PartSide& side) {
  if (side.programName.empty()) return "no program information";
  return side.programName + " v" + side.programVersion;
}

// "name (PROGRAM v1.0, 20000 bytes, 2024-03-14 09:05:00 UTC)" for one side.
std::string SideText(const ComparedPart& part, const PartSide& side) {
  // Only the program part shows its identity, giving for example "A.PRG (MAIN v1.0, 20000 bytes)".
  // Only card files show a time, because the times of the other parts are just when they were
  // read.
  std::string text = side.file + " (";
  if (part.kind == PartKind::Program) text += Program(side) + ", ";
  text += std::to_string(side.size) + " bytes";
  if (part.kind == PartKind::CardFile) text += ", " + UtcText(side.modified, "%Y-%m-%d %H:%M:%S UTC");
  return text + ")";
}

json SideJson(const ComparedPart& part, const PartSide& side) {
  // An absent side becomes JSON null. A reader can then tell it apart from a present file of 0
  // bytes.
  if (!side.present) return nullptr;
  json out = {{"file", side.file}, {"size", side.size}};
  // A card file keeps its time on the controller; the other parts get the time they were read.
  if (part.kind == PartKind::CardFile) out["modified"] = UtcText(side.modified, "%Y-%m-%dT%H:%M:%SZ");
  if (part.kind == PartKind::Program) {
    // Both keys turn null together when the name is empty, even if a version text exists.
    out["programName"] = side.programName.empty() ? json(nullptr) : json(side.programName);
    out["programVersion"] = side.programName.empty() ? json(nullptr) : json(side.programVersion);
  }
  return out;
}

}  // namespace

// Worked example: one part differs and two exist only on the controller, so n=3 and differ=1. The
// result is "VERDICT: DIFFERS IN 3 PARTS (1 DIFFERS, 2 ONLY ON THE CONTROLLER)". Every count used
// here covers only the parts that count in the verdict.
std::string VerdictLine(const ComparisonReport& report, const SideWords& words) {
  const std::size_t n = report.DifferingParts();
  if (n == 0) return "VERDICT: SAME";
  std::string line = "VERDICT: DIFFERS IN " + std::to_string(n) + (n == 1 ? " PART" : " PARTS");
  const std::size_t differ = report.PartsWith(PartStatus::Differs);
  if (differ == n) return line;  // nothing on one side only: the count says it all
  const std::pair<std::size_t, std::string> kinds[] = {
      {differ, differ == 1 ? "DIFFERS" : "DIFFER"},
      {report.PartsWith(PartStatus::OnlyInProject),
       words.project == "PROJECT" ? "ONLY IN THE PROJECT" : "ONLY IN " + words.project},
      {report.PartsWith(PartStatus::OnlyOnController),
       words.controller == "CONTROLLER" ? "ONLY ON THE CONTROLLER" : "ONLY IN " + words.controller}};
  std::string counts;
  for (const auto& [count, what] : kinds) {
    // Kinds with no parts are dropped, and a comma separates only the kinds that remain.
    if (count == 0) continue;
    counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " + what;
  }
  return line + " (" + counts + ")";
}

StringList ComparisonLines(const ComparisonReport& report, const SideWords& words) {
  StringList lines;
  bool dataLeftOut = false;
  for (const ComparedPart& part : report.parts) {
    std::string line = Label(part) + ": " + StatusText(part, words) + " - ";
    // Parts built by CompareContent always have at least one side present. When only one side is
    // present, that side alone is described.
    if (part.project.present && part.controller.present) {
      line += words.project + " " + SideText(part, part.project) + ", " + words.controller + " " +
              SideText(part, part.controller);
    } else {
      const bool inProject = part.project.present;
      line += (inProject ? words.project : words.controller) + " " +
              SideText(part, inProject ? part.project : part.controller);
    }
    if (!report.CountsInVerdict(part)) {
      line += " [not in the verdict]";
      // The closing note is added only if some excluded part actually differs. Excluded parts that
      // are the same add nothing.
      dataLeftOut = dataLeftOut || part.status != PartStatus::Same;
    }
    lines.push_back(std::move(line));
  }
  // An empty report still ends with a verdict line, which reads SAME.
  if (report.parts.empty()) lines.push_back("NOTHING TO COMPARE: BOTH SIDES ARE EMPTY");
  if (dataLeftOut)
    lines.push_back(
        "REGISTERS AND DATABOX HOLD PROCESS VALUES AND ARE LEFT OUT OF THE VERDICT UNLESS ASKED FOR");
  // A load never deletes card files, so after a verified load these are what is left over, not a
  // fault of the load: say so, or the verdict reads as if the load had failed.
  const bool leftOnCard = std::any_of(report.parts.begin(), report.parts.end(), [](const ComparedPart& part) {
    return part.kind == PartKind::CardFile && part.status == PartStatus::OnlyOnController;
  });
  // The note applies only when the second side is a controller. Comparing two archives involves no
  // load.
  if (leftOnCard && words.controller == "CONTROLLER")
    lines.push_back(
        "FILES ONLY ON THE CONTROLLER ARE NOT PART OF THE PROJECT: A LOAD LEAVES THEM ON THE CARD");
  // The verdict always comes last, after all notes.
  lines.push_back(VerdictLine(report, words));
  return lines;
}

std::string ComparisonJson(const ComparisonReport& report) {
  json parts = json::array();
  for (const ComparedPart& part : report.parts) {
    // ordered_json keeps this insertion order, so kind, path and status come first in each item.
    json item = {{"kind", PartKindName(part.kind)}};
    if (part.kind == PartKind::CardFile) item["path"] = part.name;
    item["status"] = PartStatusName(part.status);
    item["inVerdict"] = report.CountsInVerdict(part);
    if (part.firstDifference) item["firstDifference"] = *part.firstDifference;
    item["project"] = SideJson(part, part.project);
    item["controller"] = SideJson(part, part.controller);
    parts.push_back(std::move(item));
  }
  // "differingParts" always equals the sum of the three "differingCounts". Both are counted over
  // the same parts in the verdict, and those are exactly the parts that are not Same.
  const json out = {
      {"project", report.projectLabel},
      {"controller", report.controllerLabel},
      {"dataCompared", report.dataCompared},
      {"verdict", report.Differs() ? "differs" : "same"},
      {"differingParts", report.DifferingParts()},
      {"differingCounts",
       {{PartStatusName(PartStatus::Differs), report.PartsWith(PartStatus::Differs)},
        {PartStatusName(PartStatus::OnlyInProject), report.PartsWith(PartStatus::OnlyInProject)},
        {PartStatusName(PartStatus::OnlyOnController), report.PartsWith(PartStatus::OnlyOnController)}}},
      {"parts", std::move(parts)}};
  // Names come from files of any origin; a byte that is not UTF-8 must not cost the whole report.
  return out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace corvane
