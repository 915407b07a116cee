/*
 * Reads and writes the inventory CSV. Writing emits the header and then one CRLF-ended line per
 * row, with tags joined by ";". Reading has two stages. ReadCsvRecords is a character-by-character
 * state machine that splits the text into records, each with the line it starts on.
 * ReadInventoryCsv checks the header and each record's field count, builds a NewController from
 * the fields, and turns any check's PlantError into a BadInput error naming the source and line.
 */
#include "plant/InventoryCsv.h"

#include "base/SplitText.h"
#include "plant/PlantError.h"
#include "plant/PlantNames.h"

namespace corvane::plant {
namespace {

[[noreturn]] void BadLine(const std::string& source, int line, const std::string& why) {
  throw PlantError(PlantErrorKind::BadInput, source + " line " + std::to_string(line) + ": " + why);
}

std::string JoinedTags(const std::vector<std::string>& tags) {
  std::string text;
  // The separator goes only between tags: {"a","b"} gives "a;b", and no tags give an empty field.
  for (const std::string& tag : tags) text += (text.empty() ? "" : ";") + tag;
  return text;
}

}  // namespace

void WriteInventoryCsvHeader(std::ostream& out) {
  out << kInventoryCsvHeader << "\r\n";
}

void WriteInventoryCsvRow(std::ostream& out, const ControllerRow& row) {
  // The port is written as a bare number. Every text field goes through CsvField.
  out << CsvField(row.name) << ',' << CsvField(row.reach.address) << ',' << row.reach.port << ','
      << CsvField(row.site) << ',' << CsvField(JoinedTags(row.tags)) << ',' << CsvField(row.userName) << ','
      << CsvField(row.passwordEnv) << "\r\n";
}

std::vector<CsvRecord> ReadCsvRecords(std::istream& in, const std::string& source) {
  std::vector<CsvRecord> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;     // inside a quoted field
  bool wasQuoted = false;  // the field began with a quote that is closed now
  bool any = false;        // the record has begun
  int line = 1;
  int recordLine = 1;
  auto endField = [&] {
    record.push_back(field);
    field.clear();
    // Resetting this lets the next field begin with a quote again.
    wasQuoted = false;
  };
  auto endRecord = [&] {
    endField();
    // A blank line is no record.
    if (!(record.size() == 1 && record[0].empty())) records.push_back({recordLine, record});
    record.clear();
    any = false;
  };
  // A spreadsheet saving "CSV UTF-8" puts a byte order mark before the header.
  if (in.peek() == 0xEF) {
    char mark[3] = {};
    in.read(mark, 3);
    if (std::string(mark, 3) != "\xEF\xBB\xBF") {
      in.clear();
      in.seekg(0);
    }
  }
  char c;
  while (in.get(c)) {
    if (quoted) {
      if (c == '"') {
        // A doubled quote inside a quoted field is one literal quote, so "a""b" reads as a"b.
        if (in.peek() == '"') {
          in.get(c);
          field += '"';
        } else {
          quoted = false;
          wasQuoted = true;
        }
      } else {
        // Lines inside a quoted field still count, so later errors name the right line, while
        // recordLine keeps the line where the record began.
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (!any) {
      any = true;
      recordLine = line;
    }
    if (c == ',') {
      endField();
    } else if (c == '\r' && in.peek() == '\n') {
      continue;
    } else if (c == '\n') {
      endRecord();
      ++line;
    } else if (c == '"') {
      // A quote may only open a field, so ab"c and "x""y" fail here.
      if (!field.empty() || wasQuoted)
        BadLine(source, line, "a quote inside a field that does not begin with one");
      quoted = true;
    } else {
      if (wasQuoted) BadLine(source, line, "text after the closing quote of a field");
      field += c;
    }
  }
  // An unclosed quote is reported at the line where its record began.
  if (quoted) BadLine(source, recordLine, "a quoted field is not closed");
  // This keeps a last record that has no final line break.
  if (any) endRecord();
  return records;
}

std::vector<NewController> ReadInventoryCsv(std::istream& in, const std::string& source, int defaultPort) {
  const std::vector<CsvRecord> records = ReadCsvRecords(in, source);
  const std::vector<std::string> header = SplitText(kInventoryCsvHeader, ',');
  // The header must match field for field, so a reordered or padded header is rejected.
  if (records.empty() || records[0].fields != header)
    throw PlantError(PlantErrorKind::BadInput,
                     source + " does not begin with the header line " + std::string(kInventoryCsvHeader));
  std::vector<NewController> controllers;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const std::vector<std::string>& fields = records[i].fields;
    const int number = records[i].line;
    if (fields.size() != header.size())
      BadLine(
          source, number,
          std::to_string(fields.size()) + " fields where the header has " + std::to_string(header.size()));
    NewController controller;
    controller.name = fields[0];
    controller.site = fields[3];
    controller.userName = fields[5];
    controller.passwordEnv = fields[6];
    try {
      const std::string port = fields[2];
      // With an empty port, ParseReach gets only the address and can fall back on defaultPort;
      // otherwise it gets "address:port".
      controller.reach = ParseReach(port.empty() ? fields[1] : fields[1] + ":" + port, defaultPort);
      // An empty tags field adds no tags.
      if (!fields[4].empty())
        for (const std::string& tag : SplitText(fields[4], ';')) controller.tags.push_back(tag);
      CheckName(controller.name);
      CheckSite(controller.site);
      for (const std::string& tag : controller.tags) CheckTag(tag);
      if (!controller.passwordEnv.empty()) CheckVariableName(controller.passwordEnv);
    } catch (const PlantError& error) {
      // A failed check keeps its message, with this record's source and line in front.
      BadLine(source, number, error.what());
    }
    controllers.push_back(std::move(controller));
  }
  return controllers;
}

}  // namespace corvane::plant
