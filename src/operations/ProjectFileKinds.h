#pragma once
// The four kinds of project file of which a load sends one, with the texts of their listing and of
// the selection dialog that asks which one when a project holds several.
namespace corvane {

struct ProjectFileKind {
  const char* generating;
  const char* found;
  const char* title;
  const char* selected;
};

inline constexpr ProjectFileKind kProgramKind{
    "GENERATING SOURCE CODE FILES LIST...", " SOURCE CODE FILES FOUND.",
    "More than one source code file was found.\nPlease select a file to be used:",
    "SELECTED SOURCE CODE FILE: "};
inline constexpr ProjectFileKind kTableKind{
    "GENERATING TAB FILES LIST...", " TAB FILES FOUND.",
    "More than one tab file was found.\nPlease select a file to be used:", "SELECTED TAB FILE: "};
inline constexpr ProjectFileKind kRemanentKind{
    "GENERATING REMANENT FILES LIST...", " REMANENT FILES FOUND.",
    "More than one remanent file was found.\nPlease select a file to be used:", "SELECTED REMANENT FILE: "};
inline constexpr ProjectFileKind kDataboxKind{
    "GENERATING DATABOX FILES LIST...", " DATABOX FILES FOUND.",
    "More than one databox file was found.\nPlease select a file to be used:", "SELECTED DATABOX FILE: "};

}  // namespace corvane
