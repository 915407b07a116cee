/*
 * Turns failures into exit statuses. UsageError and RequireInput build ToolErrors with a fixed
 * status, while ExitStatusOfError matches the beginning of a message against the table of known
 * message starts. The table is scanned in order and the first start that matches wins, so an entry
 * placed before a shorter start that shares its text takes precedence. A message that matches
 * nothing gives kExitOperationFailed.
 */
#include "ToolError.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "jobs/ExitCodes.h"
#include "projects/ArchiveMessages.h"

namespace corvane::archive_tool {
namespace {

namespace m = archive_messages;

// One table row: a message that begins with start ends the tool with status.
struct ErrorStatus {
  std::string_view start;  // how the message begins
  int status;
};

// The more particular beginnings come first: several archive messages share their start.
constexpr ErrorStatus kErrorStatuses[] = {
    {m::kArchiveExists, kExitCannotCreate},
    {m::kCannotWriteArchive, kExitIoError},
    {m::kCannotCreateArchive, kExitCannotCreate},
    {m::kCannotCreateDestination, kExitCannotCreate},
    {m::kCannotReplaceArchive, kExitCannotCreate},
    {m::kNotEnoughSpace, kExitCannotCreate},
    {m::kArchiveNotFound, kExitNoInput},
    {m::kNotArchive, kExitDataError},
    {m::kNoFilesOrBadArchive, kExitDataError},
    {m::kEntryOutside, kExitDataError},
    {m::kEntryIsLink, kExitDataError},
    {m::kEntryTooLong, kExitDataError},
    {m::kEntryLargerThanListed, kExitDataError},
    {m::kCannotExtractEntry, kExitIoError},
    {m::kCannotOpenStream, kExitIoError},
    {m::kCannotReposition, kExitIoError},
    {m::kCannotTellFreeSpace, kExitIoError},
    {m::kConversionReadFailed, kExitIoError},
    {m::kConversionWriteFailed, kExitIoError},
    // Projects compared and histories read.
    {"Not a project", kExitDataError},
    {"No such file: ", kExitNoInput},
    {"No history at ", kExitNoInput},
    {"No controller ", kExitNoInput},
    {"No version ", kExitNoInput},
    {"The history holds ", kExitDataError},
    {"Version ", kExitDataError},  // a version that does not match its manifest
    {"Cannot create ", kExitCannotCreate},
    {"Cannot write ", kExitCannotCreate},
    {"Cannot read ", kExitIoError},
};

}  // namespace

ToolError UsageError(const std::string& message) {
  return ToolError(kExitUsage, message);
}

void RequireInput(const std::string& path) {
  // access checks read permission for the process's real user id, and success returns without a
  // throw.
  if (::access(path.c_str(), R_OK) == 0) return;
  // errno is saved at once because building the message strings below may change it.
  const int error = errno;
  // A missing path gives "No such file or folder: PATH". Any other failure, for example EACCES,
  // gives "Cannot read PATH: " followed by the strerror text. Both cases exit with kExitNoInput.
  throw ToolError(kExitNoInput, (error == ENOENT ? "No such file or folder: " : "Cannot read ") + path +
                                    (error == ENOENT ? "" : std::string(": ") + std::strerror(error)));
}

int ExitStatusOfError(const std::string& message) {
  // For example, "No version abcd" matches the "No version " row and yields kExitNoInput.
  for (const auto& [start, status] : kErrorStatuses)
    if (std::string_view(message).starts_with(start)) return status;
  return kExitOperationFailed;
}

}  // namespace corvane::archive_tool
