/*
 * Merges the plant inventory's controller rows with the controllers a scan or search found,
 * producing one table line per controller keyed on address and port, and serves the lines to Qt
 * views. SetLines rebuilds everything inside a model reset and computes every cell's display text
 * and sort value ahead of time, so data() only reads cached vectors. DeviceTableFilter sits on top
 * of the model and sorts by kSortRole. It filters on site, tag and free text through the same
 * roles. AddFoundToPlant writes a found controller into the inventory, either by naming an unnamed
 * row at its reach or by adding a new row.
 */
#include "app/desktop/DeviceTableModel.h"

#include <QApplication>
#include <QBrush>
#include <QDateTime>
#include <QPalette>
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "plant/Inventory.h"
#include "plant/PlantError.h"

namespace corvane {
namespace {

// Joins address and port as "address:port". The same form keys the match in SetLines and is what
// the Reach column shows.
std::string ReachKey(const std::string& address, uint16_t port) {
  return address + ":" + std::to_string(port);
}

// Formats Unix seconds as local time to the minute; a missing time reads "never".
QString Local(const std::optional<std::int64_t>& seconds) {
  if (!seconds) return "never";
  return QDateTime::fromSecsSinceEpoch(*seconds).toString("yyyy-MM-dd HH:mm");
}

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// What changed at the newest change of the row, and since when: "program 2027-01-10 08:00".
QString NewestChangeText(const plant::ControllerRow& row) {
  // The candidates are checked in a fixed order, and the strict > below keeps the first of equal
  // times: with program and data both at 1000, the text says "program".
  const std::pair<const char*, std::optional<std::int64_t>> kinds[] = {
      {"program", row.lastProgramChange}, {"card files", row.lastCardChange}, {"data", row.lastDataChange}};
  const char* newest = nullptr;
  std::int64_t when = 0;
  for (const auto& [kind, time] : kinds)
    if (time && (!newest || *time > when)) {
      newest = kind;
      when = *time;
    }
  // When no change was recorded at all, the cell is empty rather than "never".
  if (!newest) return {};
  return QString("%1 %2").arg(newest, Local(when));
}

// Makes the same pick as NewestChangeText but returns the bare time, so that column can sort
// numerically.
std::optional<std::int64_t> NewestChange(const plant::ControllerRow& row) {
  std::optional<std::int64_t> newest;
  for (const auto& time : {row.lastProgramChange, row.lastCardChange, row.lastDataChange})
    if (time && (!newest || *time > *newest)) newest = time;
  return newest;
}

}  // namespace

// The found address wins over the inventory's. SetLines never builds a line without either a row
// or a found controller, so the fallback always has a row to read.
std::string DeviceTableLine::Address() const {
  return found ? found->address : row->reach.address;
}

uint16_t DeviceTableLine::Port() const {
  return found ? found->port : static_cast<uint16_t>(row->reach.port);
}

DeviceTableModel::DeviceTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// Takes both vectors by value and moves their elements into the lines. The reset tells attached
// views and proxies that every index is stale.
void DeviceTableModel::SetLines(std::vector<plant::ControllerRow> rows, std::vector<FoundController> found) {
  beginResetModel();
  lines_.clear();
  lines_.reserve(rows.size() + found.size());
  // Maps each reach key to the index in lines_ of the inventory row reached there.
  std::map<std::string, std::size_t> byReach;
  for (plant::ControllerRow& row : rows) {
    // A row reached over a line is never found by address: it keys on its channel as well.
    const std::string key = row.reach.channel.empty()
                                ? ReachKey(row.reach.address, static_cast<uint16_t>(row.reach.port))
                                : std::string();
    // emplace keeps the first row of a key, so a second row at the same address and port is never
    // joined to a found controller.
    if (!key.empty()) byReach.emplace(key, lines_.size());
    lines_.push_back({std::move(row), std::nullopt});
  }
  // A found controller whose key matches fills that row's found slot. One matching no row is
  // appended after all the rows as a line without a row.
  for (FoundController& controller : found) {
    const auto match = byReach.find(ReachKey(controller.address, controller.port));
    if (match != byReach.end())
      lines_[match->second].found = std::move(controller);
    else
      lines_.push_back({std::nullopt, std::move(controller)});
  }
  // Cells are stored row-major, Count per line, in the same order data() uses to compute their
  // position.
  texts_.clear();
  sortValues_.clear();
  texts_.reserve(lines_.size() * Count);
  sortValues_.reserve(lines_.size() * Count);
  for (const DeviceTableLine& line : lines_)
    for (int column = 0; column < Count; ++column) {
      texts_.push_back(Text(line, column));
      sortValues_.push_back(SortValue(line, column));
    }
  endResetModel();
}

QStringList DeviceTableModel::Sites() const {
  std::set<QString> sites;
  for (const DeviceTableLine& line : lines_)
    if (line.row && !line.row->site.empty()) sites.insert(Q(line.row->site));
  return {sites.begin(), sites.end()};
}

QStringList DeviceTableModel::Tags() const {
  std::set<QString> tags;
  for (const DeviceTableLine& line : lines_)
    if (line.row)
      for (const std::string& tag : line.row->tags) tags.insert(Q(tag));
  return {tags.begin(), tags.end()};
}

// The table is flat: only the invisible root has children.
int DeviceTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count;
}

