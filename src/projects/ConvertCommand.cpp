/*
 * Runs the Convert command on a list model. It checks the selection, converts the archive into its
 * own folder and asks the prompt what to do with the result. It then changes the list to match the
 * choice and rechecks it.
 */
#include "projects/ConvertCommand.h"

namespace corvane {

ConvertOutcome ConvertArchiveToolButtonClick(ProjectListModel& list, std::optional<std::size_t> selected,
                                             ConversionPrompt& prompt, const std::function<void()>& refresh) {
  // The bounds check comes before At, so a stale selection index returns NotRun.
  if (!selected || *selected >= list.Count() || !list.At(*selected).IsArchive())
    return ConvertOutcome::NotRun;
  const TKeloProject& source = list.At(*selected);
  // An exception from the conversion leaves this function before the list or the prompt is
  // touched.
  std::unique_ptr<TKeloProject> converted = source.ConvertArchive(source.Folder());

  ConvertOutcome outcome = ConvertOutcome::LeftOnDisk;
  switch (prompt.AskConversionOutcome(kConversionDoneText, kConversionQuestionText)) {
    case ConversionChoice::ReplaceSource: {
      // The source file stays on disk; only the line moves to the new archive.
      auto entry = std::make_unique<TKeloProject>(source.DataFolder());
      entry->Assign(source);
      entry->SetFileName(converted->FullPath());
      list.Replace(*selected, std::move(entry));
      outcome = ConvertOutcome::SourceReplaced;
      break;
    }
    case ConversionChoice::AddToList: {
      bool added = false;
      // Add takes ownership and reports through `added` whether a new line was made.
      list.Add(std::move(converted), &added);
      outcome = added ? ConvertOutcome::Added : ConvertOutcome::AlreadyListed;
      break;
    }
    case ConversionChoice::DoNothing:
      break;
  }
  // The refresh runs after every choice, DoNothing included.
  if (refresh) {
    refresh();
  } else {
    list.DropUnusable();
  }
  return outcome;
}

}  // namespace corvane
