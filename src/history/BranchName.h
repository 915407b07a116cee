#pragma once
// The branch that holds one controller's versions: "controllers/" + the site (when a site prefix is
// set) + "/" + the controller's name. Names become ref name levels without losing what tells two
// controllers apart: a byte a ref name cannot hold is written as "%" and two hexadecimal digits
// ("Press 1" -> "Press%201", "192.0.2.10:61682" -> "192.0.2.10%3A61682"), "%" itself too.
#include <optional>
#include <string>

namespace corvane {

inline constexpr const char* kControllerBranchRoot = "controllers/";

// One level of a ref name for `text` (never empty, never "." or ".." or ending in ".lock").
std::string EncodeBranchLevel(const std::string& text);
// The text a level stands for (the inverse of EncodeBranchLevel).
std::string DecodeBranchLevel(const std::string& level);

// "controllers/<site>/<name>", or "controllers/<name>" when `site` is empty.
std::string ControllerBranch(const std::string& site, const std::string& name);

// The controller name of a branch ("controllers/x%201" and "controllers/site/x%201" -> "x 1").
std::optional<std::string> ControllerOfBranch(const std::string& branch);

}  // namespace corvane
