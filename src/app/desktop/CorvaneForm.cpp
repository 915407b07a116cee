// The main window's construction, layout, enabling rules and closing.
#include "app/desktop/CorvaneForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <algorithm>
#include <cstdlib>

#include "app/desktop/AboutBox.h"
#include "app/desktop/BuildInfo.h"
#include "app/desktop/ChannelSettingsBox.h"
#include "app/desktop/DeviceTile.h"
#include "app/desktop/FleetWindow.h"
#include "app/desktop/GuardedHandler.h"
#include "app/desktop/GuiThread.h"
#include "app/desktop/HistoryPage.h"
#include "app/desktop/Pictures.h"
#include "app/desktop/ProjectListWidget.h"
#include "app/desktop/ToolbarFit.h"
#include "discovery/QueryAddress.h"
#include "jobs/CommandLine.h"
#include "jobs/FieldRules.h"

namespace corvane {
namespace {

// Keys under which the main window's size and maximized state are stored.
constexpr const char* kMainWidth = "MainForm_Width";
constexpr const char* kMainHeight = "MainForm_Height";
constexpr const char* kMainState = "MainForm_WindowState";
// The narrowest the window may become; the toolbar switches to icons below its captions' width.
constexpr int kNarrowestWindow = 640;

// Clicks on the empty device area (not on a tile) deselect every tile.
class DeviceArea : public QWidget {
 public:
  DeviceArea(std::function<void()> onClick, QWidget* parent)
      : QWidget(parent), onClick_(std::move(onClick)) {}

 protected:
  // A release that reaches the area itself, rather than being consumed by a tile, calls the
  // deselect callback.
  void mouseReleaseEvent(QMouseEvent*) override { onClick_(); }

 private:
  std::function<void()> onClick_;
};

// Ctrl+Enter in the search field adds the address's controller to the tiles there are.
class CtrlEnterFilter : public QObject {
 public:
  CtrlEnterFilter(std::function<void()> onCtrlEnter, QObject* parent)
      : QObject(parent), onCtrlEnter_(std::move(onCtrlEnter)) {}

