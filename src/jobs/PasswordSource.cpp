/*
 * Fetches an unattended job's password from an environment variable or from a private file,
 * keeping only its first line. The variable path checks the name, refuses an unset or empty value,
 * and hands the name to history::KeepFromHelpers. The file path opens the file once and judges its
 * type, owner, mode and size through fstat on that descriptor. It then reads in chunks into a
 * string reserved ahead of time. That string and the stack buffer are both wiped on every return,
 * on success and on failure alike.
 */
#include "jobs/PasswordSource.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/UniqueFd.h"
#include "history/CredentialHelper.h"
#include "jobs/SecretMemory.h"

namespace corvane {
namespace {

// A password file is a line, not a document; anything longer is the wrong file.
constexpr std::size_t kMaxPasswordFile = 4096;

// Cuts at the first "\r" or "\n": "pw\r\n" gives "pw", text with no line end comes back whole, and
// text that starts with a line end gives "".
std::string FirstLine(const std::string& text) {
  const std::size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace

bool IsVariableName(const std::string& name) {
  // The unsigned char cast keeps std::isdigit and std::isalnum defined for bytes above 127. "_1"
  // passes, while "" and "1A" fail.
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (const char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

bool PasswordFromVariable(const std::string& name, std::string& password, std::string& error) {
  if (!IsVariableName(name)) {
    error = "\"" + name + "\" is not the name of an environment variable";
    return false;
  }
  const char* value = std::getenv(name.c_str());
  // An empty value is refused just like an unset one, so a job never logs in with an empty
  // password.
  if (value == nullptr || *value == '\0') {
    error = "the environment variable " + name + " is not set or empty";
    return false;
  }
  password = FirstLine(value);
  // The variable now holds a controller's password: no git credential helper gets it.
  history::KeepFromHelpers(name);
  return true;
}

bool PasswordFromFile(const std::string& path, std::string& password, std::string& error) {
  // Non-blocking, so that a FIFO put in the file's place cannot hold the run; it is refused below.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    error = "cannot open the password file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    error = "cannot check the password file " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "the password file " + path + " is not a regular file";
    return false;
  }
  // The owner may be the effective user or root; any other owner is refused even when the mode is
  // strict.
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    error = "the password file " + path + " belongs to another user";
    return false;
  }
  // Any group or others bit fails: 0640 is refused and its message shows "0640", while 0600 and
  // 0400 pass.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    error = "the password file " + path + " has mode " + mode +
            "; others can read or change it. Allow its owner alone (chmod 600)";
    return false;
  }
  // The size is checked before reading. The read loop checks again because the file can grow after
  // fstat.
  if (st.st_size > static_cast<off_t>(kMaxPasswordFile)) {
    error = "the password file " + path + " is longer than a password";
    return false;
  }
  std::string content;
  // Room for the longest file accepted, so that growing leaves no copy of it behind in freed memory.
  content.reserve(kMaxPasswordFile + 512);
  char buffer[512];
  // With false, the dumpable flag is left alone; the hold only wipes `content` at every return,
  // the error returns included.
  SecretHold wipe(false);
  wipe.WipeAtEnd(content);
  // This wipes the stack buffer on every way out of the function, so no chunk of the file stays on
  // the stack.
  struct BufferWipe {
    char* bytes;
    std::size_t size;
    ~BufferWipe() { explicit_bzero(bytes, size); }
  } bufferWipe{buffer, sizeof buffer};
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read the password file " + path + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    // Before an append the content holds at most 4096 bytes, and one chunk adds at most 512. The
    // total of at most 4608 never exceeds the reservation, so the string never reallocates.
    if (content.size() > kMaxPasswordFile) {
      error = "the password file " + path + " is longer than a password";
      return false;
    }
  }
  password = FirstLine(content);
  // A file whose first line is empty, such as one starting with a newline, counts as empty.
  if (password.empty()) {
    error = "the password file " + path + " is empty";
    return false;
  }
  return true;
}

}  // namespace corvane
