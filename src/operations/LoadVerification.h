#pragma once
// The proof of a load: everything it wrote is read back the way it was sent (same engine, same
// transfer mode) and compared byte for byte with the project's files.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operations/LoadOperation.h"
#include "operations/TransferEngine.h"
#include "operations/VerifiedPart.h"

namespace corvane {

inline constexpr const char* kVerificationFailed = "Verification failed!";
inline constexpr const char* kVerifyingTitle = "VERIFYING PROJECT";
// Results of VerifyLoad beside the engine's 1 (access refused) and 2 (canceled).
inline constexpr int kVerified = 0;
inline constexpr int kVerifyDiffers = 3;
inline constexpr int kVerifyReadFailed = -1;

// Where two byte strings first differ: nothing when they are equal; the length of the shorter one
// when one is the beginning of the other.
std::optional<std::size_t> FirstDifference(const std::vector<uint8_t>& expected,
                                           const std::vector<uint8_t>& actual);

// The program header's byte whose high bits the controller sets while the program runs.
inline constexpr std::size_t kRunTimeBitsByte = 12;

// Compares what a controller returns for a program with the project's file: a download clears the
// run-time bits of header byte 12, so the file's byte 12 is compared with those bits cleared too.
std::optional<std::size_t> ProgramCodeDifference(std::vector<uint8_t> projectCode,
                                                 const std::vector<uint8_t>& read);

// Logs the title and one line per part ("... Ok", "... DIFFERS at byte N", "... MISSING"); N counts
// from 0, and `parts` receives the same, part by part. `scratch` (ending with "/") receives the
// card files' read-back copies and is removed afterwards.
int VerifyLoad(TransferEngine& engine, OperationContext& ctx, const LoadPlan& plan,
               const std::string& address, TransferMode mode, const std::string& scratch,
               std::vector<VerifiedPart>& parts);

}  // namespace corvane
