// The Convert command without its widgets: converts the selected archive next to itself and
// lets the user decide what becomes of the new archive.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "projects/ProjectListModel.h"

namespace corvane {

enum class ConversionChoice { ReplaceSource, AddToList, DoNothing };

inline constexpr const char* kConversionDoneText = "Conversion successfully finished!";
inline constexpr const char* kConversionQuestionText = "What do you want to do with the new project archive?";

// The conversion-result dialog, as the command sees it.
class ConversionPrompt {
 public:
  virtual ConversionChoice AskConversionOutcome(const std::string& headline, const std::string& question) = 0;
  virtual ~ConversionPrompt() = default;
};

enum class ConvertOutcome {
  NotRun,          // nothing selected, or the selection is not an archive
  SourceReplaced,  // the selected line now denotes the new archive
  Added,           // the new archive got a line of its own
  AlreadyListed,   // a line with the new archive's path existed already
  LeftOnDisk,      // the new archive stays on disk, unlisted
};

// Errors of the conversion pass on unchanged (the caller shows their text) and leave the list
// as it was. `refresh` rechecks the list against the disk afterwards; without one, the model
// drops its unusable entries.
ConvertOutcome ConvertArchiveToolButtonClick(ProjectListModel& list, std::optional<std::size_t> selected,
                                             ConversionPrompt& prompt,
                                             const std::function<void()>& refresh = nullptr);

}  // namespace corvane
