/*
 * Builds the file set for each side of a project-to-project comparison and passes both sets to
 * CompareContent. ProjectContentFiles turns a path into a TKeloProject whose files
 * ChooseContentFiles picks. An archive is validated, extracted under scratch + "x/" and checked
 * against its manifest, where a mismatch only warns. A program file is used where it lies.
 * CompareProjects gives each side its own scratch folder ("a/" and "b/"), so the two extractions
 * never share a folder, then labels the report with the two paths.
 */
#include "operations/ProjectComparison.h"

#include <filesystem>

#include "base/KeloError.h"
#include "operations/ArchiveManifest.h"
#include "projects/KeloProject.h"

namespace corvane {

ContentFiles ProjectContentFiles(const std::string& path, const std::string& scratch,
                                 const ComparisonWarning& warn) {
  TKeloProject entry(scratch);
  entry.SetFileName(path);
  TKeloProject working(scratch);
  // Only an archive or a program file is accepted; any other kind of path throws before anything
  // is written.
  if (entry.IsArchive()) {
    if (!entry.IsValidProject()) throw KeloError("Not a project archive: " + path);
    const std::string folder = scratch + "x/";
    entry.ExtractTo(folder, nullptr);
    std::string problem;
    const ManifestCheck manifest = CheckManifest(folder, problem);
    // Only a mismatch or an unreadable manifest warns; other results pass silently. `warn` may be
    // empty, and then nothing is reported.
    if ((manifest == ManifestCheck::Mismatch || manifest == ManifestCheck::Unreadable) && warn)
      warn(path + " does not match its manifest: " + problem);
    // The working project points at the extracted folder, so the files are chosen among what the
    // archive held.
    working.SetFileName(folder);
  } else if (entry.Kind() == TProjectKind::pkProgram) {
    if (!std::filesystem::is_regular_file(entry.FullPath())) throw KeloError("No such file: " + path);
    working.Assign(entry);
  } else {
    throw KeloError("Not a project (an archive or a program file): " + path);
  }
  return ChooseContentFiles(working);
}

ComparisonReport CompareProjects(const std::string& first, const std::string& second,
                                 const std::string& scratch, const CompareOptions& options,
                                 const ComparisonWarning& warn) {
  const std::string a = scratch + "a/", b = scratch + "b/";
  // Both folders are made before either side is read; a failure carries the system's message.
  for (const std::string& folder : {a, b}) {
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) throw KeloError("Cannot create the folder " + folder + ": " + made.message());
  }
  ComparisonReport report =
      CompareContent(ProjectContentFiles(first, a, warn), ProjectContentFiles(second, b, warn), options);
  report.projectLabel = first;
  report.controllerLabel = second;
  return report;
}

}  // namespace corvane
