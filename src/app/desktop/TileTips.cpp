/*
 * Produces each tile icon's picture name and a tip string of the form title|text|picture index,
 * and splits such strings back into their parts. The program tip rewrites the controller's build
 * date and time into the locale's short formats. When either cannot be parsed, the raw text is
 * shown instead.
 */
#include "app/desktop/TileTips.h"

#include <QDate>
#include <QTime>
#include <cstdlib>

namespace corvane {

IconLook ConnectableLook(bool connectable) {
  return connectable ? IconLook{"CONNECTABLE24", "Connectability:|PLC is connectable\n|0"}
                     : IconLook{"NOTCONNECTABLE24", "Connectability:|PLC is not connectable\n|1"};
}

std::string LocaleBuildDate(const std::string& date, const QLocale& locale) {
  const QString text = QString::fromStdString(date).trimmed();
  // The compiler writes "yy-mm-dd"; the others are what a build date may look like elsewhere.
  for (const char* format : {"yy-MM-dd", "yyyy-MM-dd", "dd.MM.yyyy", "dd.MM.yy"}) {
    QDate parsed = QDate::fromString(text, format);
    if (!parsed.isValid()) continue;
    // Two-digit years are this century's.
    if (QString(format).startsWith("yy-") || QString(format).endsWith(".yy")) {
      if (parsed.year() < 2000) parsed = parsed.addYears(100);
    }
    QString shown = locale.dateFormat(QLocale::ShortFormat);
    // A year of two digits could be read as a day or month.
    if (!shown.contains("yyyy")) shown.replace("yy", "yyyy");
    return locale.toString(parsed, shown).toStdString();
  }
  // When no format matches, the input is returned unchanged, without trimming.
  return date;
}

std::string LocaleBuildTime(const std::string& time, const QLocale& locale) {
  // Only the exact form HH:mm:ss is read. If the locale's short format lacks seconds, "mm" is
  // widened, so "h:mm AP" becomes "h:mm:ss AP".
  const QTime parsed = QTime::fromString(QString::fromStdString(time).trimmed(), "HH:mm:ss");
  if (!parsed.isValid()) return time;
  QString shown = locale.timeFormat(QLocale::ShortFormat);
  if (!shown.contains("ss")) shown.replace("mm", "mm:ss");
  return locale.toString(parsed, shown).toStdString();
}

IconLook ProgramLook(const TPlcInfoStruct& info, const QLocale& locale) {
  if (!info.programValid) return {"INFO24", "Loaded program information:|No program loaded\n|2"};
  return {"INFO24", "Loaded program information:|" + info.programName + "   v" + info.programVersion +
                        "\nCompiled with " + info.compilerVersion + "\n" +
                        LocaleBuildDate(info.compileDate, locale) + ", " +
                        LocaleBuildTime(info.compileTime, locale) + "\n|2"};
}

IconLook RunStateLook(bool running) {
  return running ? IconLook{"RUNNING24", "PLC status:|PLC is running\n|3"}
                 : IconLook{"HALTED24", "PLC status:|PLC is halted\n|4"};
}

IconLook MemoryCardLook(const TPlcInfoStruct& info) {
  if (!info.cardPresent) return {"NOMEMCARD24", "Memory card:|No memory card available|8"};
  // The free and total sizes are shown in kB as the controller reported them, with no locale
  // formatting.
  return {"MEMCARD24", "Memory card:|" + std::to_string(info.cardFreeKB) + " / " +
                           std::to_string(info.cardSizeKB) + " kB free|7"};
}

IconLook SecurityLook(bool locked) {
  return locked ? IconLook{"LOCKED24", "Security:|Password protected access\n|5"}
                : IconLook{"UNLOCKED24", "Security:|Open access\n|6"};
}

// A tip with no "|" is all text, with no title and picture -1. "Security:|Open access\n|6" gives
// the title "Security:", the text "Open access" and picture 6.
TipParts SplitTip(const std::string& tip) {
  TipParts parts;
  const auto first = tip.find('|');
  if (first == std::string::npos) {
    parts.text = tip;
    return parts;
  }
  parts.title = tip.substr(0, first);
  const auto second = tip.find('|', first + 1);
  parts.text = tip.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  if (second != std::string::npos) {
    const std::string index = tip.substr(second + 1);
    char* end = nullptr;
    const long value = std::strtol(index.c_str(), &end, 10);
    // The picture is set only when the whole part after the second "|" is a decimal number. An
    // empty part, or one like "7x", leaves -1.
    if (!index.empty() && end && *end == '\0') parts.picture = static_cast<int>(value);
  }
  // The tips end their text with a line break that only spaces the window; it shows nothing.
  while (!parts.text.empty() && parts.text.back() == '\n') parts.text.pop_back();
  return parts;
}

}  // namespace corvane
