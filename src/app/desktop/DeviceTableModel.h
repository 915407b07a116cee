// The device table beside the tiles: one line per controller of the plant inventory and per
// controller found by Scan or Search that is not in it. A row of the inventory that was not found
// stays, greyed, with what its jobs last recorded; a found one shows what it answers now.
// DeviceTableFilter sorts the lines and filters them by a text, a site and a tag.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plant/ControllerRow.h"

namespace corvane {

// What Scan or Search found at one address and port.
struct FoundController {
  std::string address;
  uint16_t port = 0;
  std::string cpuType;
  std::string firmware;
  std::string program;  // empty: none
  bool running = false;
};

struct DeviceTableLine {
  std::optional<plant::ControllerRow> row;  // its inventory row, if it has one
  std::optional<FoundController> found;     // what answered, if it was found
  bool Online() const { return found.has_value(); }
  std::string Address() const;
  uint16_t Port() const;
};

class DeviceTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column {
    Name,
    Reach,
    Site,
    Cpu,
    Firmware,
    Program,
    RunState,
    LastBackup,
    ChangedSince,
    LastResult,
    Count
  };
  // The value a column sorts by: times as numbers (never before any time), the rest as text.
  static constexpr int kSortRole = Qt::UserRole;
  // The line's tags joined by "\n" (for DeviceTableFilter).
  static constexpr int kTagsRole = Qt::UserRole + 1;

  explicit DeviceTableModel(QObject* parent = nullptr);

  // Both lists at once: each found controller joins the inventory row reached at its address and
  // port; the others are lines of their own. `now` (Unix seconds) dates "changed since".
  void SetLines(std::vector<plant::ControllerRow> rows, std::vector<FoundController> found);
  const DeviceTableLine& Line(int row) const { return lines_.at(static_cast<std::size_t>(row)); }
  // The sites and tags of the inventory rows, sorted, for the filter's choices.
  QStringList Sites() const;
  QStringList Tags() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QString Text(const DeviceTableLine& line, int column) const;
  QVariant SortValue(const DeviceTableLine& line, int column) const;

  std::vector<DeviceTableLine> lines_;
  // Each line's texts and sort values, made once by SetLines: a view asks for them many times
  // over (sorting, filtering, sizing its columns).
  std::vector<QString> texts_;
  std::vector<QVariant> sortValues_;
};

class DeviceTableFilter : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit DeviceTableFilter(QObject* parent = nullptr);
  // A line shows when any of its texts holds `text` (letter case aside), it is of `site` and it has
  // `tag`; an empty one takes every line. A found controller outside the inventory has no site
  // and no tag, so it shows only while neither is chosen.
  void SetText(const QString& text);
  void SetSite(const QString& site);
  void SetTag(const QString& tag);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  QString text_;
  QString site_;
  QString tag_;
};

// "Add to plant" on a found controller: the inventory row reached at its address and port takes
// `name` (and keeps its records) while it has none yet; else a new row with `name` and `site`.
// Raises plant::PlantError (a name taken, a row that has another name, a database that fails).
plant::ControllerRow AddFoundToPlant(const std::string& dataFolder, const FoundController& found,
                                     const std::string& name, const std::string& site, std::int64_t now);

}  // namespace corvane