 protected:
  // Ctrl+Enter is consumed, so the edit's returnPressed (Search) does not also fire; plain Enter
  // passes on.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
          (key->modifiers() & Qt::ControlModifier)) {
        onCtrlEnter_();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onCtrlEnter_;
};

}  // namespace

TCorvaneForm::TCorvaneForm(const StartUpState& startUp, ConnectionFields& fields)
    : startUp_(startUp),
      fields_(fields),
      folders_{startUp.dataFolder, startUp.programFolder},
      progress_(new TProgressForm(this)),
      runner_(progress_),
      prompts_(this),
      ctx_(com_, runner_, prompts_, fields_),
      keepAlive_(
          com_,
          [this] {
            // Port and timeout are read from the fields at every call, so edits take effect at the
            // next keep-alive.
            return PlcConnectionSettings{fields_.Port(), fields_.TimeoutMs()};
          },
          [this](const std::string& message) {
            prompts_.ShowMessage(message, "Warning", PromptIcon::Warning);
          },
          [this](bool enabled) {
            // Posted so the timer is started or stopped only on the GUI thread, whichever thread
            // reports the change.
            PostToGui(this, [this, enabled] { enabled ? keepAliveTimer_.start() : keepAliveTimer_.stop(); });
          }),
      host_(new OperationHost(this)) {
  setObjectName("CorvaneForm");
  setWindowTitle(QString::fromStdString(MainWindowCaption()));
  setWindowIcon(ApplicationIcon());
  progress_->SetRunner(&runner_);
  // From a menu launcher the current folder is the home folder; the log belongs with the data.
  runner_.SetLogFilePath(startUp.dataFolder + kLogFileName);
  // Kept as a function so opening a link can be replaced.
  openUrl_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  ctx_.dataFolder = startUp.dataFolder;
  ctx_.transferMode = startUp.transferMode;
  ctx_.verifyAfterLoad = startUp.verifyAfterLoad;
  ctx_.keepAlive = &keepAlive_;
  channel_ = StoredChannel();
  // The routing password comes only from the environment and is set before the first channel
  // request.
  if (const char* password = std::getenv(kRoutePasswordVariable)) channel_.routePassword = password;
  com_.RequestChannel = channel_;
  // The tile owns the credentials dialog of its controller.
  prompts_.SetOwnerLookup([this](const DeviceModel* device) -> QWidget* {
    // A device without a tile gets the main window as the dialog's owner.
    for (const auto& entry : devices_)
      if (entry.model.get() == device) return entry.tile;
    return this;
  });
  // A question answered during an operation leaves its progress window in front, not the main window.
  prompts_.SetAfterDialog([this] {
    if (progress_->isVisible()) {
      progress_->raise();
      progress_->activateWindow();
    }
  });
  // The credentials dialog names the controller at the port it was found on.
  prompts_.SetPortLookup([this](const DeviceModel* device) {
    for (const auto& entry : devices_)
      if (entry.model.get() == device && entry.port != 0) return static_cast<int>(entry.port);
    return static_cast<int>(fields_.Port());
  });
  keepAliveTimer_.setInterval(kKeepAliveIntervalMs);
  // Each timeout starts a keep-alive tick.
  connect(&keepAliveTimer_, &QTimer::timeout, this, Guarded(this, [this] { OnKeepAliveTimer(); }));

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  QWidget* toolbar = BuildToolbar();
  layout->addWidget(toolbar);
  auto* rule = new QFrame(central);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  layout->addWidget(rule);
  auto* body = new QHBoxLayout;
  body_ = body;
  body->setContentsMargins(4, 4, 4, 4);
  auto* pages = new QTabWidget(central);
  leftPages_ = pages;
  // The left pages keep a fixed 233-pixel width; the project pane takes what is left.
  pages->setFixedWidth(233);
  pages->addTab(BuildDevicePage(), "Local Area Devices");
  pages->addTab(BuildSettingsPage(), "Settings");
  body->addWidget(pages);
  body->addWidget(BuildProjectPane(), 1);
  layout->addLayout(body, 1);
  setCentralWidget(central);
  // Not held at the designed 1033 pixels: on a 1024-pixel panel PC the window would not fit its
  // screen. The toolbar drops to icons where its captions do not fit.
  setMinimumWidth(kNarrowestWindow);
  // The designed width, or what the toolbar's captions need where this system's font is wider.
  resize(std::max(1033, toolbarFit_->FullWidth()), 597 + 110);

  // Only these commands work without a selection; the device commands stay off until a tile is
  // selected.
  for (const Command command : {Command::Scan, Command::Clear, Command::AddProject, Command::About})
    allowed_[command] = true;
  ApplyEnabling();
  // The buttons are re-evaluated whenever an operation starts or ends.
  connect(host_, &OperationHost::BusyChanged, this, Guarded(this, [this] { ApplyEnabling(); }));
  // Runs after the default resize, so a stored size replaces it.
  RestoreWindowSettings();

  // Each change of the project model rebuilds the whole list.
  projects_.SetChangeCallback([this](ProjectListModel::Change, std::size_t) { RebuildProjectList(); });
  try {
    ScanProjectFolders(projects_, folders_, true, true);
  } catch (...) {
    // The list only offers what is on disk; a folder that cannot be read leaves it shorter.
  }
  // Runs after a failed scan too, so the list shows what was read.
  RebuildProjectList();
}

TCorvaneForm::~TCorvaneForm() {
  // An operation still running uses the context below; the tiles observe models that die before
  // the widgets would be deleted with the window.
  host_->WaitIdle();
  // Stopped first so no new tick thread starts during teardown.
  keepAliveTimer_.stop();
  DestroyTiles();
  // The last tick thread is joined before the keep-alive object it uses is destroyed.
  if (tickThread_.joinable()) tickThread_.join();
  // Changes to the model from here on no longer call into the window.
  projects_.SetChangeCallback(nullptr);
}

QToolButton* TCorvaneForm::AddButton(QLayout* row, Command command, const char* caption, const char* hint,
                                     int picture) {
  auto* button = new QToolButton;
  button->setText(caption);
  button->setToolTip(hint);
  button->setStatusTip(hint);
  button->setIcon(QIcon(ToolbarPicture(picture)));
  button->setIconSize(QSize(64, 64));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // 88 x 92, wider where the caption needs it ("Remove project").
  button->setFixedSize(std::max(88, button->fontMetrics().horizontalAdvance(caption) + 16), 92);
  button->setAutoRaise(true);
  row->addWidget(button);
  // ApplyEnabling enables the buttons through this map.
  buttons_[command] = button;
  return button;
}

QWidget* TCorvaneForm::BuildToolbar() {
  auto* bar = new QWidget(this);
  bar->setObjectName("Toolbar");
  bar->setStyleSheet(
      "#Toolbar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FFFFFF, stop:1 #DCE6F2); }");
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(6, 4, 6, 4);
  row->setSpacing(2);
  connect(AddButton(row, Command::Scan, "Scan", "Scan local PLC network", 0), &QToolButton::clicked, this,
          Guarded(this, [this] { ScanButtonClick(); }));
  connect(AddButton(row, Command::Clear, "Clear", "Clear scan results", 1), &QToolButton::clicked, this,
          Guarded(this, [this] { ClearToolButtonClick(); }));
  row->addSpacing(10);
  connect(AddButton(row, Command::AddProject, "Add project", "Add project to the project list", 2),
          &QToolButton::clicked, this, Guarded(this, [this] { AddProjectToolButtonClick(); }));
  connect(AddButton(row, Command::RemoveProject, "Remove project", "Remove project from the project list", 3),
          &QToolButton::clicked, this, Guarded(this, [this] { RemoveProjectToolButtonClick(); }));
  connect(AddButton(row, Command::Convert, "Convert",
                    "Convert PIZ archive project to ZIP archive project or vice versa", 4),
          &QToolButton::clicked, this, Guarded(this, [this] { ConvertArchiveToolButtonClick(); }));
  row->addSpacing(10);
  connect(AddButton(row, Command::Backup, "Backup", "Create a backup of the selected device", 5),
          &QToolButton::clicked, this, Guarded(this, [this] { BackupToolButtonClick(); }));
  connect(AddButton(row, Command::Load, "Load", "Load selected project to the selected device", 6),
          &QToolButton::clicked, this, Guarded(this, [this] { LoadProjectToolButtonClick(); }));
  connect(AddButton(row, Command::Compare, "Compare",
                    "Compare the selected device with a project or its latest backup", 13),
          &QToolButton::clicked, this, Guarded(this, [this] { CompareToolButtonClick(); }));
  connect(AddButton(row, Command::Flash, "Flash", "Flash EEPROM memory of the selected device", 7),
          &QToolButton::clicked, this, Guarded(this, [this] { FireFlashButtonClick(); }));
  connect(AddButton(row, Command::SetRtc, "Set RTC", "Set PLC clock according to pc clock", 12),
          &QToolButton::clicked, this, Guarded(this, [this] { SetRtcToolButtonClick(); }));
  QToolButton* restart =
      AddButton(row, Command::Restart, restart_.Caption(), "Restart selected device", restart_.ImageIndex());
  // A fixed 104 pixels, in place of AddButton's width, leaves room for the menu arrow.
  restart->setFixedWidth(104);
  restart->setPopupMode(QToolButton::MenuButtonPopup);
  auto* menu = new QMenu(restart);
  // Each menu item runs its RestartChoice handler on a fresh choice and then shows that choice on
  // the button.
  auto choose = [this](void (RestartChoice::*pick)()) {
    RestartChoice choice;
    (choice.*pick)();
    ShowRestartChoice(choice);
  };
  menu->addAction(QIcon(ToolbarPicture(8)), "COLD restart", this,
                  [choose] { choose(&RestartChoice::ColdRestartMenuItemClick); });
  menu->addAction(QIcon(ToolbarPicture(9)), "HOT restart", this,
                  [choose] { choose(&RestartChoice::HotRestartMenuItemClick); });
  menu->addAction(QIcon(ToolbarPicture(10)), "RUN only", this,
                  [choose] { choose(&RestartChoice::RunOnlyMenuItemClick); });
  restart->setMenu(menu);
  // A click on the button itself restarts with the choice it currently shows.
  connect(restart, &QToolButton::clicked, this, Guarded(this, [this] { RestartButtonClick(); }));
  row->addStretch();
  connect(AddButton(row, Command::About, "About", "About the application", 11), &QToolButton::clicked, this,
          Guarded(this, [this] { AboutToolButtonClick(); }));
  // Gets every toolbar button, so it can switch them all to icons when the captions do not fit.
  toolbarFit_ = new ToolbarFit(bar, buttons_.values());
  return bar;
}

QWidget* TCorvaneForm::BuildDevicePage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(2, 4, 2, 2);
  auto* searchRow = new QHBoxLayout;
  searchEdit_ = new QLineEdit(page);
  searchEdit_->setObjectName("SearchButtonedEdit");
  searchEdit_->setPlaceholderText("Enter IP address to search");
  searchEdit_->setToolTip("Enter IP address to search (address:port asks that port)");
  searchButton_ = new QToolButton(page);
  searchButton_->setIcon(QIcon(ToolbarPicture(0)));
  searchButton_->setToolTip("Search");
  searchButton_->setEnabled(false);
  searchAddButton_ = new QToolButton(page);
  searchAddButton_->setObjectName("SearchAddButton");
  searchAddButton_->setText("Add");
  searchAddButton_->setToolTip("Add the controller at this address to the list (Ctrl+Enter)");
  searchAddButton_->setEnabled(false);
  searchRow->addWidget(searchEdit_, 1);
  searchRow->addWidget(searchButton_);
  searchRow->addWidget(searchAddButton_);
  tableToggle_ = new QToolButton(page);
  tableToggle_->setObjectName("TableToggle");
  tableToggle_->setText("Table");
  tableToggle_->setCheckable(true);
  tableToggle_->setToolTip(
      "Show the controllers as a table (the plant inventory and what was found) or as tiles");
  searchRow->addWidget(tableToggle_);
  layout->addLayout(searchRow);
  // A non-empty text that is not a valid address is shown light red, and the search buttons are
  // re-evaluated.
  connect(searchEdit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    std::uint32_t address = 0;
    std::optional<uint16_t> port;
    const bool valid = ParseSearchTarget(text.toStdString(), address, port);
    QPalette colours = searchEdit_->palette();
    colours.setColor(QPalette::Base,
                     text.isEmpty() || valid ? palette().color(QPalette::Base) : QColor(255, 128, 128));
    searchEdit_->setPalette(colours);
    ApplyEnabling();
  });
  connect(searchEdit_, &QLineEdit::returnPressed, this, [this] {
    // Enter searches only when the Search button is enabled, so busy or invalid input does
    // nothing.
    if (searchButton_->isEnabled()) SearchButtonClick();
  });
  connect(searchButton_, &QToolButton::clicked, this, Guarded(this, [this] { SearchButtonClick(); }));
  connect(searchAddButton_, &QToolButton::clicked, this, Guarded(this, [this] { SearchAddButtonClick(); }));
  // Parented to the edit, so the filter is deleted with it.
  searchEdit_->installEventFilter(new CtrlEnterFilter(
      [this] {
        if (searchAddButton_->isEnabled()) SearchAddButtonClick();
      },
      searchEdit_));

  deviceScroll_ = new QScrollArea(page);
  deviceScroll_->setFrameShape(QFrame::NoFrame);
  deviceScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Not resized with the scroll area: the area's size is set here and changed as tiles come and
  // go.
  deviceScroll_->setWidgetResizable(false);
  deviceArea_ = new DeviceArea([this] { DeviceAreaClick(); }, deviceScroll_);
  deviceArea_->setObjectName("ScrollBox");
  deviceArea_->setAutoFillBackground(true);
  QPalette white = deviceArea_->palette();
  white.setColor(QPalette::Window, Qt::white);
  deviceArea_->setPalette(white);
  deviceArea_->resize(210, 400);
  deviceScroll_->setWidget(deviceArea_);
  deviceScroll_->viewport()->setAutoFillBackground(true);
  deviceScroll_->viewport()->setPalette(white);
  deviceStack_ = new QStackedWidget(page);
  deviceStack_->addWidget(deviceScroll_);
  deviceStack_->addWidget(BuildDeviceTable());
  layout->addWidget(deviceStack_, 1);
  auto* selectAll = new QAction("Select all", deviceScroll_);
  selectAll->setObjectName("SelectAllTilesAction");
  selectAll->setShortcut(QKeySequence::SelectAll);
  // Ctrl+A selects all tiles only while focus is inside the device area.
  selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(selectAll, &QAction::triggered, this, Guarded(this, [this] { SelectAllTiles(); }));
  deviceScroll_->addAction(selectAll);
  deviceArea_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(deviceArea_, &QWidget::customContextMenuRequested, this, [this, selectAll](const QPoint& at) {
    QMenu menu(this);
    menu.addAction(selectAll);
    menu.exec(deviceArea_->mapToGlobal(at));
  });

  // A child of the device area, hidden until there is a status to show.
  statusPanel_ = new QFrame(deviceArea_);
  statusPanel_->setFixedSize(170, 180);
  statusPanel_->setStyleSheet("QFrame { background: white; }");
  sleepImage_ = new QLabel(statusPanel_);
  sleepImage_->setFixedSize(39, 39);
  statusLabel_ = new QLabel(statusPanel_);
  statusLabel_->setAlignment(Qt::AlignCenter);
  statusLabel_->setWordWrap(true);
  auto* statusLayout = new QVBoxLayout(statusPanel_);
  statusLayout->addStretch();
  statusLayout->addWidget(sleepImage_, 0, Qt::AlignHCenter);
  statusLayout->addWidget(statusLabel_);
  statusLayout->addStretch();
  statusPanel_->hide();
  return page;
}

