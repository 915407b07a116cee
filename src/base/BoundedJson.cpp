/*
 * Parses JSON text with nlohmann::json while a parser callback refuses any object or array opened
 * at the depth limit, and turns every parse failure into a KeloError that names the source.
 * ReadJsonFileBounded first reads the file under the size cap, then parses it the same way.
 */
#include "base/BoundedJson.h"

#include "base/BoundedRead.h"
#include "base/KeloError.h"

namespace corvane {
namespace {

struct TooDeep {};

}  // namespace

nlohmann::json ParseJsonBounded(const std::string& text, const std::string& source,
                                const JsonReadOptions& options) {
  using json = nlohmann::json;
  // `depth` counts the containers already open around the one that starts: the document's own
  // object or array starts at 0.
  const json::parser_callback_t bound = [&options](int depth, json::parse_event_t event, json&) {
    // With the default limit of 64, a container opened inside 64 others has depth 64 and throws,
    // so at most 64 levels are accepted.
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= options.maxDepth)
      throw TooDeep{};
    return true;
  };
  try {
    // The third argument makes failures throw instead of returning a discarded value; the fourth
    // lets comments through.
    return json::parse(text, bound, true, options.allowComments);
  } catch (const TooDeep&) {
    throw KeloError(source + " is nested deeper than " + std::to_string(options.maxDepth) +
                    " levels: refused");
  } catch (const json::parse_error& e) {
    if (!options.quoteDocument)
      throw KeloError(source + " is not valid JSON (at byte " + std::to_string(e.byte) + ")");
    throw KeloError(source + " is not valid JSON: " + e.what());
  } catch (const json::exception& e) {
    if (!options.quoteDocument) throw KeloError(source + " is not valid JSON");
    throw KeloError(source + " is not valid JSON: " + e.what());
  }
}

nlohmann::json ReadJsonFileBounded(const std::string& path, const JsonReadOptions& options) {
  return ParseJsonBounded(ReadWholeFileCapped(path), path, options);
}

}  // namespace corvane
