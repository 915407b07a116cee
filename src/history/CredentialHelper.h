#pragma once
// Credentials for an https remote from the user's git credential helpers, asked the way git asks
// them (gitcredentials(7)): "get" with the protocol, host and path on standard input, "username="
// and "password=" lines back. Corvane never stores a credential itself.
#include <optional>
#include <string>
#include <vector>

namespace corvane::history {

struct HelperCredential {
  std::string user, password;
};

// The "key=value" lines a helper reads for `url` (user given when the URL names one).
std::string CredentialRequest(const std::string& url, const std::string& user);
// The credential in a helper's answer; nothing unless it has both a user and a password.
std::optional<HelperCredential> ParseCredentialAnswer(const std::string& answer);

// Runs one configured helper ("store", "cache --timeout 60", "/usr/bin/x", "!shell text") with
// "get" and `request` on its standard input; it gets `timeoutMs` to answer and is killed after.
// Nothing when it fails, says nothing or does not answer in time.
std::optional<HelperCredential> AskHelper(const std::string& helper, const std::string& request,
                                          int timeoutMs);

// Environment variables that hold a secret of this program, such as a controller's password: no
// helper (a program of anyone's making) gets them. CORVANE_PASSWORD always is one; a job names
// the others it reads a password from.
inline constexpr const char* kControllerPasswordVariable = "CORVANE_PASSWORD";
void KeepFromHelpers(const std::string& variable);
// The environment a helper runs with: this process's, less those variables, with git's program
// folder on the search path and no terminal prompt.
std::vector<std::string> HelperEnvironment();

// The helpers in the order git asks them, from the values of "credential.helper" (an empty value
// forgets the ones before it).
std::vector<std::string> ActiveHelpers(const std::vector<std::string>& configured);

}  // namespace corvane::history
