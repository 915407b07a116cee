#pragma once
// Keeps libgit2 initialised while an owner lives (the library counts its users), without its
// header reaching the owner's users.
namespace corvane::history {

class GitLibrary {
 public:
  GitLibrary();
  ~GitLibrary();
  GitLibrary(const GitLibrary&);
  GitLibrary& operator=(const GitLibrary&) { return *this; }
};

}  // namespace corvane::history