QWidget* TCorvaneForm::BuildSettingsPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  // Only digits can be typed; an empty text is also accepted.
  auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), page);
  auto field = [&](const char* caption, const char* name, const std::string& text) {
    layout->addWidget(new QLabel(caption, page));
    auto* edit = new QLineEdit(QString::fromStdString(text), page);
    edit->setObjectName(name);
    edit->setValidator(digits);
    layout->addWidget(edit);
    return edit;
  };
  portEdit_ = field("Port:", "PortEdit", fields_.PortText());
  portEdit_->setToolTip("UDP port of the controllers (default 61682)");
  timeoutEdit_ = field("Timeout [ms]:", "TimeoutEdit", fields_.TimeoutText());
  timeoutEdit_->setToolTip("How long to wait for a controller's reply, in milliseconds (at least 500)");
  // Every operation reads the texts afresh, so the fields pass each change on at once.
  connect(portEdit_, &QLineEdit::textChanged, this,
          [this](const QString& t) { fields_.SetPortText(t.toStdString()); });
  connect(timeoutEdit_, &QLineEdit::textChanged, this,
          [this](const QString& t) { fields_.SetTimeoutText(t.toStdString()); });
  // On leaving a field its text is replaced by what PortEditExit returns.
  connect(portEdit_, &QLineEdit::editingFinished, this, [this] {
    portEdit_->setText(QString::fromStdString(PortEditExit(portEdit_->text().toStdString())));
  });
  connect(timeoutEdit_, &QLineEdit::editingFinished, this, [this] {
    timeoutEdit_->setText(QString::fromStdString(TimeoutEditExit(timeoutEdit_->text().toStdString())));
  });
  auto* defaults = new QPushButton("Default", page);
  defaults->setObjectName("DefaultSettingsButton");
  defaults->setToolTip("Port 61682, time-out 500 ms");
  // setText emits textChanged, so the shared fields take the defaults through the handlers above.
  connect(defaults, &QPushButton::clicked, this, [this] {
    const ConnectionTexts texts = DefaultSettingsButtonClick();
    portEdit_->setText(QString::fromStdString(texts.port));
    timeoutEdit_->setText(QString::fromStdString(texts.timeout));
  });
  layout->addWidget(defaults, 0, Qt::AlignLeft);

  auto* group = new QGroupBox("File transfer mode", page);
  group->setToolTip("How memory-card files move: Fast uses five connections at once, Slow one, Auto chooses");
  auto* groupLayout = new QVBoxLayout(group);
  transferMode_ = new QButtonGroup(group);
  const std::pair<const char*, TransferMode> choices[] = {
      {"Auto", TransferMode::Auto}, {"Fast", TransferMode::Fast}, {"Slow", TransferMode::Slow}};
  for (const auto& [caption, mode] : choices) {
    auto* radio = new QRadioButton(caption, group);
    radio->setObjectName(QString("TransferMode") + caption);
    // Each button's id is its TransferMode value, which checkedId and idClicked give back.
    transferMode_->addButton(radio, static_cast<int>(mode));
    groupLayout->addWidget(radio);
  }
  // Checks the button of the mode read at start-up.
  transferMode_->button(static_cast<int>(startUp_.transferMode))->setChecked(true);
  // The context takes a new mode at once, for the next operation.
  connect(transferMode_, &QButtonGroup::idClicked, this,
          [this](int id) { ctx_.transferMode = TransferModeFromValue(id); });
  layout->addWidget(group);

  verifyAfterLoad_ = new QCheckBox("Verify after load", page);
  verifyAfterLoad_->setObjectName("VerifyAfterLoadCheck");
  verifyAfterLoad_->setToolTip(
      "Read back everything a load wrote and compare it with the project; a difference fails the load and "
      "leaves the controller halted");
  verifyAfterLoad_->setChecked(startUp_.verifyAfterLoad);
  connect(verifyAfterLoad_, &QCheckBox::toggled, this,
          [this](bool checked) { ctx_.verifyAfterLoad = checked; });
  layout->addWidget(verifyAfterLoad_);

  channelBox_ = new ChannelSettingsBox(channel_, page);
  // Only settings without a problem reach ApplyChannel.
  channelBox_->onChange = [this](const ChannelSettings& chosen) { ApplyChannel(chosen); };
  layout->addWidget(channelBox_);

  layout->addWidget(new QLabel("Controllers at a time:", page));
  auto* parallel = new QSpinBox(page);
  parallel->setObjectName("FleetParallelSpin");
  // The spin box holds 1 to kMaxParallel, and each change is stored at once.
  parallel->setRange(1, kMaxParallel);
  parallel->setValue(StoredFleetParallel());
  parallel->setToolTip("How many of several selected controllers a command works on at the same time");
  connect(parallel, &QSpinBox::valueChanged, this, [](int value) { StoreFleetParallel(value); });
  layout->addWidget(parallel, 0, Qt::AlignLeft);
  layout->addStretch();
  return page;
}

