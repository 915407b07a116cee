/*
 * Draws the desktop's pictures with QPainter into transparent pixmaps. Most are Badge discs:
 * static lookup tables map state keys, tile icon states and toolbar indexes to a glyph and a
 * colour. CPU types map to an accent and a series caption for DrawModule. Project indexes are
 * split into a kind and a folder mark for DrawDocument. The tables are function-local statics
 * built on first use. An unknown key gives a null pixmap, a transparent blank or a fallback
 * drawing, depending on the function.
 */
#include "app/desktop/Pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/desktop/Glyphs.h"

namespace corvane {
namespace {

const QColor kBlue(0x1E, 0x6F, 0xD9);
const QColor kGreen(0x2E, 0x9E, 0x4F);
const QColor kRed(0xD6, 0x3A, 0x2F);
const QColor kOrange(0xE8, 0x8A, 0x17);
const QColor kTeal(0x13, 0x8D, 0x90);
const QColor kPurple(0x7B, 0x4F, 0xC4);
const QColor kSlate(0x5A, 0x6B, 0x7D);

// A new QPixmap holds undefined pixels, so every picture starts from a transparent fill.
QPixmap Blank(int width, int height) {
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A filled disc with a white symbol: the common form of state pictures and icons.
QPixmap Badge(Glyph glyph, const QColor& colour, int size) {
  QPixmap pixmap = Blank(size, size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The vertical gradient runs from 118% lighter at the top to 112% darker at the bottom of the
  // given colour.
  QLinearGradient shade(0, 0, 0, size);
  shade.setColorAt(0, colour.lighter(118));
  shade.setColorAt(1, colour.darker(112));
  p.setPen(Qt::NoPen);
  p.setBrush(shade);
  // For size 128 the margin is 5.12, so the disc is 117.76 across.
  const qreal margin = size * 0.04;
  p.drawEllipse(QRectF(margin, margin, size - 2 * margin, size - 2 * margin));
  // The glyph gets the middle 52% square: for size 64 its rectangle starts at 15.36 and is 33.28
  // wide.
  const qreal inner = size * 0.24;
  DrawGlyph(p, glyph, QRectF(inner, inner, size - 2 * inner, size - 2 * inner), Qt::white);
  return pixmap;
}

// Pairs a glyph with its disc colour; the state, icon and toolbar tables all use it.
struct BadgeSpec {
  Glyph glyph;
  QColor colour;
};

// Keys match exactly and case-sensitively; kDoneControllerHaltedPicture reuses the check glyph on
// the orange disc.
const QMap<QString, BadgeSpec>& StateTable() {
  static const QMap<QString, BadgeSpec> table{
      {"BACKUP", {Glyph::ArrowDown, kBlue}},      {"EXTRACTING", {Glyph::OpenBox, kTeal}},
      {"ARCHIVING", {Glyph::Box, kTeal}},         {"DONE", {Glyph::Check, kGreen}},
      {"CANCELING", {Glyph::Hourglass, kOrange}}, {"CANCELED", {Glyph::Stop, kOrange}},
      {"FAILED", {Glyph::Cross, kRed}},           {"LISTING", {Glyph::List, kTeal}},
      {"LOADING", {Glyph::ArrowUp, kBlue}},       {"HALTING", {Glyph::Pause, kOrange}},
      {"FLASHING", {Glyph::Bolt, kPurple}},       {"COLDRESTARTING", {Glyph::Snow, kBlue}},
      {"HOTRESTARTING", {Glyph::Flame, kRed}},    {"RUNRESTARTING", {Glyph::Play, kGreen}},
      {"RTCSETTING", {Glyph::Clock, kPurple}},    {kDoneControllerHaltedPicture, {Glyph::Check, kOrange}},
  };
  return table;
}

// Keys carry no size suffix; TileIcon strips the suffix before the lookup.
const QMap<QString, BadgeSpec>& IconTable() {
  static const QMap<QString, BadgeSpec> table{
      {"CONNECTABLE", {Glyph::Plug, kGreen}},  {"NOTCONNECTABLE", {Glyph::Unplug, kRed}},
      {"INFO", {Glyph::Info, kBlue}},          {"RUNNING", {Glyph::Play, kGreen}},
      {"HALTED", {Glyph::Pause, kOrange}},     {"LOCKED", {Glyph::LockClosed, kRed}},
      {"UNLOCKED", {Glyph::LockOpen, kGreen}}, {"MEMCARD", {Glyph::Card, kTeal}},
      {"NOMEMCARD", {Glyph::Card, kSlate}},
  };
  return table;
}

// Accent colour and caption of each CPU type with its own picture.
struct CpuLook {
  QColor accent;
  const char* series;
};

// Looked up by the exact CPU type string; the series caption is the text drawn on the front plate.
const QMap<QString, CpuLook>& CpuTable() {
  static const QMap<QString, CpuLook> table{
      {"CPU-A16", {kTeal, "A16"}},
      {"CPU-G32", {kPurple, "G32"}},
      {"CPU-K64", {kBlue, "K64"}},
      {"CPU-L128", {kOrange, "L128"}},
  };
  return table;
}

// A controller module seen from the front: housing, terminal rows, status LEDs and the series name.
QPixmap DrawModule(const QColor& accent, const QString& label, int width, int height) {
  QPixmap pixmap = Blank(width, height);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The housing is 76% by 88% of the canvas: at the default 150 x 120 it is 114 x 105.6, placed at
  // (18, 7.2).
  const QRectF body(width * 0.12, height * 0.06, width * 0.76, height * 0.88);
  QLinearGradient housing(body.topLeft(), body.topRight());
  housing.setColorAt(0, QColor(0xE9, 0xEC, 0xEF));
  housing.setColorAt(1, QColor(0xC4, 0xCA, 0xD0));
  p.setPen(QPen(QColor(0x6B, 0x75, 0x80), 1.5));
  p.setBrush(housing);
  p.drawRoundedRect(body, 6, 6);
  // Terminal rows at the top and the bottom.
  const qreal rowHeight = body.height() * 0.12;
  p.setBrush(QColor(0x3C, 0x44, 0x4D));
  p.setPen(Qt::NoPen);
  // One pass for the top row and one for the bottom row, each 4 pixels inside the housing.
  for (const qreal top : {body.top() + 4, body.bottom() - rowHeight - 4}) {
    p.drawRoundedRect(QRectF(body.left() + 6, top, body.width() - 12, rowHeight), 3, 3);
    p.setBrush(QColor(0xA8, 0xB0, 0xB8));
    for (int i = 0; i < 8; ++i) {
      // The step is (body width - 24) / 7.5: for a 114-wide housing the step is 12, so the dots
      // sit 12 to 96 pixels from its left edge.
      const qreal x = body.left() + 12 + i * (body.width() - 24) / 7.5;
      p.drawEllipse(QPointF(x, top + rowHeight / 2), rowHeight * 0.28, rowHeight * 0.28);
    }
    p.setBrush(QColor(0x3C, 0x44, 0x4D));
  }
  // Front plate in the series colour with the series name.
  const QRectF plate(body.left() + 10, body.top() + rowHeight + 12, body.width() - 20, body.height() * 0.42);
  p.setBrush(accent);
  p.drawRoundedRect(plate, 4, 4);
  QFont font("Sans");
  font.setBold(true);
  // Half the plate height: at the default size the plate is 44.35 high, so the caption is 22
  // pixels.
  font.setPixelSize(static_cast<int>(plate.height() * 0.5));
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(plate, Qt::AlignCenter, label);
  // Status LEDs below the plate.
  const qreal ledY = plate.bottom() + body.height() * 0.1;
  const QColor leds[] = {QColor(0x3C, 0xC8, 0x5A), QColor(0xF2, 0xB1, 0x34), QColor(0xE0, 0x4B, 0x3C)};
  for (int i = 0; i < 3; ++i) {
    p.setBrush(leds[i]);
    // The LEDs use fixed pixel offsets, 16 apart starting 8 inside the plate, whatever the picture
    // size.
    p.drawEllipse(QPointF(plate.left() + 8 + i * 16, ledY), 4.5, 4.5);
  }
  return pixmap;
}

// A sheet of paper with a folded corner and a mark: the project-list pictures.
QPixmap DrawDocument(const QColor& colour, const QString& label, int folderMark) {
  // The canvas is always 64 square; the project pictures take no size.
  const int size = 64;
  QPixmap pixmap = Blank(size, size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath sheet;
  // The outline cuts the top right corner from (40,4) to (52,16); the polyline below draws the
  // fold over it.
  sheet.moveTo(12, 4);
  sheet.lineTo(40, 4);
  sheet.lineTo(52, 16);
  sheet.lineTo(52, 60);
  sheet.lineTo(12, 60);
  sheet.closeSubpath();
  p.setPen(QPen(QColor(0x70, 0x78, 0x80), 1.5));
  p.setBrush(Qt::white);
  p.drawPath(sheet);
  p.drawPolyline(QPolygonF({QPointF(40, 4), QPointF(40, 16), QPointF(52, 16)}));
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  // The label band starts at x 6, so it overhangs the sheet's left edge at x 12.
  p.drawRoundedRect(QRectF(6, 28, 40, 18), 3, 3);
  QFont font("Sans");
  font.setBold(true);
  font.setPixelSize(12);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(6, 28, 40, 18), Qt::AlignCenter, label);
  if (folderMark != 0) {
    // The folder the file lies in: a small badge at the lower right.
    const QPixmap badge =
        Badge(folderMark == 4 ? Glyph::ArrowDown : Glyph::ArrowUp, folderMark == 4 ? kSlate : kGreen, 26);
    p.drawPixmap(38, 38, badge);
  }
  return pixmap;
}

}  // namespace

bool HasStatePicture(const QString& key) {
  return StateTable().contains(key);
}

QPixmap StatePicture(const QString& key, int size) {
  const auto found = StateTable().find(key);
  // An unknown key returns a null pixmap, not a blank one.
  if (found == StateTable().end()) return {};
  return Badge(found->glyph, found->colour, size);
}

QPixmap TileIcon(const QString& name) {
  // Only a "64" ending gives 64; "RUNNING24" and every other ending give 24.
  const int size = name.endsWith("64") ? 64 : 24;
  // The last two characters are dropped whatever they are: "RUNNING24" looks up "RUNNING". An
  // unknown state gives a transparent blank of that size.
  const auto found = IconTable().find(name.left(name.size() - 2));
  if (found == IconTable().end()) return Blank(size, size);
  return Badge(found->glyph, found->colour, size);
}

QPixmap TipPicture(int index) {
  static const char* const names[] = {"CONNECTABLE64", "NOTCONNECTABLE64", "INFO64",
                                      "RUNNING64",     "HALTED64",         "LOCKED64",
                                      "UNLOCKED64",    "MEMCARD64",        "NOMEMCARD64"};
  // An index outside 0 to 8 returns a null pixmap.
  if (index < 0 || index >= 9) return {};
  return TileIcon(names[index]);
}

bool HasCpuPicture(const QString& cpuType) {
  return CpuTable().contains(cpuType);
}

QPixmap CpuPicture(const QString& cpuType, int width, int height) {
  const auto found = CpuTable().find(cpuType);
  // An unknown type is drawn as a slate module captioned "?".
  if (found == CpuTable().end()) return DrawModule(kSlate, "?", width, height);
  return DrawModule(found->accent, found->series, width, height);
}

QPixmap ToolbarPicture(int index) {
  static const BadgeSpec pictures[] = {
      {Glyph::Search, kBlue},  {Glyph::Broom, kSlate},    {Glyph::Plus, kGreen},    {Glyph::Minus, kRed},
      {Glyph::Swap, kTeal},    {Glyph::ArrowDown, kBlue}, {Glyph::ArrowUp, kGreen}, {Glyph::Bolt, kPurple},
      {Glyph::Snow, kBlue},    {Glyph::Flame, kRed},      {Glyph::Play, kGreen},    {Glyph::Info, kSlate},
      {Glyph::Clock, kPurple}, {Glyph::List, kTeal},
  };
  // The table has 14 entries; an index outside 0 to 13 gives a transparent 64 x 64 blank.
  if (index < 0 || index >= static_cast<int>(std::size(pictures))) return Blank(64, 64);
  return Badge(pictures[index].glyph, pictures[index].colour, 64);
}

QPixmap ProjectPicture(int index) {
  // Bits 0-1 choose the kind and bits 2-3 the folder mark: index 6 gives kind 2 (ZIP) with mark 4.
  const int kind = index & 3;
  const int mark = index & 12;
  switch (kind) {
    case 1:
      return DrawDocument(kBlue, "PRG", mark);
    case 2:
      return DrawDocument(kTeal, "ZIP", mark);
    case 3:
      return DrawDocument(kPurple, "PIZ", mark);
    default:
      return DrawDocument(kSlate, "?", mark);
  }
}

QPixmap BusyFrame(int frame, int size) {
  QPixmap pixmap = Blank(size, size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // A ring of dots; the bright one walks round, the ones behind it fade.
  for (int i = 0; i < kBusyFrameCount; ++i) {
    // Age is how many steps the dot lies behind the lead dot, i == frame. The second modulo keeps
    // it non-negative: frame 0, i 1 gives ((-1) % 12 + 12) % 12 = 11.
    const int age = ((frame - i) % kBusyFrameCount + kBusyFrameCount) % kBusyFrameCount;
    QColor colour = kBlue;
    // Alpha falls by 30 per step, floored at 40: age 0 is 255, age 1 is 225, age 7 is 45, and ages
    // 8 to 11 are 40.
    colour.setAlpha(std::max(40, 255 - age * 30));
    p.setBrush(colour);
    // Dot 0 sits at the top (-pi/2); rising i runs clockwise on screen, because y grows downward.
    const double angle = 2 * M_PI * i / kBusyFrameCount - M_PI / 2;
    // At the default size 39 the ring radius is 14.82 and each dot's radius is 2.73.
    const double radius = size * 0.38;
    p.drawEllipse(QPointF(size / 2.0 + radius * std::cos(angle), size / 2.0 + radius * std::sin(angle)),
                  size * 0.07, size * 0.07);
  }
  return pixmap;
}

QPixmap LoginPicture(int size) {
  return Badge(Glyph::LockClosed, kBlue, size);
}

QPixmap RefreshPicture(int size) {
  return Badge(Glyph::Restart, kGreen, size);
}

QIcon ApplicationIcon() {
  QIcon icon;
  // Six sizes are added so the platform can pick the nearest one for each use.
  for (const int size : {16, 32, 48, 64, 128, 256}) icon.addPixmap(Badge(Glyph::ArrowUp, kBlue, size));
  return icon;
}

}  // namespace corvane
