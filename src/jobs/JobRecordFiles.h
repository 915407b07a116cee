// JOBS.JSONL and its older parts: the current file grows with every job; an upkeep run moves what
// it holds into a compressed file beside it (JOBS.1.jsonl.gz the newest, JOBS.2.jsonl.gz the one
// before, ...), so that the file a job appends to stays small. Readers take the older parts first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/BoundedRead.h"

namespace corvane {

// JOBS.JSONL is moved aside once it is larger than this.
inline constexpr std::uint64_t kJobRecordRotateBytes = 8 * 1024 * 1024;

// The compressed older parts of the job records at `path`, oldest first.
std::vector<std::string> OlderJobRecordFiles(const std::string& path);

// Each line of the older parts, then of `path`, numbered on from 1 across them all; as
// ReadLinesCapped, a line longer than `limit` ends the reading. A missing current file reads as
// empty.
BoundedReadResult ReadJobRecordLines(const std::string& path, std::uint64_t limit, const LineVisitor& line,
                                     int& tooLongLine);

struct JobRecordRotation {
  bool rotated = false;
  std::string olderFile;  // the new JOBS.1.jsonl.gz
  std::uint64_t bytes = 0;
};

// When the file at `path` holds more than `overBytes`, shifts the older parts up by one and writes
// its content to the new first one, then empties it: under the file's lock, which every job takes
// to append, so that no record is lost or written twice. Throws KeloError with what failed (the
// current file is then left as it was).
JobRecordRotation RotateJobRecords(const std::string& path, std::uint64_t overBytes = kJobRecordRotateBytes);

}  // namespace corvane
