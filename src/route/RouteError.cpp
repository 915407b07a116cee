/*
 * Builds and throws the tunnel client's KeloError values. Each text gets a line break and the
 * "keloroute" location line appended, and MessageOf strips that location again by cutting at the
 * first line break.
 */
#include "route/RouteError.h"

namespace corvane::Kelo {
namespace {

std::string Located(const char* text, unsigned line) {
  return std::string(text) + "\n" + ThrowLocation("keloroute", line);
}

}  // namespace

void Raise(uint32_t errorCode, const char* text, unsigned line) {
  throw KeloError(Located(text, line), errorCode);
}

void RaiseWrapped(uint32_t errorCode, const char* text, unsigned line, const std::exception& caught) {
  throw KeloError(Located(text, line), errorCode, caught);
}

std::string MessageOf(const KeloError& error) {
  const std::string text = error.what();
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace corvane::Kelo
