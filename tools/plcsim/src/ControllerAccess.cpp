// State access of a Controller for tests and the tool; every call takes the controller's lock.
#include <algorithm>
#include <ctime>

#include "ControllerState.h"
#include "ProgramImage.h"

namespace plcsim {

Faults Controller::faults() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->faults;
}

// Goes through UpdateFaults so that a changed dropEveryNth resets the counter here too.
void Controller::SetFaults(const Faults& faults) {
  UpdateFaults([&](Faults& f) { f = faults; });
}

void Controller::UpdateFaults(const std::function<void(Faults&)>& change) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const int before = impl_->faults.dropEveryNth;
  change(impl_->faults);
  // A new dropEveryNth restarts the count, so with 3 the third request after the change is
  // dropped. silentFromRequest and loseReply count on the same counter and are shifted with it.
  if (impl_->faults.dropEveryNth != before) impl_->requestCount = 0;
}

bool Controller::PeekMemory(uint32_t address, size_t count, std::vector<uint8_t>& out) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // The dynamic blocks are refreshed first so that the read sees their current content. An address
  // the memory map does not answer with Ok is then tried in the config memory.
  impl_->RefreshDynamicBlocks();
  if (impl_->memory.Read(address, count, out) == MemoryAccess::Ok) return true;
  return impl_->configMemory.Read(address, count, out);
}

bool Controller::PokeMemory(uint32_t address, const std::vector<uint8_t>& bytes) {
  // Only the memory map is written; the config memory changes only through Write's checks or
  // SetEepromSwitch.
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->memory.Write(address, bytes.data(), bytes.size()) == MemoryAccess::Ok;
}

bool Controller::PeekArea(int area, uint32_t address, size_t count, std::vector<uint8_t>& out) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Bytes* a = impl_->scratchpad.Area(area);
  // The bound is computed in 64 bits so that an address near 4 GiB plus a count cannot wrap below
  // the area size.
  if (a == nullptr || uint64_t{address} + count > a->size()) return false;
  out.assign(a->begin() + address, a->begin() + address + static_cast<std::ptrdiff_t>(count));
  return true;
}

bool Controller::PokeArea(int area, uint32_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Bytes* a = impl_->scratchpad.Area(area);
  if (a == nullptr || uint64_t{address} + bytes.size() > a->size()) return false;
  std::copy(bytes.begin(), bytes.end(), a->begin() + address);
  return true;
}

size_t Controller::AreaSize(int area) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Bytes* a = impl_->scratchpad.Area(area);
  return a ? a->size() : 0;
}

std::vector<uint8_t> Controller::IdentityBlock() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->memory.IdentityBlock();
}

std::vector<uint8_t> Controller::ProgramHeader() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Bytes& p = impl_->memory.Program();
  // At most kHeaderLength bytes; a smaller program memory is returned whole.
  return Bytes(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(std::min(p.size(), kHeaderLength)));
}

bool Controller::ProgramValid() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->ProgramValid();
}

uint32_t Controller::ProgramSize() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->ProgramSize();
}

uint16_t Controller::StatusWord() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->StatusWord();
}

std::array<uint8_t, 12> Controller::StatusBlock() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->StatusBlock();
}

bool Controller::Running() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->running;
}

void Controller::SetRunning(bool running) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->running = running;
}

void Controller::SetErrorBit(bool error) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->error = error;
}

ClockReading Controller::Clock() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  ClockReading r;
  // Without a clock set by a client, the reading stays at its defaults with set false.
  if (!impl_->clockSet) return r;
  const auto passed =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - impl_->clockSetAt)
          .count();
  // The time runs on with the steady clock from the moment it was set, counted in whole seconds.
  const time_t now = impl_->clockValue + static_cast<time_t>(passed);
  std::tm tm{};
  gmtime_r(&now, &tm);
  r.set = true;
  r.year = tm.tm_year + 1900;
  r.month = tm.tm_mon + 1;
  r.day = tm.tm_mday;
  r.hour = tm.tm_hour;
  r.minute = tm.tm_min;
  r.second = tm.tm_sec;
  // days is the number of UTC midnights passed since the set value, and the weekday cycles through
  // 1 to 7: weekday 7 plus one day gives (7 - 1 + 1) % 7 + 1 = 1.
  const int64_t days =
      (static_cast<int64_t>(now) / 86400) - (static_cast<int64_t>(impl_->clockValue) / 86400);
  r.weekday = static_cast<int>((impl_->clockWeekday - 1 + days) % 7) + 1;
  return r;
}

std::vector<uint16_t> Controller::Commands() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->commands;
}

std::vector<uint8_t> Controller::ConfigBlock() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->configMemory.Block();
}

bool Controller::EepromEnabled() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->configMemory.EepromEnabled();
}

void Controller::SetEepromEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->configMemory.SetEepromSwitch(enabled);
}

bool Controller::EepromBusy() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // UpdateEeprom runs first so that the busy flag reflects the time passed since programming
  // started.
  impl_->UpdateEeprom();
  return impl_->eepromBusy;
}

void Controller::CompleteEepromProgramming() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!impl_->eepromBusy) return;
  // Moving the start a year back makes UpdateEeprom treat the programming time as elapsed,
  // finishing it at once.
  impl_->eepromStart = std::chrono::steady_clock::now() - std::chrono::hours(24 * 365);
  impl_->UpdateEeprom();
}

int Controller::EepromProgrammings() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->UpdateEeprom();
  return impl_->eepromProgrammings;
}

bool Controller::PasswordProtected() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->login.Protected();
}

bool Controller::LoggedIn(const std::string& peer) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->login.LoggedIn(peer);
}

void Controller::ForgetLogins() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->login.Forget();
}

std::optional<std::string> Controller::CardFolder() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->files.Folder();
}

size_t Controller::OpenFileHandles() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->files.OpenHandles();
}

}  // namespace plcsim
