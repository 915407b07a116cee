// JSON of outside origin (manifests in archives, job files, former results) parsed with its
// nesting bounded: a document nested thousands of levels deep is refused while it is parsed,
// before anything walks it, instead of exhausting the stack of whatever walks it later.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace corvane {

// Deeper than any genuine document of this system, shallow enough for any recursive walk.
inline constexpr int kJsonDepthLimit = 64;

struct JsonReadOptions {
  bool allowComments = false;  // "//" and "/* */" comments, as job files may hold them
  int maxDepth = kJsonDepthLimit;
  // The parser's reason quotes the text it last read; a document that may hold a secret (a job
  // file) is named by the byte position only.
  bool quoteDocument = true;
};

// Parses `text`. Throws KeloError naming `source` (a file name): "<source> is nested deeper than
// 64 levels: refused" or "<source> is not valid JSON: <the parser's reason>" ("<source> is not valid
// JSON (at byte N)" without `quoteDocument`).
nlohmann::json ParseJsonBounded(const std::string& text, const std::string& source,
                                const JsonReadOptions& options = {});

// The file read whole within kWholeFileLimit (ReadWholeFileCapped), then parsed as above.
nlohmann::json ReadJsonFileBounded(const std::string& path, const JsonReadOptions& options = {});

}  // namespace corvane
