#pragma once
// Small helpers the archive tests share: a project entry for a path, and the text of the error an
// action raises.
#include <functional>
#include <string>

#include "base/KeloError.h"
#include "projects/KeloProject.h"

namespace corvane {

inline TKeloProject Entry(const std::string& path, const std::string& dataFolder) {
  TKeloProject entry(dataFolder);
  entry.SetFileName(path);
  return entry;
}

inline std::string KeloErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const KeloError& error) {
    return error.what();
  }
  return "(no error)";
}

}  // namespace corvane
