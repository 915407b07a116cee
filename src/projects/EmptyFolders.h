// Folders that hold nothing at all: a card folder kept empty on purpose (a controller program's
// target for its logs) has no file to carry it, so archives and loads name it by itself.
#pragma once

#include <string>

#include "base/StringList.h"

namespace corvane {

// Every folder below `folder` (a text ending with "/") that holds no entry at all, each as `folder`
// + its path + "/", in case-insensitive order. Symbolic links are neither followed nor listed; a
// missing folder gives nothing.
StringList EmptyFoldersBelow(const std::string& folder);

}  // namespace corvane
