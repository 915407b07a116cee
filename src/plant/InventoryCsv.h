// The inventory as a CSV file (RFC 4180: fields with a comma, a quote or a line break are quoted,
// a quote doubled), for a plant list kept in a spreadsheet. One header line:
// name,address,port,site,tags,user,passwordEnv; tags are separated by ";" inside their field.
// A password file's path is not part of it: such rows are given one with corvane-plant add.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "base/CsvField.h"
#include "plant/ControllerRow.h"

namespace corvane::plant {

inline constexpr const char* kInventoryCsvHeader = "name,address,port,site,tags,user,passwordEnv";

void WriteInventoryCsvHeader(std::ostream& out);
void WriteInventoryCsvRow(std::ostream& out, const ControllerRow& row);

// The records of a CSV text: fields, quoted or not, a quoted one across line breaks; lines end in
// LF or CRLF. A quote in the middle of an unquoted field, text after a closing quote, or a quote
// left open raises PlantError (BadInput) naming `source` and the line.
struct CsvRecord {
  int line = 0;  // where the record begins, from 1
  std::vector<std::string> fields;
};
std::vector<CsvRecord> ReadCsvRecords(std::istream& in, const std::string& source);

// The controllers of an inventory CSV file; the header must be the one above. A missing port is
// `defaultPort`. Every field is checked as corvane-plant add checks it; the first fault raises
// PlantError naming `source` and its line.
std::vector<NewController> ReadInventoryCsv(std::istream& in, const std::string& source, int defaultPort);

}  // namespace corvane::plant
