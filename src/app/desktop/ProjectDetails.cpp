/*
 * Builds the text the project list shows beside a name: a fixed kind caption, the program name,
 * and the file's date and size. Reading the program name is the costly part. DetailsOf therefore
 * keeps it in a process-wide cache keyed by full path, and reuses it while both the file's
 * modification time and its size still match. A change in either one reads the name again. A file
 * that does not exist returns only the kind.
 */
#include "app/desktop/ProjectDetails.h"

#include <QFileInfo>
#include <QHash>
#include <exception>
#include <vector>

#include "base/BoundedRead.h"
#include "operations/ProgramFileInfo.h"

namespace corvane {
namespace {

// Program files are small; anything larger is no program file worth reading for its name.
constexpr std::uint64_t kProgramFileLimit = 4 * 1024 * 1024;

// Any kind outside the three named cases, including kinds added to the enum later, shows as
// "Other".
QString KindText(TProjectKind kind) {
  switch (kind) {
    case TProjectKind::pkZip:
      return "ZIP archive";
    case TProjectKind::pkPiz:
      return "PIZ archive";
    case TProjectKind::pkProgram:
      return "Program file";
    default:
      return "Other";
  }
}

// Archives give the bare names of their program files joined by ", ", with folders dropped. A
// program file is read whole up to kProgramFileLimit. A read that fails or is too large, or a
// block that ProgramFileInfo cannot read, gives an empty text.
QString ProgramOf(const TKeloProject& project) {
  try {
    if (project.IsArchive()) {
      QStringList names;
      for (const std::string& file : project.ProgramFiles())
        names << QFileInfo(QString::fromStdString(file)).fileName();
      return names.join(", ");
    }
    if (project.Kind() == TProjectKind::pkProgram) {
      std::string bytes;
      if (ReadWholeFileCapped(project.FullPath(), kProgramFileLimit, bytes) != BoundedReadResult::Ok)
        return {};
      const auto info = ProgramFileInfo(std::vector<uint8_t>(bytes.begin(), bytes.end()));
      // Trimming drops the joining space when the version is empty, so the result is just the
      // name.
      if (info) return QString::fromStdString(info->name + " " + info->version).trimmed();
    }
  } catch (const std::exception&) {
    // An archive that cannot be listed shows no program; loading it says what is wrong.
  }
  return {};
}

}  // namespace

ProjectDetails DetailsOf(const TKeloProject& project) {
  struct Cached {
    QDateTime modified;
    qint64 size;
    QString program;
  };
  // Entries are never removed. A failed read is cached as an empty program too, and is read again
  // only once the file's date or size changes.
  static QHash<QString, Cached> cache;
  const QString path = QString::fromStdString(project.FullPath());
  const QFileInfo file(path);
  ProjectDetails details;
  details.kind = KindText(project.Kind());
  // A missing file keeps size at -1 and an invalid date, so the list leaves those cells blank; the
  // cache is not touched.
  if (!file.exists()) return details;
  details.modified = file.lastModified();
  details.size = file.size();
  const auto found = cache.constFind(path);
  if (found != cache.constEnd() && found->modified == details.modified && found->size == details.size) {
    details.program = found->program;
  } else {
    details.program = ProgramOf(project);
    cache.insert(path, {details.modified, details.size, details.program});
  }
  return details;
}

}  // namespace corvane
