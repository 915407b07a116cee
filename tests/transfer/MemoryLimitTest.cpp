// A controller that reports a size no memory can hold: the operation fails with its code and the
// handle is closed; the process never aborts. The child process runs under an address-space limit
// so the allocation really fails.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "FakeController.h"
#include "LoopbackParams.h"
#include "protocol/ErrorCodes.h"
#include "protocol/SynPlcCom.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define CORVANE_SANITIZED 1
#endif
#endif

namespace corvane::test {
namespace {

long VirtualSizeBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7)) * 1024;
  return 0;
}

// Runs `operation` in a child whose address space may grow by only 256 MiB more; returns the
// LastError it ended with, or -1 when the child did not end normally (an abort, for instance).
int RunLimited(uint16_t port, const std::function<bool(TSynPlcCom&)>& operation) {
  const pid_t child = fork();
  if (child == 0) {
    const rlim_t limit = static_cast<rlim_t>(VirtualSizeBytes()) + (256L << 20);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(200);
    TSynPlcCom com;
    if (com.OpenChannel("E", test::LoopbackParams(port, 2000, 0)) != 0) _exit(201);
    if (operation(com)) _exit(202);
    _exit(static_cast<int>(com.LastError - 3000));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) + 3000 : -1;
}

class MemoryLimitTest : public testing::Test {
 protected:
  void SetUp() override {
#ifdef CORVANE_SANITIZED
    GTEST_SKIP() << "the sanitizer's shadow memory cannot live under an address-space limit";
#endif
  }
};

TEST_F(MemoryLimitTest, UnholdableFileSizeFailsTheReadAndClosesTheFile) {
  FakeController plc;
  plc.Intercept([](const Request& r) -> std::optional<Answer> {
    if (r.service == 40 && r.data[0] == 2) return Answer::With(FileInfoReply(0, 5, 0xFFFFFFFF));
    return std::nullopt;
  });
  const int code = RunLimited(plc.Port(), [](TSynPlcCom& com) {
    std::vector<uint8_t> data;
    return com.ReadPlcFile("//HUGE.BIN", data);
  });
  EXPECT_EQ(code, static_cast<int>(err::PlcFileReadFailed));
  const auto files = plc.FileRequests();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].sub, 3);
  EXPECT_EQ(files[1].handle, 5);
}

TEST_F(MemoryLimitTest, UnholdableListingSizeFailsTheListingAndClosesTheDirectory) {
  FakeController plc;
  plc.Intercept([](const Request& r) -> std::optional<Answer> {
    if (r.service == 40 && r.data[0] == 2) return Answer::With(FileInfoReply(0, 6, 0xFFFFFFFF));
    return std::nullopt;
  });
  const int code = RunLimited(plc.Port(), [](TSynPlcCom& com) {
    std::string list;
    return com.ListPlcDirectory("//", list);
  });
  EXPECT_EQ(code, static_cast<int>(err::PlcListingFailed));
  const auto files = plc.FileRequests();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].sub, 3);
}

}  // namespace
}  // namespace corvane::test
