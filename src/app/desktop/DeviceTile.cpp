/*
 * Builds one controller's fixed-size tile: CPU and program captions on top, a column of five state
 * icons beside the CPU picture, and a read-only address field below. The tile draws its model's
 * state once at construction and then subscribes to changes. Each change is copied and posted to
 * the GUI thread, where Render redraws the whole tile. An event filter on the tile's parts sends
 * icon tooltips to the shared TipWindow and turns left clicks anywhere on the tile into its click
 * signals. The destructor unsubscribes from the model, which is why the model must outlive the
 * tile.
 */
#include "app/desktop/DeviceTile.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/desktop/GreyImage.h"
#include "app/desktop/GuiThread.h"
#include "app/desktop/Pictures.h"
#include "app/desktop/TileTips.h"
#include "app/desktop/TipWindow.h"

namespace corvane {
namespace {

// Creates a fixed 17 px caption that shows "?" until the first Render sets its text; its colours
// come later from SetBackground.
QLabel* CaptionLabel(QWidget* parent, const char* tip) {
  auto* label = new QLabel("?", parent);
  label->setFixedHeight(17);
  label->setAlignment(Qt::AlignCenter);
  label->setToolTip(tip);
  label->setAutoFillBackground(true);
  return label;
}

// Sets the colour through a style sheet, with white bold text on the given colour.
void SetBackground(QLabel* label, const QColor& colour) {
  label->setStyleSheet(QString("background: %1; color: white; font-weight: bold;").arg(colour.name()));
}

}  // namespace

TDevice::TDevice(DeviceModel& model, QWidget* parent) : QFrame(parent), model_(model) {
  setObjectName("Device");
  setFixedSize(170, 210);
  setAcceptDrops(true);
  setAutoFillBackground(true);
  // A thin outline separates the tiles on the white device area.
  setFrameShape(QFrame::Box);
  // The layout does not exist yet at this point, so only the frame style is set. The later call,
  // made after the layout is built, also sets the margins.
  SetSelected(false);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);

  cpuLabel_ = CaptionLabel(this, "CPU type");
  programLabel_ = CaptionLabel(this, "Loaded program name");
  auto* iconColumn = new QWidget(this);
  iconColumn->setFixedWidth(30);
  auto* grid = new QVBoxLayout(iconColumn);
  grid->setContentsMargins(3, 0, 3, 0);
  grid->setSpacing(6);
  // Rows top to bottom: connectable, program, run state, memory card, security.
  for (int i = 0; i < 5; ++i) {
    icons_[i] = new QLabel(iconColumn);
    icons_[i]->setFixedSize(24, 24);
    // The icons are filtered so that their tooltips go to TipWindow.
    icons_[i]->installEventFilter(this);
    grid->addWidget(icons_[i]);
  }
  grid->addStretch();
  cpuPicture_ = new QLabel(this);
  cpuPicture_->setAlignment(Qt::AlignCenter);
  cpuPicture_->setMinimumSize(1, 1);
  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(0, 4, 4, 4);
  middle->addWidget(iconColumn);
  middle->addWidget(cpuPicture_, 1);

  auto* addressCaption = new QLabel("IP address: ", this);
  addressCaption->setStyleSheet("background: silver; color: black; font-size: 7pt;");
  addressCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Shows a placeholder address until Render sets the model's address text. The field stays
  // disabled so it reads as inactive until the controller is connectable and the tile is
  // highlighted.
  address_ = new QLineEdit("0.0.0.0", this);
  address_->setReadOnly(true);
  address_->setEnabled(false);
  address_->setAlignment(Qt::AlignCenter);
  address_->setToolTip("IP address");
  address_->setFrame(false);
  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->setSpacing(0);
  bottom->addWidget(addressCaption);
  bottom->addWidget(address_, 1);
  addressCaption->setFixedHeight(17);
  address_->setFixedHeight(17);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(cpuLabel_);
  layout->addWidget(programLabel_);
  layout->addLayout(middle, 1);
  layout->addLayout(bottom);
  // This second call runs with a layout in place, so the unselected margin of 2 is applied.
  SetSelected(false);

  // Every part of the tile reports its clicks to the tile.
  for (QWidget* part : findChildren<QWidget*>()) part->installEventFilter(this);

  // The tile is drawn from the current state before subscribing, so it is complete even if no
  // change ever arrives.
  Render(model_.State());
  subscription_ = model_.Subscribe([this](DeviceChange change, const DeviceState& state) {
    // The callback may run on a worker thread. The state is captured by value, so the copy is what
    // the GUI thread draws.
    PostToGui(this, [this, change, state] {
      // Once program information has been reported, the flag stays set, and the program, run-state
      // and memory-card icons show from then on.
      if (change == DeviceChange::ProgramInfo) programInfoSeen_ = true;
      Render(state);
    });
  });
}

TDevice::~TDevice() {
  // Stops further callbacks before the tile is destroyed.
  model_.Unsubscribe(subscription_);
}

void TDevice::SetIcon(IconSlot icon, const std::string& picture, const std::string& tip, bool highlighted) {
  const int i = static_cast<int>(icon);
  // The name and tip are kept for the accessors and for the tooltips eventFilter shows.
  iconNames_[i] = QString::fromStdString(picture);
  iconTips_[i] = tip;
  const QPixmap pixmap = TileIcon(iconNames_[i]);
  // When the tile is not highlighted, the same icon is drawn in grey.
  icons_[i]->setPixmap(highlighted ? pixmap : Greyed(pixmap));
}

