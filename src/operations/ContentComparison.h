#pragma once
// Two sides of a controller's content compared part by part, without any controller: the files a
// load would send from a project against what a read of the controller wrote (or one archive
// against another). The comparison is a pure function of the two sides' files; the report says
// per part whether it is the same, differs or exists on one side only, with sizes, times and the
// first differing byte, and gives a verdict.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/KeloError.h"
#include "base/StringList.h"

namespace corvane {

class TKeloProject;

// One side: full paths of the chosen files (empty: none of that kind) and the card files.
struct ContentFiles {
  std::string root;  // ends with "/"; card files lie below root + "SENDROOT/" (any letter case)
  std::string programFile, tableFile, remanentFile, databoxFile;
  StringList diskFiles;
};

// The files a load chooses from a project's working entry when it asks nothing: the first of each
// kind in list order, and every file below SENDROOT/. `choose`, when given, picks among two or more
// files of a kind instead, given the selection dialog's title (an index into the list; out of range
// counts as the first).
using FileChooser = std::function<std::size_t(const std::string& title, const StringList& files)>;
ContentFiles ChooseContentFiles(const TKeloProject& working, const FileChooser& choose = nullptr);

// `path` as it lies below `root` (which ends with "/"); a path elsewhere as it is.
std::string RelativePath(const std::string& path, const std::string& root);

// What a download of the controller wrote into `folder`: program, tables, registers and databox at
// its top level (a card file of such a name is not mistaken for one), card files below SendRoot/.
ContentFiles DownloadedContentFiles(const std::string& folder);

enum class PartKind { Program, Tables, Registers, Databox, CardFile };
enum class PartStatus { Same, Differs, OnlyInProject, OnlyOnController };

// One side of one part. The controller side of an archive comparison is the second archive.
struct PartSide {
  bool present = false;
  std::string file;      // the file's name (card files: its path below SendRoot/)
  uint64_t size = 0;     // bytes
  int64_t modified = 0;  // last write, seconds since 1970 UTC (of a download: when it was read)
  // Program only: from the program file's information block; empty when it holds none.
  std::string programName, programVersion;
};

struct ComparedPart {
  PartKind kind = PartKind::Program;
  std::string name;  // card files: the controller path ("//LOG/A.TXT"); else empty
  PartStatus status = PartStatus::Same;
  PartSide project, controller;
  std::optional<uint64_t> firstDifference;  // byte offset from 0, when both sides exist and differ
};

struct ComparisonReport {
  std::string projectLabel = "project";        // what the first side is (a path)
  std::string controllerLabel = "controller";  // what the second side is (an address, a path)
  // Registers and databox hold process values that change while a controller runs: they are
  // reported always but count in the verdict only when asked for.
  bool dataCompared = false;
  std::vector<ComparedPart> parts;  // program, tables, registers, databox, then card files by path

  bool CountsInVerdict(const ComparedPart& part) const;
  // The verdict: some part that counts is not the same.
  bool Differs() const;
  std::size_t DifferingParts() const;
  // The parts that count in the verdict with this status (Same counts the parts that agree).
  std::size_t PartsWith(PartStatus status) const;
};

struct CompareOptions {
  bool data = false;  // registers and databox count in the verdict
};

// Compares the two sides byte for byte. Program code is compared with the run-time bits of header
// byte 12 cleared on both sides, as a download returns it. Card files are matched by controller
// path without regard to letter case (the card's file system does not distinguish it); their times
// are reported but a time difference alone is not a difference, since a load or copy sets times of
// its own and only the content decides what the controller runs with. A file that cannot be read
// throws KeloError naming it: a report must never call unread content the same.
ComparisonReport CompareContent(const ContentFiles& project, const ContentFiles& controller,
                                const CompareOptions& options);

const char* PartKindName(PartKind kind);        // "program", "tables", "registers", "databox", "card file"
const char* PartStatusName(PartStatus status);  // "same", "differs", "only-in-project", "only-on-controller"

}  // namespace corvane