QWidget* TCorvaneForm::BuildProjectPane() {
  auto* tabs = new QTabWidget(this);
  auto* pane = new QWidget;
  auto* row = new QHBoxLayout(pane);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  projectList_ = new ProjectListWidget(pane);
  projectList_->setObjectName("ProjectListView");
  row->addWidget(projectList_, 1);
  auto* strip = new QWidget(pane);
  strip->setAutoFillBackground(true);
  QPalette white = strip->palette();
  white.setColor(QPalette::Window, Qt::white);
  strip->setPalette(white);
  auto* stripLayout = new QVBoxLayout(strip);
  stripLayout->setContentsMargins(2, 2, 2, 2);
  auto* refresh = new QToolButton(strip);
  refresh->setObjectName("RefreshProjectListButton");
  refresh->setIcon(QIcon(RefreshPicture()));
  refresh->setIconSize(QSize(20, 20));
  refresh->setToolTip("Refresh project list");
  refresh->setAutoRaise(true);
  stripLayout->addWidget(refresh);
  stripLayout->addStretch();
  row->addWidget(strip);
  tabs->addTab(pane, "Projects");
  historyPage_ =
      new HistoryPage(startUp_.dataFolder, prompts_, [this](const QUrl& url) { return openUrl_(url); });
  tabs->addTab(historyPage_, "History");
  connect(refresh, &QToolButton::clicked, this, Guarded(this, [this] { RefreshProjectListButtonClick(); }));
  connect(projectList_, &QTreeWidget::itemSelectionChanged, this,
          Guarded(this, [this] { ProjectSelectionChanged(); }));
  connect(projectList_, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item, int column) { ProjectListViewEdited(item, column); });
  connect(projectList_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { Guarded(this, [this, at] { ProjectContextMenu(at); })(); });
  return tabs;
}

