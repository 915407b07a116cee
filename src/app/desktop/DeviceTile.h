// TDevice: one controller's tile. It observes a DeviceModel (changes may come from a worker thread
// and are queued to the GUI thread) and draws its CPU picture, labels and five state icons, in
// colour when highlighted and in grey otherwise. Clicks and project drops are reported as signals;
// clicks only while the model allows them.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <array>
#include <string>

#include "discovery/DeviceModel.h"

namespace corvane {

enum class IconSlot { Connectable = 0, Program, RunState, MemoryCard, Security };

class TDevice : public QFrame {
  Q_OBJECT

 public:
  // `model` must outlive the tile.
  explicit TDevice(DeviceModel& model, QWidget* parent = nullptr);
  ~TDevice() override;

  DeviceModel& Model() const { return model_; }

  // What the tile shows (GUI thread).
  QString CpuCaption() const { return cpuLabel_->text(); }
  QString ProgramCaption() const { return programLabel_->text(); }
  QString CpuPictureName() const { return cpuPictureName_; }
  QString IconPictureName(IconSlot icon) const { return iconNames_[static_cast<int>(icon)]; }
  std::string IconTip(IconSlot icon) const { return iconTips_[static_cast<int>(icon)]; }
  bool IconShown(IconSlot icon) const { return !icons_[static_cast<int>(icon)]->isHidden(); }
  QPixmap CpuPicture() const { return cpuPicture_->pixmap(); }
  QPixmap IconPicture(IconSlot icon) const { return icons_[static_cast<int>(icon)]->pixmap(); }
  QLineEdit* AddressField() const { return address_; }

  // Draws the whole tile from the model's state now (also what every queued change ends in).
  void Render(const DeviceState& state);

  // One of the tiles a command for several controllers acts on: drawn with a blue frame. Apart from
  // the highlight, which marks the one connected tile the single commands act on.
  void SetSelected(bool selected);
  bool IsSelected() const { return selected_; }

 signals:
  // A plain click (connect and select this tile alone).
  void Selected(TDevice* tile);
  // A click with Ctrl or Shift: the selection grows or shrinks, nothing connects.
  void SelectionClicked(TDevice* tile, Qt::KeyboardModifiers modifiers);
  void MenuRequested(TDevice* tile, const QPoint& globalPosition);
  void ProjectDragOver(TDevice* tile);
  void ProjectDropped(TDevice* tile);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void SetIcon(IconSlot icon, const std::string& picture, const std::string& tip, bool highlighted);
  void Clicked(Qt::KeyboardModifiers modifiers);

  DeviceModel& model_;
  int subscription_ = 0;
  bool programInfoSeen_ = false;
  bool selected_ = false;
  QLabel* cpuLabel_;
  QLabel* programLabel_;
  QLabel* cpuPicture_;
  QLineEdit* address_;
  std::array<QLabel*, 5> icons_{};
  std::array<QString, 5> iconNames_;
  std::array<std::string, 5> iconTips_;
  QString cpuPictureName_;
};

// The MIME type of projects dragged from the project list.
inline constexpr const char* kProjectMimeType = "application/x-corvane-projects";

}  // namespace corvane
