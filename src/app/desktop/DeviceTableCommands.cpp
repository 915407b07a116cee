// The main window's device table: the plant inventory's controllers and those found, in a table
// beside the tiles (a toggle shows one or the other). A line found by Scan or Search has its tile;
// selecting lines selects their tiles, so every command, and a fleet run over several, goes where
// it goes from the tiles.
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <ctime>

#include "app/desktop/CorvaneForm.h"
#include "app/desktop/DeviceTableModel.h"
#include "app/desktop/DeviceTile.h"
#include "plant/Inventory.h"
#include "plant/PlantError.h"

namespace corvane {
namespace {

constexpr int kTablePage = 1;
constexpr int kTilesWidth = 233;
constexpr int kSizedLines = 100;

}  // namespace

QWidget* TCorvaneForm::BuildDeviceTable() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* filters = new QHBoxLayout;
  tableText_ = new QLineEdit(page);
  tableText_->setObjectName("TableFilter");
  tableText_->setPlaceholderText("Filter");
  tableText_->setClearButtonEnabled(true);
  siteChoice_ = new QComboBox(page);
  siteChoice_->setObjectName("SiteChoice");
  tagChoice_ = new QComboBox(page);
  tagChoice_->setObjectName("TagChoice");
  filters->addWidget(tableText_, 1);
  filters->addWidget(siteChoice_);
  filters->addWidget(tagChoice_);
  layout->addLayout(filters);

  tableModel_ = new DeviceTableModel(page);
  tableFilter_ = new DeviceTableFilter(page);
  tableFilter_->setSourceModel(tableModel_);
  deviceTable_ = new QTableView(page);
  deviceTable_->setObjectName("DeviceTable");
  deviceTable_->setModel(tableFilter_);
  deviceTable_->setSortingEnabled(true);
  deviceTable_->sortByColumn(DeviceTableModel::Name, Qt::AscendingOrder);
  deviceTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  deviceTable_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  deviceTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  deviceTable_->setAlternatingRowColors(true);
  deviceTable_->setWordWrap(false);
  deviceTable_->verticalHeader()->hide();
  deviceTable_->verticalHeader()->setDefaultSectionSize(deviceTable_->fontMetrics().height() + 6);
  deviceTable_->horizontalHeader()->setStretchLastSection(true);
  // Columns sized to the first lines: sizing them to a thousand would cost the table's opening.
  deviceTable_->horizontalHeader()->setResizeContentsPrecision(kSizedLines);
  deviceTable_->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(deviceTable_, 1);

  connect(tableText_, &QLineEdit::textChanged, this,
          [this](const QString& text) { tableFilter_->SetText(text); });
  connect(siteChoice_, &QComboBox::currentIndexChanged, this,
          [this](int index) { tableFilter_->SetSite(index > 0 ? siteChoice_->currentText() : QString()); });
  connect(tagChoice_, &QComboBox::currentIndexChanged, this,
          [this](int index) { tableFilter_->SetTag(index > 0 ? tagChoice_->currentText() : QString()); });
  connect(deviceTable_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { TableSelectionChanged(); });
  connect(deviceTable_, &QTableView::customContextMenuRequested, this,
          [this](const QPoint& at) { ShowTableMenu(at); });
  connect(tableToggle_, &QToolButton::toggled, this, [this](bool table) {
    deviceStack_->setCurrentIndex(table ? kTablePage : 0);
    tableToggle_->setText(table ? "Tiles" : "Table");
    // The table needs the room the project list has; the tiles keep their one column.
    if (table) {
      leftPages_->setMinimumWidth(kTilesWidth);
      leftPages_->setMaximumWidth(QWIDGETSIZE_MAX);
      body_->setStretchFactor(leftPages_, 3);
      RefreshDeviceTable();
    } else {
      leftPages_->setFixedWidth(kTilesWidth);
      body_->setStretchFactor(leftPages_, 0);
    }
  });
  connect(host_, &OperationHost::BusyChanged, this, [this](bool busy) {
    // What an operation found or recorded shows once it ends.
    if (!busy && tableToggle_->isChecked()) RefreshDeviceTable();
  });
  return page;
}

