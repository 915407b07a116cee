/*
 * A group box with a channel-kind combo and six labelled line edits, of which only those the
 * chosen kind uses are visible. Choosing a kind or leaving a field reads every field back into a
 * ChannelSettings and asks ChannelSettingsProblem what keeps it from opening a channel. That text
 * is shown under the fields, and onChange is called only when it is empty. The combo's index and
 * the ChannelName value are used interchangeably in both directions.
 */
#include "app/desktop/ChannelSettingsBox.h"

#include <QVBoxLayout>

namespace corvane {

ChannelSettingsBox::ChannelSettingsBox(const ChannelSettings& initial, QWidget* parent)
    : QGroupBox("Channel", parent) {
  setObjectName("ChannelGroup");
  setToolTip(
      "How the window's requests reach a controller. UDP and TCP reach the one at a tile's address; "
      "Serial, USB and Route reach the one on their line, which Search finds without an address");
  auto* layout = new QVBoxLayout(this);
  kind_ = new QComboBox(this);
  kind_->setObjectName("ChannelCombo");
  // The rows are added in kChannelKinds order, so that order must match the ChannelName values
  // that setCurrentIndex and Settings cast to and from.
  for (const ChannelKindRow& row : kChannelKinds) kind_->addItem(row.word);
  kind_->setCurrentIndex(static_cast<int>(initial.name));
  layout->addWidget(kind_);
  // Makes one label and edit pair, adds both to the layout in call order, and makes leaving the
  // edit re-check the settings.
  auto field = [&](const char* caption, const char* name, const std::string& text, const char* tip) {
    Field f{new QLabel(caption, this), new QLineEdit(QString::fromStdString(text), this)};
    f.edit->setObjectName(name);
    f.edit->setToolTip(tip);
    layout->addWidget(f.label);
    layout->addWidget(f.edit);
    connect(f.edit, &QLineEdit::editingFinished, this, [this] { Changed(); });
    return f;
  };
  com_ = field("Serial port:", "ChannelComEdit", initial.com, "COM1 to COM6, or the path of a serial device");
  baud_ = field("Baud rate:", "ChannelBaudEdit", initial.baud, "1200 to 115200");
  station_ = field("Station:", "ChannelStationEdit", initial.station, "The controller's station on the line");
  route_ = field("Routing service:", "ChannelRouteEdit", initial.routeServer, "HOST:PORT");
  routeUser_ = field("Routing user:", "ChannelRouteUserEdit", initial.routeUser,
                     "The routing service's user; the password comes from CORVANE_ROUTE_PASSWORD");
  routePlc_ = field("Controller name:", "ChannelRoutePlcEdit", initial.routePlc,
                    "The controller's name at the routing service");
  problem_ = new QLabel(this);
  problem_->setObjectName("ChannelProblemLabel");
  problem_->setWordWrap(true);
  layout->addWidget(problem_);
  // activated fires only on a user's choice, so the setCurrentIndex above does not call Changed
  // during construction.
  connect(kind_, &QComboBox::activated, this, [this] {
    ShowKindFields();
    Changed();
  });
  // Sets the initial visibility only; no check runs and onChange is not called until the user
  // acts.
  ShowKindFields();
}

ChannelSettings ChannelSettingsBox::Settings() const {
  ChannelSettings settings;
  settings.name = static_cast<ChannelName>(kind_->currentIndex());
  settings.com = com_.edit->text().toStdString();
  settings.baud = baud_.edit->text().toStdString();
  settings.station = station_.edit->text().toStdString();
  settings.routeServer = route_.edit->text().toStdString();
  settings.routeUser = routeUser_.edit->text().toStdString();
  settings.routePlc = routePlc_.edit->text().toStdString();
  return settings;
}

void ChannelSettingsBox::ShowKindFields() {
  const ChannelName name = static_cast<ChannelName>(kind_->currentIndex());
  const bool serial = name == ChannelName::Serial;
  const bool route = name == ChannelName::Route;
  // The serial port and baud rate are shown only for Serial.
  for (const Field* f : {&com_, &baud_}) {
    f->label->setVisible(serial);
    f->edit->setVisible(serial);
  }
  // The station is shown for both Serial and Usb.
  station_.label->setVisible(serial || name == ChannelName::Usb);
  station_.edit->setVisible(serial || name == ChannelName::Usb);
  for (const Field* f : {&route_, &routeUser_, &routePlc_}) {
    f->label->setVisible(route);
    f->edit->setVisible(route);
  }
}

void ChannelSettingsBox::Changed() {
  const ChannelSettings settings = Settings();
  // The field captions handed over so a problem is reported in the words the box shows.
  const ChannelSettingNames names{"Serial port",  "Baud rate",       "Station", "Routing service",
                                  "Routing user", "Controller name", "Route"};
  const std::string problem = ChannelSettingsProblem(settings, names);
  problem_->setText(QString::fromStdString(problem));
  // onChange may still be unset; a non-empty problem keeps settings that cannot open a channel
  // from reaching it.
  if (problem.empty() && onChange) onChange(settings);
}

}  // namespace corvane
