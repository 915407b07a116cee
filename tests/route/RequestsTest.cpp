/*
 * Pins the exact bytes of each request the route client builds. The challenge, login answer,
 * select and logout texts are compared whole. The binary data request is checked as its header
 * followed by the raw payload.
 */
#include <gtest/gtest.h>

#include <string>

#include "route/RouteRequests.h"

namespace corvane::Kelo {
namespace {

TEST(RouteRequests, TextsAreExactlyWhatTheServiceExpects) {
  EXPECT_EQ(
      ChallengeRequest("APP", "localhost", "SVC", "10CE8B"),
      "GET /INDEX.XML HTTP/1.1\r\nAccept: */*\r\nAccept-Language: cs\r\nx-aplic: APP\r\n"
      "Accept-Encoding: gzip, deflate\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.1; "
      "MANM)\r\nHost: localhost\r\nConnection: Keep-Alive\r\ns-kvx: SVC\r\nn-user: 10CE8B\r\n\r\n");
  const std::string hash(40, 'A');
  // Content-Length 42 is the 40-character hash plus the CRLF sent after it.
  EXPECT_EQ(LoginAnswerRequest("h", hash),
            "PUT /IAM.TXT HTTP/1.1\r\nHost: h\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n"
            "Content-Type: text/plain\r\nContent-Length: 42\r\n\r\n" +
                hash + "\r\n");
  // Content-Length 8 is the six scrambled digits plus CRLF.
  EXPECT_EQ(SelectRequest("h", "10CE8B"),
            "PUT /PLC.TXT HTTP/1.1\r\nHost: h\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n"
            "Content-Type: text/plain\r\nContent-Length: 8\r\n\r\n10CE8B\r\n");
  EXPECT_EQ(LogoutRequest(hash), "PUT /CLOSE.TXT HTTP/1.1\r\nCache-Control: no-cache\r\nu-kvx: " + hash +
                                     "\r\nConnection: Close\r\n\r\n");
}

TEST(RouteRequests, DataRequestCarriesThePayloadBehindItsHeader) {
  const uint8_t payload[] = {0, 1, 2};
  const std::vector<uint8_t> request = DataRequest(1, payload, sizeof payload);
  const std::string header =
      "GET /DATA.BIN HTTP/1.1\r\nu-kvx: U-KVX\r\ne-kvx: 1\r\nCache-Control: no-cache\r\nContent-Type: "
      "binary\r\n"
      "Content-Length: 3\r\n\r\n";
  // The payload follows the blank line raw, with no line end, so the size is the header plus
  // exactly 3.
  ASSERT_EQ(request.size(), header.size() + 3);
  EXPECT_EQ(std::string(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(header.size())),
            header);
  EXPECT_EQ(request.back(), 2);
  // The client tag's length is fixed at 10 characters.
  EXPECT_EQ(kClientTag.size(), 10u);
}

}  // namespace
}  // namespace corvane::Kelo
