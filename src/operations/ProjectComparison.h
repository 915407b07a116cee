#pragma once
// One project against another, without any controller: each side's files chosen as a load chooses
// them (an archive extracted first), then compared as a project is compared with a controller. The
// first project takes the project's place in the report, the second the controller's.
#include <functional>
#include <string>

#include "operations/ContentComparison.h"

namespace corvane {

// A warning about a side that is still compared (an archive that does not match its manifest).
using ComparisonWarning = std::function<void(const std::string& text)>;

// The files of the project at `path` (an archive or a program file); an archive is extracted below
// `scratch` (ending with "/"), which also serves as the entry's data folder. Throws KeloError for a
// path that is no project.
ContentFiles ProjectContentFiles(const std::string& path, const std::string& scratch,
                                 const ComparisonWarning& warn);

// Compares `first` with `second`, working in `scratch` (ending with "/"). The labels are the paths.
ComparisonReport CompareProjects(const std::string& first, const std::string& second,
                                 const std::string& scratch, const CompareOptions& options,
                                 const ComparisonWarning& warn);

}  // namespace corvane
