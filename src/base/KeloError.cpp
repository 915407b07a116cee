/*
 * KeloError holds a message, a code and an optional inner KeloError, forming a chain that
 * ChainText writes from the outermost message inward.
 */
#include "base/KeloError.h"

namespace corvane {

KeloError::KeloError(const std::string& message, std::uint32_t code, std::shared_ptr<const KeloError> inner)
    : std::runtime_error(message), code_(code), inner_(std::move(inner)) {}

KeloError::KeloError(const std::string& message, std::uint32_t code, const std::exception& caught)
    : std::runtime_error(message), code_(code) {
  // Only a caught KeloError is copied in as the inner error; any other exception leaves the chain
  // empty.
  if (const auto* kelo = dynamic_cast<const KeloError*>(&caught)) inner_ = std::make_shared<KeloError>(*kelo);
}

std::string KeloError::ChainText() const {
  std::string text = what();
  for (const KeloError* inner = Inner(); inner != nullptr; inner = inner->Inner()) {
    text += "\n\n";
    text += inner->what();
  }
  return text;
}

std::string ThrowLocation(const std::string& unit, unsigned line) {
  return "Thrown from file " + unit + ", line " + std::to_string(line);
}

}  // namespace corvane
