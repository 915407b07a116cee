// Every picture of the desktop, looked up by the names and indexes the windows use: the progress
// window's state pictures ("BACKUP", "DONE", ...), the tile icons ("RUNNING24", "INFO64", ...), the
// CPU pictures by CPU type with the "UNKNOWN" fallback, the toolbar and project-list pictures by
// index, and the frames of the busy animation. All are drawn, none is loaded from a file.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace corvane {

// The progress window's picture for a state-table key; an empty picture for an unknown key.
QPixmap StatePicture(const QString& key, int size = 128);
// The ending of an operation that left the controller halted: done, in the warning colour.
inline constexpr const char* kDoneControllerHaltedPicture = "DONE_HALTED";
// The warning colour of a text (the orange of the state pictures).
inline constexpr const char* kWarningTextColour = "#E88A17";
bool HasStatePicture(const QString& key);

// A tile icon by its name: the state ("CONNECTABLE", "NOTCONNECTABLE", "INFO", "RUNNING", "HALTED",
// "LOCKED", "UNLOCKED", "MEMCARD", "NOMEMCARD") followed by the size, 24 or 64.
QPixmap TileIcon(const QString& name);
// The 64-pixel tip pictures in the order of a tip's picture index (0 "CONNECTABLE64" to 8 "NOMEMCARD64").
QPixmap TipPicture(int index);

// The CPU types with a picture of their own.
bool HasCpuPicture(const QString& cpuType);
// The picture of a CPU type; "UNKNOWN" for a type without one.
QPixmap CpuPicture(const QString& cpuType, int width = 150, int height = 120);

// Toolbar pictures by index (0 Scan ... 12 Set RTC), 64 x 64.
QPixmap ToolbarPicture(int index);
// Project-list pictures by index: 0 unknown, 1 program, 2 ZIP, 3 PIZ, plus 4 in Backup/, 8 in ToLoad/.
QPixmap ProjectPicture(int index);

inline constexpr int kBusyFrameCount = 12;
QPixmap BusyFrame(int frame, int size = 39);

QPixmap LoginPicture(int size = 48);
// The project list's refresh button: a circular arrow.
QPixmap RefreshPicture(int size = 24);
QIcon ApplicationIcon();

}  // namespace corvane
