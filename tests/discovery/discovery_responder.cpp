// A stand-in controller for the namespace scan test.
//
//   discovery_responder --bind ADDRESS --port PORT [--report-fd FD] [--no-link-status] --answer SPEC...
//
// SPEC is "good:CPU:TEXT2:TEXT3:FIRMWARE" or one of the broken answers "six", "badstart", "badend",
// "overrun"; every identification request gets all answers in the given order. After binding it prints
// "ready PORT"; after answering each request it writes one byte to the report descriptor. It ends when
// its standard input closes.

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "IdentAnswerBuilder.h"
#include "UdpResponder.h"

namespace {

using corvane::test::BrokenAnswer;
using corvane::test::BuildIdentAnswer;
using corvane::test::IdentTexts;

bool ParseAnswer(const std::string& spec, std::vector<std::uint8_t>& datagram) {
  const IdentTexts filler{"BROKEN", "", "X", "0.0"};
  if (spec == "six") {
    datagram = BuildBrokenAnswer(BrokenAnswer::kSixBytes, filler);
  } else if (spec == "badstart") {
    datagram = BuildBrokenAnswer(BrokenAnswer::kWrongStart, filler);
  } else if (spec == "badend") {
    datagram = BuildBrokenAnswer(BrokenAnswer::kWrongEnd, filler);
  } else if (spec == "overrun") {
    datagram = BuildBrokenAnswer(BrokenAnswer::kTextsOverrun, filler);
  } else if (spec.rfind("good:", 0) == 0) {
    std::string fields[4];
    std::size_t start = 5;
    for (int i = 0; i < 4; ++i) {
      const std::size_t colon = spec.find(':', start);
      if (i < 3 && colon == std::string::npos) return false;
      fields[i] = spec.substr(start, i < 3 ? colon - start : std::string::npos);
      start = colon + 1;
    }
    datagram = BuildIdentAnswer({fields[0], fields[1], fields[2], fields[3]});
  } else {
    return false;
  }
  return true;
}

bool InputClosed() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) <= 0) return false;
  char byte;
  return read(STDIN_FILENO, &byte, 1) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string bindAddress = "0.0.0.0";
  int port = 0;
  int reportFd = -1;
  corvane::test::ResponderScript script;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--bind" && hasValue) {
      bindAddress = argv[++i];
    } else if (option == "--port" && hasValue) {
      port = std::atoi(argv[++i]);
    } else if (option == "--report-fd" && hasValue) {
      reportFd = std::atoi(argv[++i]);
    } else if (option == "--no-link-status") {
      script.answerLinkStatus = false;
    } else if (option == "--answer" && hasValue) {
      std::vector<std::uint8_t> datagram;
      if (!ParseAnswer(argv[++i], datagram)) {
        std::fprintf(stderr, "discovery_responder: bad answer %s\n", argv[i]);
        return 2;
      }
      script.identAnswers.push_back(std::move(datagram));
    } else {
      std::fprintf(stderr, "discovery_responder: unknown option %s\n", option.c_str());
      return 2;
    }
  }

  in_addr address{};
  if (inet_pton(AF_INET, bindAddress.c_str(), &address) != 1) return 2;
  corvane::test::UdpResponder responder(std::move(script));
  if (!responder.Bind(address.s_addr, static_cast<std::uint16_t>(port))) {
    std::fprintf(stderr, "discovery_responder: bind failed: %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("ready %u\n", static_cast<unsigned>(responder.Port()));
  std::fflush(stdout);

  while (!InputClosed()) {
    const int sent = responder.ServeOne(100);
    if (sent == -2) return 1;
    if (sent >= 0 && reportFd >= 0) {
      const char done = 'a';
      if (write(reportFd, &done, 1) != 1) return 1;
    }
  }
  return 0;
}
