#pragma once
// The dialogue of a transfer whose card files keep failing, shared by the backup's download and the
// load's upload: the first failure is retried at once; after that the user decides (interactive), or
// the files are retried until three retries were made in all.
#include <cstddef>

#include "operations/OperationContext.h"

namespace corvane {

// What the log and the question say, each with "%d" for the number of files.
struct RetryTexts {
  const char* firstFailure;  // logged before the automatic retry
  const char* stillFailing;  // logged on every later failure
  const char* question;      // asked when interactive
};

// Unattended, failing files are sent again until this many retries were made.
inline constexpr int kUnattendedFileRetries = 3;

// `failedFiles` card files failed after `retries` retries. Logs the failure and decides; true: retry
// only those files, with `retries` one higher and `mode` SLOW ("TRYING AGAIN" and its dots or the
// user's "YES" logged). False: give up, the caller's own ending follows.
bool RetryFailedFiles(OperationContext& ctx, const RetryTexts& texts, bool interactive,
                      std::size_t failedFiles, int& retries, TransferMode& mode);

}  // namespace corvane
