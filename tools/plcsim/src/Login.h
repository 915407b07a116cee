#pragma once
// Password protection: the login challenge per peer, the check of the answer, and which peers are in.
#include <chrono>
#include <map>
#include <random>
#include <string>

#include "Bytes.h"

namespace plcsim {

// The user-name encoding of the login request: a running 8-bit sum of (255 - c), each new sum written
// as two upper-case hexadecimal digits.
std::string EncodeUserName(const std::string& user);

class LoginState {
 public:
  void Configure(std::string user, std::string password, bool perHost);
  bool Protected() const { return !password_.empty(); }
  bool LoggedIn(const std::string& peer) const;
  void Forget() {
    granted_.clear();
    challenges_.clear();
  }

  // Service 44 sub-command 1: the 26-byte login information for this peer (with a fresh challenge).
  Bytes Info(const std::string& peer);
  // Service 44 sub-command 2: checks the 63-byte request; returns the 26-byte answer.
  Bytes Answer(const std::string& peer, const uint8_t* request, size_t n);

 private:
  std::string Key(const std::string& peer) const;

  std::string user_;
  std::string password_;
  bool perHost_ = false;
  std::map<std::string, std::string> challenges_;
  std::map<std::string, bool> granted_;
  std::mt19937 random_{std::random_device{}()};
};

}  // namespace plcsim
