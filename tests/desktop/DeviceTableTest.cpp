// The device table: its model over the plant inventory and what was found (lines, greying,
// filters, sorting), the search field's address:port, and the table in the window against the
// simulator, where Clear drops what was found and keeps the inventory.
#include <QApplication>
#include <QBrush>
#include <QPalette>
#include <QTest>

#include "SimSupport.h"
#include "WindowFixture.h"
#include "app/desktop/DeviceTableModel.h"
#include "discovery/QueryAddress.h"
#include "plant/Inventory.h"
#include "plant/PlantError.h"

namespace corvane::test {
namespace {

// Builds an inventory row that is always named, with a fixed CPU type and firmware, so a
// "CPU-L128" or "V2.10" cell can only have come from the row. lastBackup also fills
// lastProgramChange. A set time makes lastResult "succeeded"; nullopt leaves it empty.
plant::ControllerRow Row(const std::string& name, const std::string& address, int port,
                         const std::string& site, std::vector<std::string> tags,
                         std::optional<std::int64_t> lastBackup) {
  plant::ControllerRow row;
  row.name = name;
  row.named = true;
  row.site = site;
  row.tags = std::move(tags);
  row.reach.address = address;
  row.reach.port = port;
  row.fingerprint.cpuType = "CPU-L128";
  row.fingerprint.firmware = "V2.10";
  row.lastBackup = lastBackup;
  row.lastProgramChange = lastBackup;
  row.lastResult = lastBackup ? "succeeded" : "";
  return row;
}

// Reads the display text of one column for every row, in the order the given model exposes them.
// Passing the filter instead of the source model therefore shows the effect of the filter and the
// sort.
QStringList Column(const QAbstractItemModel& model, int column) {
  QStringList texts;
  for (int row = 0; row < model.rowCount(); ++row) texts << model.index(row, column).data().toString();
  return texts;
}

TEST(DeviceTable, InventoryLinesShowOfflineGreyedWithTheirLastKnownData) {
  DeviceTableModel model;
  // The press answers at the first row's address and port but with another CPU than that row
  // records. The stranger answers at an address that no row has.
  FoundController press{"10.0.0.1", 40001, "CPU-K64", "V3.01", "PRESSLINE", true};
  FoundController stranger{"10.0.0.9", 61682, "CPU-A16", "V1.00", "", false};
  // Three rows and two found controllers give four lines, 3 + 1 = 4. The press joins its row by
  // address and port, and only the stranger adds a line of its own.
  model.SetLines({Row("Press", "10.0.0.1", 40001, "North", {"line1"}, 1'800'000'000),
                  Row("Pump", "10.0.0.2", 61682, "North", {}, std::nullopt),
                  Row("Oven", "10.0.0.3", 61682, "South", {"line1"}, 1'700'000'000)},
                 {press, stranger});
  ASSERT_EQ(model.rowCount(), 4);
  // Inventory rows keep their order and come first. The line that matches no row is named "(not in
  // plant)" and comes after them.
  EXPECT_EQ(Column(model, DeviceTableModel::Name), QStringList({"Press", "Pump", "Oven", "(not in plant)"}));
  EXPECT_EQ(Column(model, DeviceTableModel::Reach),
            QStringList({"10.0.0.1:40001", "10.0.0.2:61682", "10.0.0.3:61682", "10.0.0.9:61682"}));
  EXPECT_EQ(Column(model, DeviceTableModel::Cpu), QStringList({"CPU-K64", "CPU-L128", "CPU-L128", "CPU-A16"}))
      << "what answers now, else what the row last recorded";
  // The press, found with true as its last field, reads RUN. The stranger, found with false, reads
  // STOP. Rows that nothing answered for read "offline".
  EXPECT_EQ(Column(model, DeviceTableModel::RunState), QStringList({"RUN", "offline", "offline", "STOP"}));
  // Pump was built with no last backup, so its cell says "never" rather than staying empty.
  EXPECT_EQ(Column(model, DeviceTableModel::LastBackup)[1], "never");
  EXPECT_TRUE(Column(model, DeviceTableModel::ChangedSince)[0].startsWith("program "));
  // The grey is the palette's disabled text colour. A line's Name cell must carry exactly this
  // foreground when the model's own Online() is false, and must not carry it when Online() is
  // true.
  const QColor grey = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
  for (int row = 0; row < model.rowCount(); ++row) {
    const QVariant brush = model.index(row, DeviceTableModel::Name).data(Qt::ForegroundRole);
    EXPECT_EQ(brush.isValid() && brush.value<QBrush>().color() == grey, !model.Line(row).Online()) << row;
  }
  // Sites and Tags list each value once, in order: North is on two rows and line1 on two rows, yet
  // each appears once. Pump's empty tag list adds nothing.
  EXPECT_EQ(model.Sites(), QStringList({"North", "South"}));
  EXPECT_EQ(model.Tags(), QStringList({"line1"}));

  // The filter is a proxy over the same model. Each case sets text, site and tag, so no case
  // inherits the settings of the case before it.
  DeviceTableFilter filter;
  filter.setSourceModel(&model);
  // Text matches without regard to case: "PUMP" finds Pump and "cpu-a16" finds the stranger's CPU.
  // Site and tag narrow together, so North plus line1 leaves only Press. "offline" matches the run
  // state, and with South that leaves Oven alone.
  const struct {
    QString text, site, tag;
    QStringList reaches;
  } kCases[] = {
      {"", "", "", {"10.0.0.1:40001", "10.0.0.2:61682", "10.0.0.3:61682", "10.0.0.9:61682"}},
      {"PUMP", "", "", {"10.0.0.2:61682"}},
      {"cpu-a16", "", "", {"10.0.0.9:61682"}},
      {"", "North", "", {"10.0.0.1:40001", "10.0.0.2:61682"}},
      {"", "", "line1", {"10.0.0.1:40001", "10.0.0.3:61682"}},
      {"", "North", "line1", {"10.0.0.1:40001"}},
      {"offline", "South", "", {"10.0.0.3:61682"}},
  };
  for (const auto& one : kCases) {
    SCOPED_TRACE((one.text + "/" + one.site + "/" + one.tag).toStdString());
    filter.SetText(one.text);
    filter.SetSite(one.site);
    filter.SetTag(one.tag);
    EXPECT_EQ(Column(filter, DeviceTableModel::Reach), one.reaches);
  }
  // All three filter fields are emptied so that the sort checks below see all four lines.
  filter.SetText({});
  filter.SetSite({});
  filter.SetTag({});
  // Times sort as times, never first; texts without regard to letter case.
  filter.sort(DeviceTableModel::LastBackup, Qt::AscendingOrder);
  EXPECT_EQ(Column(filter, DeviceTableModel::Name).mid(2), QStringList({"Oven", "Press"}));
  // Descending by name gives Pump, Press, Oven, then "(not in plant)", because '(' sorts below
  // every letter.
  filter.sort(DeviceTableModel::Name, Qt::DescendingOrder);
  EXPECT_EQ(Column(filter, DeviceTableModel::Name), QStringList({"Pump", "Press", "Oven", "(not in plant)"}));
}

// ParseSearchTarget returns whether the text is valid and fills an address and an optional port.
// The port is compared only for valid cases, because an invalid text promises nothing about it.
TEST(DeviceTable, TheSearchFieldTakesAnAddressWithOrWithoutAPort) {
  const struct {
    const char* text;
    bool valid;
    std::optional<uint16_t> port;
  } kCases[] = {
      {"127.0.0.1", true, std::nullopt},
      {"127.0.0.1:40001", true, 40001},
      {"10.0.0.5:1", true, 1},
      {"10.0.0.5:65535", true, 65535},
      {"10.0.0.5:0", false, {}},
      {"10.0.0.5:65536", false, {}},
      {"10.0.0.5:", false, {}},
      {"10.0.0.5:+80", false, {}},
      {"10.0.0.5:80:81", false, {}},
      {"127.1:80", false, {}},
      {":80", false, {}},
  };
  for (const auto& one : kCases) {
    // The address and port start fresh in each case, so a value left over from an earlier case
    // cannot pass as this case's result.
    std::uint32_t address = 0;
    std::optional<uint16_t> port;
    EXPECT_EQ(ParseSearchTarget(one.text, address, port), one.valid) << one.text;
    if (one.valid) EXPECT_EQ(port, one.port) << one.text;
  }
}

TEST(DeviceTable, AddToPlantNamesTheRowOfItsAddressOrAddsOne) {
  ScratchFolder folder("corvane-table");
  const std::string data = folder.Path();
  plant::Inventory(data).ResolveByReach(plant::ControllerReach{"10.0.0.1", 40001, "", ""}, 1'700'000'000);
  const FoundController met{"10.0.0.1", 40001, "CPU-K64", "V3.01", "", true};
  const FoundController fresh{"10.0.0.2", 61682, "CPU-K64", "V3.01", "", true};
  EXPECT_EQ(AddFoundToPlant(data, met, "Press", "", 1'700'000'100).name, "Press");
  // No row exists at the fresh controller's address, so a row is added with the given site. One
  // named row plus one added row makes the two rows counted next.
  const plant::ControllerRow added = AddFoundToPlant(data, fresh, "Pump", "North", 1'700'000'100);
  EXPECT_EQ(added.site, "North");
  EXPECT_EQ(plant::Inventory(data).List().size(), 2u) << "the row met by address took the name";
  // Adding the same controller again under another name must throw a PlantError whose message
  // names the row's present name. Reaching ADD_FAILURE would mean the rename went through.
  try {
    AddFoundToPlant(data, met, "Other", "", 1'700'000'200);
    ADD_FAILURE() << "a named row was renamed";
  } catch (const plant::PlantError& failure) {
    EXPECT_NE(std::string(failure.what()).find("in the plant already as Press"), std::string::npos);
  }
}

using DeviceTableWindow = WindowFixture;

TEST_F(DeviceTableWindow, AFoundControllerJoinsItsRowAndClearKeepsTheInventory) {
  auto sim = StartExampleSimulator("series-k.json");
  ASSERT_TRUE(sim);
  const uint16_t port = sim->Port(0);
  {
    plant::Inventory inventory(state.dataFolder);
    plant::NewController pump;
    pump.name = "Pump station";
    pump.site = "North";
    pump.reach = {"127.0.0.1", port, "", ""};
    inventory.Add(pump, 1'700'000'000);
    plant::NewController oven = pump;
    oven.name = "Oven";
    oven.reach.address = "127.0.0.2";
    inventory.Add(oven, 1'700'000'000);
  }
  Open();
  // The port field says another port: the search asks the one typed after the address.
  window->PortEdit()->setText("61682");
  window->SearchEdit()->setText(QString("127.0.0.1:%1").arg(port));
  // Checking that Search is enabled first makes a failure show here rather than as a missing tile
  // later.
  ASSERT_TRUE(window->SearchButton()->isEnabled());
  window->SearchButton()->click();
  // The host is waited on before the tiles are counted. Exactly one tile shows that only the port
  // typed after the address was asked.
  window->Host().WaitIdle();
  ASSERT_EQ(window->Tiles().size(), 1u);
  // The tile may be shown only after more events are handled, so the test waits for it to become
  // visible.
  ASSERT_TRUE(ProcessUntil([&] { return window->Tiles().front()->isVisible(); }));

  window->TableToggle()->click();
  QApplication::processEvents();
  ASSERT_TRUE(window->DeviceTable()->isVisible());
  const QAbstractItemModel& table = *window->DeviceTable()->model();
  // Only two rows, because the one found controller joined Pump station's row instead of adding a
  // line.
  ASSERT_EQ(table.rowCount(), 2);
  EXPECT_EQ(Column(table, DeviceTableModel::Name), QStringList({"Oven", "Pump station"}));
  // Pump station takes CPU-K64 and program PUMPSTATION from the simulator that answered. Oven was
  // never reached and stays offline.
  EXPECT_EQ(Column(table, DeviceTableModel::Cpu)[1], "CPU-K64");
  EXPECT_EQ(Column(table, DeviceTableModel::Program)[1], "PUMPSTATION");
  EXPECT_EQ(Column(table, DeviceTableModel::RunState)[0], "offline");

  // Selecting the line selects its tile, which the toolbar's commands then go to.
  window->DeviceTable()->selectRow(1);
  // Selecting the row connects its tile, so the host and the event queue are drained before the
  // selection and Backup's state are checked.
  window->Host().WaitIdle();
  QApplication::processEvents();
  EXPECT_EQ(window->SelectedTiles().size(), 1u);
  EXPECT_TRUE(window->Button(Command::Backup)->isEnabled());

  // Clear empties the tiles, but the table keeps both inventory rows. Both now read offline, since
  // nothing found remains.
  window->Button(Command::Clear)->click();
  QApplication::processEvents();
  EXPECT_TRUE(window->Tiles().empty());
  EXPECT_EQ(table.rowCount(), 2) << "Clear never clears the inventory";
  EXPECT_EQ(Column(table, DeviceTableModel::RunState), QStringList({"offline", "offline"}));

  // North alone keeps both rows, since Oven inherited site North from the copy. The text "oven"
  // then leaves one row.
  window->SiteChoice()->setCurrentText("North");
  window->TableFilterEdit()->setText("oven");
  EXPECT_EQ(table.rowCount(), 1);
  // A second click on the toggle hides the table again.
  window->TableToggle()->click();
  EXPECT_FALSE(window->DeviceTable()->isVisible());
}

}  // namespace
}  // namespace corvane::test
