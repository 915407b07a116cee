// The controllers a fleet job file names through the plant inventory instead of listing them:
//
//   "inventory": {"site": "plant-a", "tags": ["line-2", "nightly"]}
//
// takes every row of the data folder's Plant.db of that site (without "site": of every site) that
// carries all the tags; retired rows never. Each row becomes an entry of the file's "controllers"
// as if it were written there (its name, address, port, channel and its settings, user and where
// its password comes from), so that it is checked and run exactly as a listed controller is.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane {

struct InventoryEntry {
  nlohmann::json entry;  // as a "controllers" entry of the job file
  std::string where;     // " of the inventory's controller NAME", for messages
  std::string numbered;  // where, without a name that may be too long to show; empty: `where`
};

// The rows `selection` (the "inventory" object) takes from the Plant.db of `dataFolder`, by site
// and name. False with `error` for a selection that cannot be read, a database that cannot be
// opened, or a selection that takes no row (a mistyped site or tag must not make an empty run).
bool InventoryEntries(const nlohmann::json& selection, const std::string& dataFolder,
                      std::vector<InventoryEntry>& entries, std::string& error);

}  // namespace corvane
