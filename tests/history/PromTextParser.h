/*
 * Parse splits the text at each line end and hands every line to Line, which sends comment lines
 * to Comment and all other lines to Sample. Both write into result_, while current_, closed_,
 * sampled_ and series_ carry across lines the state that the ordering and uniqueness rules need.
 * Tests then query the finished PromText by exact name and label set through Value and Has. A
 * parser object lives for one Parse call only, so no state leaks from one text into the next.
 */
#pragma once
// A strict reader of the Prometheus text exposition format (version 0.0.4), for tests: every line
// must be a HELP, a TYPE or a sample; a family's TYPE comes before its samples and once; a family's
// samples stand together; no series twice; label values use only the three escapes; the text ends
// with a line end. Throws std::runtime_error naming the line that breaks a rule.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::test {

// One sample line as parsed: the name as written (a histogram series keeps its _bucket suffix),
// the unescaped labels and the number.
struct PromSample {
  std::string name;
  // Label values are stored after unescaping, so a test compares against the real text, for
  // example a value with an actual newline in it.
  std::map<std::string, std::string> labels;
  double value = 0;
};

// HELP and TYPE of one family; each stays empty until its comment line is seen, and that emptiness
// is how a second HELP or TYPE is detected.
struct PromFamily {
  std::string type, help;
};

struct PromText {
  // Keyed by the name given in HELP or TYPE, so a family that only has samples has no entry here.
  std::map<std::string, PromFamily> families;
  // Kept in text order.
  std::vector<PromSample> samples;

  // The value of the one sample with this name and labels; throws when there is none.
  double Value(const std::string& name, const std::map<std::string, std::string>& labels = {}) const {
    // Labels must match as a whole map, not as a subset: a sample carrying an extra label is not
    // found. Samples from Parse are unique by series, so the first match is the only match.
    for (const auto& s : samples)
      if (s.name == name && s.labels == labels) return s.value;
    throw std::runtime_error("no sample " + name);
  }
  // Same matching as Value, but it reports absence instead of throwing, for tests that expect no
  // series.
  bool Has(const std::string& name, const std::map<std::string, std::string>& labels = {}) const {
    for (const auto& s : samples)
      if (s.name == name && s.labels == labels) return true;
    return false;
  }
};

