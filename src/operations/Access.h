#pragma once
// What a job brings for a controller that asks for a password: whether someone is there to be asked,
// and the credentials it was given. Handed down whole, from the command line or the window to the
// access loop; the password in it is never logged.
#include <string>

namespace corvane {

struct LoginCredentials {
  std::string user;
  std::string password;
  bool Known() const { return !user.empty() || !password.empty(); }
  bool Complete() const { return !user.empty() && !password.empty(); }
  bool operator==(const LoginCredentials&) const = default;
};

struct Access {
  // Someone may be asked: for the credentials, and the questions an operation asks on its way (which
  // file, whether to retry, whether to keep an incomplete backup).
  bool interactive = false;
  LoginCredentials credentials;

  // The window's: the user is there, and a command brings no credentials.
  static Access Asking() { return Access{true, {}}; }
  bool operator==(const Access&) const = default;
};

}  // namespace corvane
