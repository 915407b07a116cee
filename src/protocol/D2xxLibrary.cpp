/*
 * Loads the D2XX shared library on demand and counts holds on it. All state lives in one
 * function-local object, guarded by one mutex. Acquire resolves every entry point before
 * publishing the table. Release unloads the library at zero holds and clears the table. A new path
 * takes effect only at the next load, because a loaded library is kept until its last hold goes.
 */
#include "protocol/D2xxLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace corvane::d2xx {
namespace {

struct Loaded {
  std::mutex mutex;
  std::string path = "libftd2xx.so";
  void* library = nullptr;
  int holds = 0;
  EntryPoints entries;
};

// Constructed on first use, so calls made during static initialisation still find the mutex ready.
Loaded& State() {
  static Loaded state;
  return state;
}

template <typename Function>
bool Find(void* library, const char* name, Function& out) {
  out = reinterpret_cast<Function>(::dlsym(library, name));
  return out != nullptr;
}

// The && chain stops at the first missing name. SetDataCharacteristics is looked up outside the
// chain, so when it is absent it stays null without failing the load.
bool FindAll(void* library, EntryPoints& e) {
  const bool required =
      Find(library, "FT_ListDevices", e.ListDevices) && Find(library, "FT_Open", e.Open) &&
      Find(library, "FT_Close", e.Close) && Find(library, "FT_ResetDevice", e.ResetDevice) &&
      Find(library, "FT_SetBaudRate", e.SetBaudRate) &&
      Find(library, "FT_SetFlowControl", e.SetFlowControl) && Find(library, "FT_Purge", e.Purge) &&
      Find(library, "FT_Write", e.Write) && Find(library, "FT_Read", e.Read) &&
      Find(library, "FT_GetQueueStatus", e.GetQueueStatus) &&
      Find(library, "FT_GetDeviceInfo", e.GetDeviceInfo) &&
      Find(library, "FT_GetLatencyTimer", e.GetLatencyTimer) &&
      Find(library, "FT_SetLatencyTimer", e.SetLatencyTimer);
  Find(library, "FT_SetDataCharacteristics", e.SetDataCharacteristics);
  return required;
}

}  // namespace

void SetLibraryPath(const std::string& path) {
  std::lock_guard<std::mutex> guard(State().mutex);
  State().path = path;
}

std::string LibraryPath() {
  std::lock_guard<std::mutex> guard(State().mutex);
  return State().path;
}

const EntryPoints* Acquire() {
  Loaded& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  if (s.library == nullptr) {
    // RTLD_NOW resolves all the library's symbols at load time, so an unresolvable dependency
    // fails here rather than inside a later call.
    void* library = ::dlopen(s.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    // The entry points are filled into a local first, so a failed lookup leaves the shared state
    // untouched and unloaded.
    EntryPoints entries;
    if (!FindAll(library, entries)) {
      ::dlclose(library);
      return nullptr;
    }
    s.library = library;
    s.entries = entries;
  }
  ++s.holds;
  return &s.entries;
}

void Release() {
  Loaded& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  // A Release with no hold outstanding does nothing. Otherwise the count drops, and only the last
  // hold unloads the library.
  if (s.holds == 0 || --s.holds > 0) return;
  ::dlclose(s.library);
  s.library = nullptr;
  s.entries = EntryPoints{};
}

}  // namespace corvane::d2xx
