#pragma once
// The Settings page's choice of channel: the kind, and the fields of the chosen kind only (serial
// port, baud rate and station; station; routing service, user and controller name). What keeps the
// settings from opening a channel is shown under the fields. The routing service's password has no
// field: it comes from CORVANE_ROUTE_PASSWORD.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <functional>

#include "protocol/ChannelSettings.h"

namespace corvane {

class ChannelSettingsBox : public QGroupBox {
 public:
  ChannelSettingsBox(const ChannelSettings& initial, QWidget* parent);

  // The settings as the fields show them (without the password).
  ChannelSettings Settings() const;
  // Called when the kind is chosen or a field is left, with settings that can open a channel.
  std::function<void(const ChannelSettings&)> onChange;

 private:
  void ShowKindFields();
  void Changed();

  QComboBox* kind_ = nullptr;
  struct Field {
    QLabel* label;
    QLineEdit* edit;
  };
  Field com_{}, baud_{}, station_{}, route_{}, routeUser_{}, routePlc_{};
  QLabel* problem_ = nullptr;
};

}  // namespace corvane