void TDevice::Render(const DeviceState& state) {
  const bool lit = state.Highlighted;
  const QString cpu = QString::fromStdString(state.cpuType);
  cpuLabel_->setText(cpu);
  // Names the CPU picture shown, or "UNKNOWN" when no picture exists for this CPU type.
  cpuPictureName_ = HasCpuPicture(cpu) ? cpu : QString("UNKNOWN");
  const QPixmap picture = corvane::CpuPicture(cpu, 130, 120);
  cpuPicture_->setPixmap(lit ? picture : Greyed(picture));
  SetBackground(cpuLabel_, lit ? QColor(Qt::blue) : QColor(Qt::gray));
  SetBackground(programLabel_, lit ? QColor(0, 128, 255) : QColor(0xC0, 0xC0, 0xC0));
  address_->setText(QString::fromStdString(state.addressText));
  // The address looks active only when the controller can be connected and this tile is the
  // highlighted one.
  address_->setEnabled(state.Connectable && lit);

  const IconLook connectable = ConnectableLook(state.Connectable);
  SetIcon(IconSlot::Connectable, connectable.picture, connectable.tip, lit);
  const IconLook security = SecurityLook(state.Locked);
  SetIcon(IconSlot::Security, security.picture, security.tip, lit);
  if (programInfoSeen_) {
    const TPlcInfoStruct& info = state.programInfo;
    programLabel_->setText(QString::fromStdString(info.programName));
    const IconLook program = ProgramLook(info);
    SetIcon(IconSlot::Program, program.picture, program.tip, lit);
    const IconLook run = RunStateLook(info.running);
    SetIcon(IconSlot::RunState, run.picture, run.tip, lit);
    const IconLook card = MemoryCardLook(info);
    SetIcon(IconSlot::MemoryCard, card.picture, card.tip, lit);
  } else {
    // Before any program information arrives, placeholder icons and tips are set, but the loop
    // below hides these three icons.
    SetIcon(IconSlot::Program, "INFO24",
            "Loaded program information:|Name: ???\nVersion: ???\nCompiler: ???\nPLC: ???\nDate: ???\nTime: "
            "???\n|2",
            lit);
    SetIcon(IconSlot::RunState, "RUNNING24", "PLC status:|PLC is running\n|3", lit);
    SetIcon(IconSlot::MemoryCard, "NOMEMCARD24", "", lit);
  }
  for (const IconSlot hidden : {IconSlot::Program, IconSlot::RunState, IconSlot::MemoryCard})
    icons_[static_cast<int>(hidden)]->setVisible(programInfoSeen_);
  update();
}

bool TDevice::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    // An icon's tooltip is shown by TipWindow and the event is consumed, so Qt shows no tooltip of
    // its own. Other parts of the tile keep their standard tooltips.
    for (int i = 0; i < 5; ++i)
      if (watched == icons_[i]) {
        TipWindow::Instance().ShowTip(iconTips_[i], static_cast<QHelpEvent*>(event)->globalPos());
        return true;
      }
  } else if (event->type() == QEvent::Leave) {
    // Leaving any filtered part of the tile closes the shared tip window.
    TipWindow::Instance().hide();
  } else if (event->type() == QEvent::MouseButtonRelease &&
             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // A left-button release on any filtered part counts as a click on the tile and is consumed.
    Clicked(static_cast<QMouseEvent*>(event)->modifiers());
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

void TDevice::mouseReleaseEvent(QMouseEvent* event) {
  // Handles releases on the tile's own frame, outside its children, which the filter does not see.
  if (event->button() == Qt::LeftButton) Clicked(event->modifiers());
}

void TDevice::Clicked(Qt::KeyboardModifiers modifiers) {
  // Clicks are dropped entirely, selection changes included, while the model disallows them.
  if (!model_.ClickEnabled()) return;
  if (modifiers & (Qt::ControlModifier | Qt::ShiftModifier))
    emit SelectionClicked(this, modifiers);
  else
    emit Selected(this);
}

void TDevice::contextMenuEvent(QContextMenuEvent* event) {
  emit MenuRequested(this, event->globalPos());
  // The event is accepted so it does not reach the parent.
  event->accept();
}

void TDevice::SetSelected(bool selected) {
  selected_ = selected;
  setStyleSheet(selected ? "QFrame#Device { border: 3px solid #2B6CD4; background: white; }"
                         : "QFrame#Device { border: 1px solid #C8D0D8; background: white; }");
  // The thicker frame takes the margin's place, so that selecting moves nothing inside the tile.
  if (layout()) {
    // The border plus the margin always adds up to 3 px: 3 + 0 when selected, 1 + 2 when not.
    const int margin = selected ? 0 : 2;
    layout()->setContentsMargins(margin, margin, margin, margin);
  }
}

void TDevice::dragEnterEvent(QDragEnterEvent* event) {
  // Because the event is left unaccepted, drags of any other data are refused over the tile.
  if (!event->mimeData()->hasFormat(kProjectMimeType)) return;
  emit ProjectDragOver(this);
  event->acceptProposedAction();
}

void TDevice::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasFormat(kProjectMimeType)) return;
  event->acceptProposedAction();
  emit ProjectDropped(this);
}

}  // namespace corvane
