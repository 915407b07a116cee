#pragma once
// The two texts a project carries about its files' times: FILELIST.TXT (a last-write time per file)
// and the UTC-bias file a backup writes ("bias=" and the PC's bias in minutes). Pure: text in,
// values out; the load applies them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct FileListLine {
  std::string name;   // relative to the project's folder, as written
  std::string stamp;  // the third field, up to the end of the line
};

// Lines up to the end of the text or up to a line that is exactly "~"; each split into its name, an
// unused field and the time stamp at the first two commas.
std::vector<FileListLine> ParseFileList(const std::string& content);

// "DT#year-month-day-hour:minute:second" as seconds since 1970, read as UTC. False unless it gives six
// numbers naming a real moment.
bool ParseFileListStamp(const std::string& stamp, int64_t& utcSeconds);

// "bias=" followed by a signed decimal number (blanks allowed before it), as a backup writes it.
bool ParseUtcBias(const std::string& content, int& biasMinutes);

// The file a FILELIST.TXT name denotes below `folder` (ending with "/"), "\" taken as a separator and
// every level matched without regard to letter case. Nothing for a name that is absolute ("/...",
// "\...", "C:..."), has an empty, "." or ".." level, or names no existing file.
std::optional<std::string> ResolveProjectFile(const std::string& folder, const std::string& name);

}  // namespace corvane
