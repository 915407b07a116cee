// The texts a person gives the inventory: controller names, sites, tags, the name of a password's
// environment variable, and ADDRESS[:PORT]. Each check raises PlantError (BadInput) with a message
// that quotes what was refused and says why.
#pragma once

#include <string>

#include "plant/ControllerRow.h"

namespace corvane::plant {

inline constexpr std::size_t kNameLengthLimit = 128;

// A controller's name: not empty, at most kNameLengthLimit bytes, no control character (a line
// break would break every list and file it stands in), no space at either end.
void CheckName(const std::string& name);
// A site: empty, or as a name.
void CheckSite(const std::string& site);
// A tag: as a name, and without ";" (tags are separated by it in a CSV field).
void CheckTag(const std::string& tag);
// Letters, digits and "_", not beginning with a digit.
void CheckVariableName(const std::string& name);

// "10.0.0.5" or "10.0.0.5:40001"; the address as DottedAddress reads it (written back in its plain
// form), the port 1 to 65535, `defaultPort` when none is given.
ControllerReach ParseReach(const std::string& text, int defaultPort);

// The name of a row first met by its address: "10.0.0.5:40001" (a channel other than UDP after it).
std::string AddressName(const ControllerReach& reach);

}  // namespace corvane::plant