// Each Parse call builds its own private parser object, so the member state holds one text at a
// time.
class PromTextParser {
 public:
  static PromText Parse(const std::string& text) {
    PromTextParser parser;
    // An empty text passes this check and the loop below never runs, giving an empty PromText. Any
    // other text must end in a newline, which guarantees that find below always finds one.
    if (!text.empty() && text.back() != '\n')
      throw std::runtime_error("the text does not end with a line end");
    std::size_t start = 0, number = 0;
    // For example "a 1\nb 2\n" yields the lines "a 1" and "b 2"; start then lands exactly on
    // size() and the loop stops. A doubled newline yields an empty line, which Line refuses.
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      // Line numbers count from 1 and appear in every error message.
      parser.Line(text.substr(start, end - start), ++number);
      start = end + 1;
    }
    return parser.result_;
  }

 private:
  // The first character of a metric name: a letter, an underscore or a colon, so "1x" is refused.
  static bool NameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':';
  }
  static bool NameChar(char c) { return NameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

  // Marked noreturn so that callers can go on as if the check passed.
  [[noreturn]] static void Fail(std::size_t number, const std::string& why, const std::string& line) {
    throw std::runtime_error("line " + std::to_string(number) + ": " + why + ": " + line);
  }

  // Advances at past the name, leaving it on the first character after the name, which the caller
  // checks next.
  static std::string MetricName(const std::string& line, std::size_t& at, std::size_t number) {
    const std::size_t begin = at;
    if (at >= line.size() || !NameStart(line[at])) Fail(number, "no metric name", line);
    while (at < line.size() && NameChar(line[at])) ++at;
    return line.substr(begin, at - begin);
  }

  // The family a sample belongs to (histogram and summary series have suffixes).
  std::string FamilyOf(const std::string& name) const {
    // Only these suffixes can join a sample to another family, and only when that base family was
    // already typed histogram or summary.
    for (const char* suffix : {"_bucket", "_sum", "_count"}) {
      const std::string s = suffix;
      // The strict greater-than keeps the base name non-empty, so a sample named "_sum" stays its
      // own family.
      if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
        const std::string base = name.substr(0, name.size() - s.size());
        const auto it = result_.families.find(base);
        // For example, "lat_bucket" after "# TYPE lat histogram" belongs to "lat". A gauge named
        // "x_count" stays "x_count", because no family "x" with a fitting type exists.
        if (it != result_.families.end() && (it->second.type == "histogram" || it->second.type == "summary"))
          return base;
      }
    }
    return name;
  }

  // Tracks which family is open. Leaving a family closes it for good, so "x 1\ny 1\nx{a=\"2\"}
  // 1\n" fails on the third line: x was closed when y began.
  void StartFamily(const std::string& family, std::size_t number, const std::string& line) {
    // Further lines of the open family change nothing.
    if (family == current_) return;
    if (closed_.count(family)) Fail(number, "the family's lines are not together", line);
    // current_ is empty only before the first line, and that empty name is never stored as closed.
    if (!current_.empty()) closed_.insert(current_);
    current_ = family;
  }

  void Line(const std::string& line, std::size_t number) {
    // The text format allows no blank lines.
    if (line.empty()) Fail(number, "empty line", line);
    // Any line starting with '#' is a comment and must be HELP or TYPE; a plain note is refused
    // there.
    if (line[0] == '#') return Comment(line, number);
    Sample(line, number);
  }

  void Comment(const std::string& line, std::size_t number) {
    const bool help = line.rfind("# HELP ", 0) == 0;
    const bool type = line.rfind("# TYPE ", 0) == 0;
    if (!help && !type) Fail(number, "a comment that is neither HELP nor TYPE", line);
    // Both prefixes, "# HELP " and "# TYPE ", are seven characters long, so the name always begins
    // at 7.
    std::size_t at = 7;
    const std::string name = MetricName(line, at, number);
    // A name alone, as in "# TYPE x", is refused: a space and then text must follow.
    if (at >= line.size() || line[at] != ' ') Fail(number, "no text after the name", line);
    const std::string rest = line.substr(at + 1);
    // Comments also open their family, so a HELP placed after another family's samples counts as
    // tearing that family apart.
    StartFamily(name, number, line);
    // Creates the family entry on first sight, which is how a family seen only in comments ends up
    // in result_.families.
    PromFamily& family = result_.families[name];
    if (help) {
      if (!family.help.empty()) Fail(number, "a second HELP", line);
      if (rest.empty()) Fail(number, "an empty HELP", line);
      family.help = rest;
    } else {
      if (!family.type.empty()) Fail(number, "a second TYPE", line);
      // sampled_ holds family names, so a histogram's TYPE is also refused after any of its
      // _bucket samples.
      if (sampled_.count(name)) Fail(number, "TYPE after the family's samples", line);
      static const std::set<std::string> kTypes = {"counter", "gauge", "histogram", "summary", "untyped"};
      if (!kTypes.count(rest)) Fail(number, "an unknown type", line);
      family.type = rest;
    }
  }

  void Sample(const std::string& line, std::size_t number) {
    PromSample sample;
    std::size_t at = 0;
    sample.name = MetricName(line, at, number);
    // Braces are optional; a sample without them has an empty label map.
    if (at < line.size() && line[at] == '{') {
      ++at;
      // Reads label pairs until the closing brace. If the line ends first, the check after the
      // loop reports it.
      while (at < line.size() && line[at] != '}') {
        const std::size_t begin = at;
        // Label names start with a letter or underscore, and may not contain a colon, unlike
        // metric names.
        if (!std::isalpha(static_cast<unsigned char>(line[at])) && line[at] != '_')
          Fail(number, "a bad label name", line);
        while (at < line.size() && (std::isalnum(static_cast<unsigned char>(line[at])) || line[at] == '_'))
          ++at;
        const std::string label = line.substr(begin, at - begin);
        if (label.rfind("__", 0) == 0) Fail(number, "a reserved label name", line);
        // compare with a length of 2 past the end of the line gives a mismatch rather than an
        // exception, so a truncated line fails here cleanly.
        if (line.compare(at, 2, "=\"") != 0) Fail(number, "no =\" after a label name", line);
        at += 2;
        std::string value;
        // Unescapes until the first unescaped quote. "x{a=\"1} 1" runs off the end of the line and
        // fails as unterminated.
        for (;;) {
          if (at >= line.size()) Fail(number, "an unterminated label value", line);
          const char c = line[at++];
          if (c == '"') break;
          if (c == '\\') {
            if (at >= line.size()) Fail(number, "an escape at the end", line);
            const char e = line[at++];
            if (e == 'n')
              value += '\n';
            else if (e == '\\' || e == '"')
              value += e;
            else
              Fail(number, "an unknown escape", line);
          } else {
            value += c;
          }
        }
        // A label given twice within one sample is refused rather than overwritten.
        if (!sample.labels.emplace(label, value).second) Fail(number, "a label twice", line);
        if (at < line.size() && line[at] == ',') ++at;
      }
      if (at >= line.size()) Fail(number, "no closing brace", line);
      ++at;
    }
    // Exactly one space separates the name or labels from the value. A second space would make an
    // empty value token, which fails below.
    if (at >= line.size() || line[at] != ' ') Fail(number, "no blank before the value", line);
    ++at;
    const std::string rest = line.substr(at);
    // Anything after a further space is taken as the time stamp.
    const std::size_t blank = rest.find(' ');
    const std::string valueText = rest.substr(0, blank);
    // These three spellings are matched first and given fixed values, so they do not depend on
    // what strtod accepts.
    if (valueText == "NaN" || valueText == "+Inf" || valueText == "-Inf") {
      sample.value = valueText == "NaN" ? NAN : (valueText[0] == '-' ? -INFINITY : INFINITY);
    } else {
      char* end = nullptr;
      // The whole token must be consumed: "one" leaves end at its first character and fails, and
      // so does an empty token.
      sample.value = std::strtod(valueText.c_str(), &end);
      if (valueText.empty() || *end != '\0') Fail(number, "a value that is no number", line);
    }
    if (blank != std::string::npos) {
      const std::string stamp = rest.substr(blank + 1);
      char* end = nullptr;
      // The time stamp is only checked for being an integer; its value is not kept.
      std::strtoll(stamp.c_str(), &end, 10);
      if (stamp.empty() || *end != '\0') Fail(number, "a time stamp that is no integer", line);
    }
    const std::string family = FamilyOf(sample.name);
    StartFamily(family, number, line);
    // Recorded so that a later TYPE for this family is refused.
    sampled_.insert(family);
    std::string key = sample.name;
    // The labels come in map order, and "\x01" separates the pairs, so the same labels written in
    // another order give the same key and count as the same series.
    for (const auto& [k, v] : sample.labels) key += "\x01" + k + "=" + v;
    if (!series_.insert(key).second) Fail(number, "a series twice", line);
    result_.samples.push_back(std::move(sample));
  }

  PromText result_;
  // The family whose lines are being read; empty before the first line.
  std::string current_;
  // closed_: families left behind; sampled_: families with at least one sample; series_: the name
  // and label keys seen so far.
  std::set<std::string> closed_, sampled_, series_;
};

}  // namespace corvane::test
