#include "operations/UtcBias.h"

#include <ctime>
#include <mutex>

namespace corvane {

bool ReadLocalUtcBias(int& biasMinutes) {
  // tzset and the `timezone` global are process-wide; one reader at a time.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  ::tzset();
  biasMinutes = static_cast<int>(::timezone / 60);
  return true;
}

}  // namespace corvane
