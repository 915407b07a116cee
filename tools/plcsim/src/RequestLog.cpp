/*
 * Collects request records under one mutex. Add keeps the most recent 200000 records in a deque,
 * counts every record per service in a map that trimming never shrinks, and appends the record as
 * one JSON line while a file is open. Records and Counts return copies, so callers never hold the
 * lock while they read.
 */
#include "RequestLog.h"

#include <nlohmann/json.hpp>

#include "Bytes.h"

namespace plcsim {

std::string RecordToJsonLine(const RequestRecord& r) {
  nlohmann::json j;
  j["time"] = r.time;
  j["controller"] = r.controller;
  j["peer"] = r.peer;
  j["sequence"] = r.sequence;
  j["service"] = r.service;
  // A negative subCommand means there is none, and the key is left out.
  if (r.subCommand >= 0) j["subCommand"] = r.subCommand;
  j["length"] = r.data.size();
  j["data"] = ToHex(r.data.data(), r.data.size());
  j["outcome"] = r.outcome;
  if (!r.note.empty()) j["note"] = r.note;
  // Notes may quote bytes from the wire; replace what is not UTF-8 instead of failing.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string RequestLog::OpenFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  file_.open(path, std::ios::app);
  if (!file_) return "cannot open request log " + path;
  return {};
}

void RequestLog::Add(const RequestRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The oldest record is dropped first.
  if (records_.size() >= kMaxKept) records_.pop_front();
  records_.push_back(record);
  ++counts_[record.service];
  if (file_.is_open()) {
    file_ << RecordToJsonLine(record) << '\n';
    // Flushed after each line so that the file is complete up to the last request even if the
    // process ends abruptly.
    file_.flush();
  }
}

std::vector<RequestRecord> RequestLog::Records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {records_.begin(), records_.end()};
}

std::map<int, uint64_t> RequestLog::Counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

void RequestLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
  counts_.clear();
}

}  // namespace plcsim
