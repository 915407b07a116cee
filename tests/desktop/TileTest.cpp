// The device tile: its tips and icons for the states a controller can be in, the UNKNOWN picture,
// and the grey rendering of a tile that is not selected.
#include <gtest/gtest.h>

#include <QImage>

#include "GuiTestSupport.h"
#include "app/desktop/DeviceTile.h"
#include "app/desktop/GreyImage.h"
#include "app/desktop/Pictures.h"
#include "app/desktop/TileTips.h"

namespace corvane::test {
namespace {

// Each case checks GreyValue alone and then Greyed on a two-pixel image. Expected greys are
// truncated, not rounded: 164.7 becomes 164 and 21.6 becomes 21.
TEST(GreyRendering, EachChannelBecomesTheTruncatedRootOfTheMeanSquare) {
  const struct {
    int r, g, b, grey;
  } cases[] = {
      {0, 0, 0, 0},         {255, 255, 255, 255}, {255, 0, 0, 147},  // sqrt(21675) = 147.2
      {10, 20, 30, 21},     {0, 128, 255, 164},  // sqrt(466.7) = 21.6; sqrt(27136.3) = 164.7
      {100, 100, 100, 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GreyValue(c.r, c.g, c.b), c.grey) << c.r << "," << c.g << "," << c.b;
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(c.r, c.g, c.b, 255));
    // The second pixel has the same colour with alpha 0, so the test sees Greyed carry each
    // pixel's alpha through unchanged.
    image.setPixel(1, 0, qRgba(c.r, c.g, c.b, 0));
    const QImage grey = Greyed(image);
    EXPECT_EQ(grey.pixel(0, 0), qRgba(c.grey, c.grey, c.grey, 255));
    EXPECT_EQ(qAlpha(grey.pixel(1, 0)), 0) << "transparency is kept";
  }
}

// A fully filled program record. The expected tips below come from these fields: the date
// "24-03-14" shows as "14.03.2024", and the card's 512 of 1024 kB shows as "512 / 1024 kB free".
TPlcInfoStruct RunningProgram() {
  TPlcInfoStruct info;
  info.programName = "PUMPSTATION";
  info.programVersion = "2.1";
  info.compilerVersion = "3.2";
  info.compileDate = "24-03-14";
  info.compileTime = "09:05:00";
  info.running = true;
  info.programValid = true;
  info.cardPresent = true;
  info.cardSizeKB = 1024;
  info.cardFreeKB = 512;
  return info;
}

// The tests below expect this record to give the "No program loaded" tip, the NOPROG caption and
// the NOMEMCARD24 icon.
TPlcInfoStruct NoProgram() {
  TPlcInfoStruct info;
  info.programName = kNoProgramName;
  info.programVersion = info.compilerVersion = info.compileDate = info.compileTime = kUnknownProgramText;
  return info;
}

TEST(TileTips, TheBuildDateShowsInTheLocalesFormatWithTheWholeYear) {
  const struct {
    QLocale locale;
    const char* date;
    const char* time;
    const char* shownDate;
    const char* shownTime;
  } cases[] = {
      {QLocale(QLocale::German, QLocale::Germany), "24-03-14", "09:05:00", "14.03.2024", "09:05:00"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "24-03-14", "21:05:00", "3/14/2024", "9:05:00 PM"},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), "24-03-14", "09:05:00", "14/03/2024", "09:05:00"},
      {QLocale(QLocale::German, QLocale::Germany), "???", "???", "???", "???"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocaleBuildDate(c.date, c.locale), c.shownDate) << c.locale.name().toStdString();
    EXPECT_EQ(LocaleBuildTime(c.time, c.locale), c.shownTime) << c.locale.name().toStdString();
  }
}