QString DeviceTableModel::Text(const DeviceTableLine& line, int column) const {
  // Pointers to the optional contents keep the column cases short; null means that side is absent.
  const plant::ControllerRow* row = line.row ? &*line.row : nullptr;
  const FoundController* found = line.found ? &*line.found : nullptr;
  switch (column) {
    case Name:
      return row ? Q(row->name) : QString("(not in plant)");
    case Reach:
      return Q(ReachKey(line.Address(), line.Port())) +
             (row && !row->reach.channel.empty() ? " (" + Q(row->reach.channel) + ")" : QString());
    case Site:
      return row ? Q(row->site) : QString();
    case Cpu:
      // The value the controller answers with now is preferred over the inventory fingerprint.
      return found ? Q(found->cpuType) : row ? Q(row->fingerprint.cpuType) : QString();
    case Firmware:
      return found ? Q(found->firmware) : row ? Q(row->fingerprint.firmware) : QString();
    case Program:
      return found ? Q(found->program) : QString();
    case RunState:
      // Only a found controller has a run state; every other line reads "offline".
      if (!found) return "offline";
      return found->running ? "RUN" : "STOP";
    case LastBackup:
      return row ? Local(row->lastBackup) : QString();
    case ChangedSince:
      return row ? NewestChangeText(*row) : QString();
    case LastResult:
      return row ? Q(row->lastResult) : QString();
    default:
      return {};
  }
}

QVariant DeviceTableModel::SortValue(const DeviceTableLine& line, int column) const {
  // Times sort as integers, with -1 for none, so a missing time sorts before every real one. A
  // line without a row falls through to its empty text.
  if (line.row && (column == LastBackup || column == ChangedSince)) {
    const auto time = column == LastBackup ? line.row->lastBackup : NewestChange(*line.row);
    return QVariant::fromValue<qlonglong>(time.value_or(-1));
  }
  return Text(line, column).toLower();
}

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const DeviceTableLine& line = lines_[static_cast<std::size_t>(index.row())];
  // The row-major cell index matches SetLines: row 2, column 3 is 2 * 10 + 3 = 23.
  const std::size_t cell =
      static_cast<std::size_t>(index.row()) * Count + static_cast<std::size_t>(index.column());
  switch (role) {
    case Qt::DisplayRole:
      return texts_[cell];
    case kSortRole:
      return sortValues_[cell];
    // The result does not depend on the column. A line without an inventory row gives an empty
    // string.
    case kTagsRole: {
      QStringList tags;
      if (line.row)
        for (const std::string& tag : line.row->tags) tags << Q(tag);
      return tags.join('\n');
    }
    case Qt::ForegroundRole:
      // Offline: greyed, as the palette greys what cannot be used now.
      if (!line.Online()) return QBrush(QApplication::palette().color(QPalette::Disabled, QPalette::Text));
      return {};
    // The checks run from offline, to not in the inventory, to a changed fingerprint; only the
    // first that applies is shown.
    case Qt::ToolTipRole:
      if (!line.Online())
        return "Not found by the last scan or search: the last known data of the plant inventory";
      if (!line.row) return "Not in the plant inventory (context menu: Add to plant)";
      if (!line.row->fingerprintChange.empty())
        return "Another device answers: " + Q(line.row->fingerprintChange);
      return {};
    default:
      return {};
  }
}

