// What the project list shows of a project beside its name: its kind, its program, the file's date
// and size. The program is read from the project's listing (an archive) or from the program file's
// information block, once per file version: the list is redrawn often.
#pragma once

#include <QDateTime>
#include <QString>

#include "projects/KeloProject.h"

namespace corvane {

struct ProjectDetails {
  QString kind;     // "ZIP archive", "PIZ archive", "Program file"
  QString program;  // an archive: its program file's name; a program file: name and version
  QDateTime modified;
  qint64 size = -1;  // -1: the file cannot be read
};

ProjectDetails DetailsOf(const TKeloProject& project);

}  // namespace corvane