// Each tip holds three '|'-separated parts: a title, the text, and the number of the tip's
// picture. The loop checks that the title is not empty and that the number gives a picture
// TipPicture can load.
TEST(TileTips, TipsAndPicturesFollowTheProgramInformation) {
  const struct {
    const char* what;
    // A plain function pointer is used so that the capture-free lambdas below convert to it. Each
    // case's look is then built only when the loop calls it.
    IconLook (*look)();
    const char* picture;
    const char* tip;
  } cases[] = {
      {"program", [] { return ProgramLook(RunningProgram(), QLocale(QLocale::German, QLocale::Germany)); },
       "INFO24",
       "Loaded program information:|PUMPSTATION   v2.1\nCompiled with 3.2\n14.03.2024, 09:05:00\n|2"},
      {"no program", [] { return ProgramLook(NoProgram()); }, "INFO24",
       "Loaded program information:|No program loaded\n|2"},
      {"running", [] { return RunStateLook(true); }, "RUNNING24", "PLC status:|PLC is running\n|3"},
      {"halted", [] { return RunStateLook(false); }, "HALTED24", "PLC status:|PLC is halted\n|4"},
      {"card", [] { return MemoryCardLook(RunningProgram()); }, "MEMCARD24",
       "Memory card:|512 / 1024 kB free|7"},
      {"no card", [] { return MemoryCardLook(NoProgram()); }, "NOMEMCARD24",
       "Memory card:|No memory card available|8"},
      {"locked", [] { return SecurityLook(true); }, "LOCKED24", "Security:|Password protected access\n|5"},
      {"open", [] { return SecurityLook(false); }, "UNLOCKED24", "Security:|Open access\n|6"},
      {"connectable", [] { return ConnectableLook(true); }, "CONNECTABLE24",
       "Connectability:|PLC is connectable\n|0"},
      {"not connectable", [] { return ConnectableLook(false); }, "NOTCONNECTABLE24",
       "Connectability:|PLC is not connectable\n|1"},
  };
  for (const auto& c : cases) {
    const IconLook look = c.look();
    EXPECT_EQ(look.picture, c.picture) << c.what;
    EXPECT_EQ(look.tip, c.tip) << c.what;
    const TipParts parts = SplitTip(look.tip);
    EXPECT_FALSE(parts.title.empty()) << c.what;
    EXPECT_FALSE(TipPicture(parts.picture).isNull()) << c.what << ": the tip shows its 64-pixel picture";
  }
  const TipParts card = SplitTip("Memory card:|512 / 1024 kB free|7");
  EXPECT_EQ(card.title, "Memory card:");
  EXPECT_EQ(card.text, "512 / 1024 kB free");
  EXPECT_EQ(card.picture, 7);
}

// The test waits with ProcessUntil until the program caption shows NOPROG before it reads anything
// else. CPU-XYZ is not one of the types that have their own picture, so the tile falls back to
// UNKNOWN.
TEST(DeviceTile, ShowsTheModelAndGreysItUnlessSelected) {
  DeviceModel model;
  TDevice tile(model);
  EXPECT_FALSE(tile.IconShown(IconSlot::Program)) << "hidden until the program was read";
  model.SetCpuType("CPU-XYZ");
  model.SetIpAddress("127.0.0.1");
  model.SetConnectable(true);
  model.SetProgramInfo(NoProgram());
  ASSERT_TRUE(ProcessUntil([&] { return tile.ProgramCaption() == "NOPROG"; }));
  EXPECT_EQ(tile.CpuCaption(), "CPU-XYZ");
  EXPECT_EQ(tile.CpuPictureName(), "UNKNOWN");
  EXPECT_EQ(SplitTip(tile.IconTip(IconSlot::Program)).text, "No program loaded");
  EXPECT_EQ(tile.IconPictureName(IconSlot::RunState), "HALTED24");
  EXPECT_EQ(tile.IconPictureName(IconSlot::MemoryCard), "NOMEMCARD24");
  EXPECT_TRUE(tile.IconShown(IconSlot::RunState));

  // Not selected: every picture is the grey form of the colour picture, pixel by pixel.
  const QImage shownGrey =
      tile.IconPicture(IconSlot::Connectable).toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage colour = TileIcon("CONNECTABLE24").toImage().convertToFormat(QImage::Format_ARGB32);
  // Only a few sample points are compared. Each expected pixel is worked out from the colour
  // picture with GreyValue and keeps that pixel's alpha.
  for (const QPoint at : {QPoint(12, 12), QPoint(5, 12), QPoint(12, 3)}) {
    const QRgb c = colour.pixel(at);
    const int grey = GreyValue(qRed(c), qGreen(c), qBlue(c));
    EXPECT_EQ(shownGrey.pixel(at), qRgba(grey, grey, grey, qAlpha(c))) << at.x() << "," << at.y();
  }
  // Once selected, the whole ARGB32 picture must match the colour picture again.
  model.SetHighlighted(true);
  ASSERT_TRUE(ProcessUntil([&] {
    return tile.IconPicture(IconSlot::Connectable).toImage().convertToFormat(QImage::Format_ARGB32) == colour;
  }));
  EXPECT_TRUE(tile.AddressField()->isEnabled()) << "connectable and selected";
}

// A fresh model and tile for each type keep one type's picture from carrying over to the next. The
// picture name must equal the type string.
TEST(DeviceTile, KnownCpuTypesHaveTheirOwnPicture) {
  for (const char* type : {"CPU-A16", "CPU-G32", "CPU-K64", "CPU-L128"}) {
    DeviceModel model;
    TDevice tile(model);
    model.SetCpuType(type);
    ASSERT_TRUE(ProcessUntil([&] { return tile.CpuCaption() == type; }));
    EXPECT_EQ(tile.CpuPictureName(), type);
  }
}

}  // namespace
}  // namespace corvane::test
