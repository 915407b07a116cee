// The general error object of the project, archive and tunnel code: a message, an optional
// numeric code and an optional inner error that it wraps.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace corvane {

class KeloError : public std::runtime_error {
 public:
  explicit KeloError(const std::string& message, std::uint32_t code = 0,
                     std::shared_ptr<const KeloError> inner = nullptr);
  // Wraps a caught error; an error of another kind is not kept as inner error.
  KeloError(const std::string& message, std::uint32_t code, const std::exception& caught);

  // 0 when the error carries no code.
  std::uint32_t Code() const noexcept { return code_; }
  // The wrapped error, or nullptr.
  const KeloError* Inner() const noexcept { return inner_.get(); }
  // The message followed, for each inner error in turn, by a blank line and that error's message.
  std::string ChainText() const;

 private:
  std::uint32_t code_;
  std::shared_ptr<const KeloError> inner_;
};

// "Thrown from file <unit>, line <line>": the location line that ends coded error texts.
std::string ThrowLocation(const std::string& unit, unsigned line);

}  // namespace corvane