void TCorvaneForm::RefreshDeviceTable() {
  std::vector<plant::ControllerRow> rows;
  try {
    rows = plant::Inventory(startUp_.dataFolder).List();
  } catch (const plant::PlantError& failure) {
    // The found controllers still show; the inventory's trouble is named where the lines would be.
    deviceTable_->setToolTip(QString("The plant inventory cannot be read: ") + failure.what());
  }
  std::vector<FoundController> found;
  for (const auto& entry : devices_) {
    const DeviceModel& model = *entry.model;
    const TPlcInfoStruct info = model.ProgramInfo();
    FoundController controller;
    controller.address = model.AddressText();
    controller.port = entry.port != 0 ? entry.port : fields_.Port();
    controller.cpuType = model.CpuType();
    controller.firmware = model.FirmwareVersion();
    if (info.programValid) controller.program = info.programName;
    controller.running = info.running;
    found.push_back(std::move(controller));
  }
  syncingSelection_ = true;
  tableModel_->SetLines(std::move(rows), std::move(found));
  const auto refill = [](QComboBox* box, const QString& all, const QStringList& choices) {
    const QString chosen = box->currentIndex() > 0 ? box->currentText() : QString();
    box->blockSignals(true);
    box->clear();
    box->addItem(all);
    box->addItems(choices);
    box->setCurrentIndex(std::max(0, box->findText(chosen)));
    box->blockSignals(false);
  };
  refill(siteChoice_, "All sites", tableModel_->Sites());
  refill(tagChoice_, "All tags", tableModel_->Tags());
  tableFilter_->SetSite(siteChoice_->currentIndex() > 0 ? siteChoice_->currentText() : QString());
  tableFilter_->SetTag(tagChoice_->currentIndex() > 0 ? tagChoice_->currentText() : QString());
  deviceTable_->resizeColumnsToContents();
  syncingSelection_ = false;
}

TDevice* TCorvaneForm::TileOfLine(int sourceRow) const {
  const DeviceTableLine& line = tableModel_->Line(sourceRow);
  if (!line.Online()) return nullptr;
  for (const auto& entry : devices_)
    if (entry.model->AddressText() == line.Address() &&
        (entry.port != 0 ? entry.port : fields_.Port()) == line.Port())
      return entry.tile;
  return nullptr;
}

void TCorvaneForm::TableSelectionChanged() {
  // The tiles follow the lines even while the line selected first is being connected, so that a
  // Ctrl click soon after still selects two.
  if (syncingSelection_) return;
  std::vector<TDevice*> chosen;
  for (const QModelIndex& index : deviceTable_->selectionModel()->selectedRows())
    if (TDevice* tile = TileOfLine(tableFilter_->mapToSource(index).row())) chosen.push_back(tile);
  for (const auto& entry : devices_)
    entry.tile->SetSelected(std::find(chosen.begin(), chosen.end(), entry.tile) != chosen.end());
  // One line is the one controller the toolbar's commands go to, as a click on its tile makes it.
  if (chosen.size() == 1 && !host_->Busy()) {
    SelectOnly(chosen.front());
    ReconnectDevice(chosen.front());
  }
}

void TCorvaneForm::ShowTableMenu(const QPoint& at) {
  const QModelIndex index = deviceTable_->indexAt(at);
  if (!index.isValid()) return;
  TDevice* tile = TileOfLine(tableFilter_->mapToSource(index).row());
  if (tile) return ShowTileMenu(tile, deviceTable_->viewport()->mapToGlobal(at));
  QMenu menu(this);
  menu.addAction("Not found by the last scan or search: scan or search its address first")->setEnabled(false);
  menu.exec(deviceTable_->viewport()->mapToGlobal(at));
}

void TCorvaneForm::AddTileToPlant(TDevice* tile) {
  FoundController found;
  found.address = tile->Model().AddressText();
  found.port = fields_.Port();
  for (const auto& entry : devices_)
    if (entry.tile == tile && entry.port != 0) found.port = entry.port;
  const TPlcInfoStruct info = tile->Model().ProgramInfo();
  bool given = false;
  const QString name = QInputDialog::getText(
      this, "Add to plant",
      QString("The name the plant gives the controller at %1:%2:")
          .arg(QString::fromStdString(found.address))
          .arg(found.port),
      QLineEdit::Normal, info.programValid ? QString::fromStdString(info.programName) : QString(), &given);
  if (!given || name.trimmed().isEmpty()) return;
  const QString site = QInputDialog::getText(this, "Add to plant",
                                             "Its site (empty: none):", QLineEdit::Normal, QString(), &given);
  if (!given) return;
  try {
    AddFoundToPlant(startUp_.dataFolder, found, name.trimmed().toStdString(), site.trimmed().toStdString(),
                    static_cast<std::int64_t>(std::time(nullptr)));
  } catch (const plant::PlantError& failure) {
    prompts_.ShowMessage(std::string("Not added to the plant: ") + failure.what(), "Add to plant",
                         PromptIcon::Error);
    return;
  }
  RefreshDeviceTable();
}

}  // namespace corvane