TransferMode TCorvaneForm::TransferModeChoice() const {
  return TransferModeFromValue(transferMode_->checkedId());
}

bool TCorvaneForm::VerifyAfterLoadChoice() const {
  return verifyAfterLoad_->isChecked();
}

void TCorvaneForm::Allow(Command command, bool allowed) {
  allowed_[command] = allowed;
  ApplyEnabling();
}

void TCorvaneForm::ApplyChannel(const ChannelSettings& chosen) {
  ChannelSettings settings = chosen;
  // The box has no password field, so the environment's password is kept; it also takes part in
  // the comparison below.
  settings.routePassword = channel_.routePassword;
  // Unchanged settings do nothing; the tiles and the channel stay as they are.
  if (settings == channel_) return;
  StoreChannel(settings);
  channel_ = settings;
  // The timer, the tiles and the device commands go first, since they belong to the old channel.
  keepAliveTimer_.stop();
  DestroyTiles();
  DisableDeviceCommands();
  // The old channel is closed and the new one requested on the operation worker, where operations
  // use com_, rather than on the GUI thread.
  StartOperation([this, settings] {
    // Between operations, with the keep-alive stopped: nothing else uses the object now.
    keepAlive_.StopKeepAlive();
    com_.CloseChannel();
    com_.RequestChannel = settings;
  });
  ApplyEnabling();
}