QVariant DeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The titles are in Column order, and section is checked against Count before indexing.
  static const char* const kTitles[] = {"Name",          "Address:port", "Site",      "CPU",
                                        "Firmware",      "Program",      "Run state", "Last backup",
                                        "Changed since", "Last result"};
  return section >= 0 && section < Count ? QString(kTitles[section]) : QVariant();
}

DeviceTableFilter::DeviceTableFilter(QObject* parent) : QSortFilterProxyModel(parent) {
  // Sorting uses the cached sort values rather than the display text, so dates compare as numbers.
  // Dynamic sorting re-sorts and re-filters when the source resets.
  setSortRole(DeviceTableModel::kSortRole);
  setDynamicSortFilter(true);
}

void DeviceTableFilter::SetText(const QString& text) {
  // Surrounding spaces are dropped, so a stray space does not hide every line.
  text_ = text.trimmed();
  // Each setter stores its criterion and re-runs filterAcceptsRow over all source rows.
  invalidateFilter();
}

void DeviceTableFilter::SetSite(const QString& site) {
  site_ = site;
  invalidateFilter();
}

void DeviceTableFilter::SetTag(const QString& tag) {
  tag_ = tag;
  invalidateFilter();
}

bool DeviceTableFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QAbstractItemModel* model = sourceModel();
  // The site must equal the Site column's text exactly, letter case included.
  if (!site_.isEmpty() &&
      model->index(sourceRow, DeviceTableModel::Site, sourceParent).data().toString() != site_)
    return false;
  if (!tag_.isEmpty()) {
    // Tags arrive through kTagsRole and are split back on the newline they were joined with. The
    // chosen tag must equal one of them.
    const QStringList tags =
        model->index(sourceRow, 0, sourceParent).data(DeviceTableModel::kTagsRole).toString().split('\n');
    if (!tags.contains(tag_)) return false;
  }
  if (text_.isEmpty()) return true;
  // The free text matches if any column's displayed text contains it, ignoring letter case.
  for (int column = 0; column < DeviceTableModel::Count; ++column)
    if (model->index(sourceRow, column, sourceParent).data().toString().contains(text_, Qt::CaseInsensitive))
      return true;
  return false;
}

plant::ControllerRow AddFoundToPlant(const std::string& dataFolder, const FoundController& found,
                                     const std::string& name, const std::string& site, std::int64_t now) {
  // Opens the inventory at dataFolder for this one call. The controller is looked up by address
  // and port only, with no channel.
  plant::Inventory inventory(dataFolder);
  plant::ControllerReach reach;
  reach.address = found.address;
  reach.port = found.port;
  if (const auto row = inventory.FindByReach(reach)) {
    // A named row already at this reach refuses the add with a Conflict error.
    if (row->named)
      throw plant::PlantError(
          plant::PlantErrorKind::Conflict,
          found.address + ":" + std::to_string(found.port) + " is in the plant already as " + row->name);
    // An unnamed row is renamed in place and keeps its own site, not the site argument. It is then
    // read back under the new name.
    inventory.Rename(row->name, name, row->site);
    return *inventory.FindByName(name, row->site);
  }
  plant::NewController controller;
  controller.name = name;
  controller.site = site;
  controller.reach = reach;
  return inventory.Add(controller, now);
}

}  // namespace corvane
