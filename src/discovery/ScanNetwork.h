#pragma once
// The network scan: both discovery requests broadcast from every local IPv4 interface, every
// identification answer collected.

#include <vector>

#include "DiscoveredPlc.h"
#include "DiscoverySockets.h"
#include "DiscoveryWait.h"

namespace corvane {

enum ScanNetworkError : int {
  kScanStartupFailed = -1,
  kScanWrongVersion = -2,
  kScanReceiveSocketFailed = -3,
  kScanReceiveReuseFailed = -4,
  kScanReceiveNonBlockingFailed = -5,
  kScanReceiveBindFailed = -6,
  kScanLocalPortFailed = -7,
  kScanSendSocketFailed = -8,
  kScanBroadcastFailed = -9,
  kScanSendReuseFailed = -10,
  kScanSendBindFailed = -11,
  kScanConnectFailed = -12,
  kScanFirstSendFailed = -13,
  kScanDrainFailed = -14,
  kScanSecondSendFailed = -15,
  kScanCollectFailed = -16,
};

constexpr std::size_t kMaxAnswerDatagram = 512;

// The most datagrams one read phase (the draining after the first request, the collecting after the
// second) takes from the receive socket. Reading "until none is left" never ends while a sender keeps
// sending (a broadcast storm, or a host flooding the port every broadcast reveals), and each accepted
// answer grows the list; this is far more than a receive buffer holds after one wait, so a real
// network never reaches it.
constexpr std::size_t kMaxDatagramsPerRead = 4096;

// Appends every accepted answer to `answers` and returns how many it appended, or a negative
// ScanNetworkError. Only the low 16 bits of `port` are used. `wait` spends each of the two time-outs
// per interface (SleepWait when empty). No interface: nothing is sent, the result is 0.
int ScanNetwork(int port, int timeoutMs, std::vector<TDiscoveredPLC>& answers, const WaitFunction& wait,
                DiscoverySockets& sockets = SystemSockets());

}  // namespace corvane