void TCorvaneForm::ApplyEnabling() {
  const bool busy = host_->Busy();
  for (auto it = buttons_.begin(); it != buttons_.end(); ++it)
    it.value()->setEnabled(it.key() == Command::About || (!busy && allowed_.value(it.key())));
  std::uint32_t address = 0;
  std::optional<uint16_t> port;
  // Typing an address makes sense only for an addressed channel.
  searchEdit_->setEnabled(!busy && channel_.Addressed());
  // On a line there is nothing to type: Search asks the controller on it.
  searchButton_->setEnabled(!busy && (!channel_.Addressed() ||
                                      ParseSearchTarget(searchEdit_->text().toStdString(), address, port)));
  // Add needs an address, so it is never enabled on a line.
  searchAddButton_->setEnabled(searchButton_->isEnabled() && channel_.Addressed());
  if (channelBox_) channelBox_->setEnabled(!busy);
  // Project names cannot be edited while an operation runs.
  projectList_->setEditTriggers(busy
                                    ? QAbstractItemView::NoEditTriggers
                                    : QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
}

void TCorvaneForm::DisableDeviceCommands() {
  for (const Command command :
       {Command::Backup, Command::Flash, Command::Restart, Command::Load, Command::SetRtc, Command::Compare})
    allowed_[command] = false;
  ApplyEnabling();
}

void TCorvaneForm::EnableAfterSelection() {
  DeviceModel* selected = SelectedDevice();
  // Several tiles: each controller's job checks what it needs, and reports it in its row.
  const bool several = SelectedTiles().size() > 1;
  const bool lit = selected != nullptr || several;
  // With several tiles Flash and Restart are allowed without checking programs; with one, its
  // program must be valid.
  const bool program = several || (lit && selected->ProgramInfo().programValid);
  allowed_[Command::Backup] = lit;
  allowed_[Command::SetRtc] = lit;
  allowed_[Command::Compare] = lit;
  allowed_[Command::Flash] = program;
  allowed_[Command::Restart] = program;
  // Load needs a selection and exactly one project; e.g. one tile without a valid program and no
  // project allows only Backup, Set RTC and Compare.
  allowed_[Command::Load] = lit && SelectedProjectIndexes().size() == 1;
  ApplyEnabling();
}

bool TCorvaneForm::ToolbarCompact() const {
  return toolbarFit_ && toolbarFit_->Compact();
}

void TCorvaneForm::ShowRestartChoice(const RestartChoice& choice) {
  // The kind a click sends and what the button shows change together, on this thread only.
  restart_ = choice;
  QToolButton* restart = Button(Command::Restart);
  restart->setText(restart_.Caption());
  restart->setIcon(QIcon(ToolbarPicture(restart_.ImageIndex())));
}

bool TCorvaneForm::StartOperation(std::function<void()> work, std::function<void()> done) {
  // Cleared first, so an earlier verdict does not stay in the progress window.
  progress_->ClearOutcome();
  return host_->Start(std::move(work), std::move(done));
}

void TCorvaneForm::OnKeepAliveTimer() {
  // The tick talks to the controller, so it runs beside the GUI thread; the keep-alive itself skips
  // it while an operation runs and makes an operation wait for a tick in progress.
  if (tickBusy_.exchange(true)) return;
  // The finished previous thread must be joined before a new one is assigned; assigning to a
  // joinable std::thread terminates the program.
  if (tickThread_.joinable()) tickThread_.join();
  tickThread_ = std::thread([this] {
    keepAlive_.KeepAliveTick();
    // Cleared only after the tick ends, so the next timeout may start another.
    tickBusy_ = false;
  });
}

void TCorvaneForm::AboutToolButtonClick() {
  TAboutForm about(this);
  about.exec();
}

void TCorvaneForm::closeEvent(QCloseEvent* event) {
  // A running fleet brings its window forward and keeps the main window open.
  if (fleetWindow_ && fleetWindow_->Running()) {
    fleetWindow_->show();
    fleetWindow_->raise();
    QMessageBox::information(this, "Corvane",
                             "A fleet run is still going on. Please wait for it to end, or cancel it in "
                             "the fleet window, before closing Corvane.");
    event->ignore();
    return;
  }
  if (host_->Busy()) {
    // The one protocol object is in use; the user may cancel from the progress window first.
    QMessageBox::information(this, "Corvane",
                             "An operation is still running. Please wait for it to end, or cancel "
                             "it in the progress window, before closing Corvane.");
    event->ignore();
    return;
  }
  // Keep-alive stops and the tiles go before the settings are saved and the window accepts
  // closing.
  keepAlive_.StopKeepAlive();
  if (progress_->isVisible()) progress_->close();
  DestroyTiles();
  SaveSettingsAtClose(
      fields_, TransferModeChoice(),
      [this](const std::string& text, const std::string& caption) {
        QMessageBox::critical(this, QString::fromStdString(caption), QString::fromStdString(text));
      },
      VerifyAfterLoadChoice());
  SaveWindowSettings();
  event->accept();
}

void TCorvaneForm::SaveWindowSettings() {
  const auto settings = OpenUserSettings();
  const bool maximized = isMaximized();
  // While maximized the normal geometry is stored, so a restore gets the unmaximized size.
  const QRect normal = maximized ? normalGeometry() : geometry();
  // 2 marks maximized, 0 anything else.
  settings->setValue(kMainState, maximized ? 2 : 0);
  settings->setValue(kMainWidth, normal.width());
  settings->setValue(kMainHeight, normal.height());
  settings->sync();
}

void TCorvaneForm::RestoreWindowSettings() {
  const auto settings = OpenUserSettings();
  bool okWidth = false, okHeight = false, okState = false;
  const int width = settings->value(kMainWidth).toInt(&okWidth);
  const int height = settings->value(kMainHeight).toInt(&okHeight);
  const int state = settings->value(kMainState).toInt(&okState);
  // Width and height are both needed and must be positive; otherwise the default size stays.
  if (okWidth && okHeight && width > 0 && height > 0) resize(width, height);
  // Maximized is added to the current state, so a restored size still serves as the normal size.
  if (okState && state == 2) setWindowState(windowState() | Qt::WindowMaximized);
}

}  // namespace corvane
