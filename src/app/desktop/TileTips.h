// What a device tile's icons say: the icon picture's name and the three-part tip
// ("title|text|picture index") for each state.
#pragma once

#include <QLocale>
#include <string>

#include "discovery/PlcInfo.h"

namespace corvane {

struct IconLook {
  std::string picture;  // "RUNNING24" and so on
  std::string tip;
};

IconLook ConnectableLook(bool connectable);
// The program's build date and time in `locale`'s short date format (four-digit year) and time
// format; texts that do not read as a date or time are shown as the controller gave them.
IconLook ProgramLook(const TPlcInfoStruct& info, const QLocale& locale = QLocale());
std::string LocaleBuildDate(const std::string& date, const QLocale& locale);
std::string LocaleBuildTime(const std::string& time, const QLocale& locale);
IconLook RunStateLook(bool running);
IconLook MemoryCardLook(const TPlcInfoStruct& info);
IconLook SecurityLook(bool locked);

struct TipParts {
  std::string title;
  std::string text;
  int picture = -1;  // index of the 64-pixel tip picture; -1: none
};
// Splits a three-part tip at its "|" separators.
TipParts SplitTip(const std::string& tip);

}  // namespace corvane
