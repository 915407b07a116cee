// The core's texts (UTF-8 std::string) as the widgets take them.
#pragma once

#include <QString>
#include <string>

namespace corvane {

inline QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace corvane
