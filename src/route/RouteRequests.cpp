/*
 * Builds the exact bytes of each request the routing exchange sends: four texts, plus one binary
 * DATA.BIN request whose payload follows its header. Each function only joins fixed header text
 * with the values passed in, so scrambling, hashing and the Host value arrive ready-made and no
 * state is kept between calls.
 */
#include "route/RouteRequests.h"

namespace corvane::Kelo {
namespace {

// Concatenates the pieces in order into one new string, so the views only need to stay valid for
// the call itself.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view p : parts) text += p;
  return text;
}

}  // namespace

std::string ChallengeRequest(std::string_view applicationId, std::string_view host,
                             std::string_view serviceId, std::string_view scrambledUser) {
  return Join(
      {"GET /INDEX.XML HTTP/1.1\r\nAccept: */*\r\nAccept-Language: cs\r\nx-aplic: ", applicationId,
       "\r\nAccept-Encoding: gzip, deflate\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT "
       "6.1; MANM)\r\nHost: ",
       host, "\r\nConnection: Keep-Alive\r\ns-kvx: ", serviceId, "\r\nn-user: ", scrambledUser, "\r\n\r\n"});
}

std::string LoginAnswerRequest(std::string_view host, std::string_view loginHash) {
  // The fixed Content-Length of 42 counts a 40-digit hexadecimal hash plus the closing CR LF, so
  // the body length matches only for a hash of exactly 40 characters.
  return Join(
      {"PUT /IAM.TXT HTTP/1.1\r\nHost: ", host,
       "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\nContent-Type: text/plain\r\nContent-Length: "
       "42\r\n\r\n",
       loginHash, "\r\n"});
}

std::string SelectRequest(std::string_view host, std::string_view scrambledName) {
  // The body is the scrambled name plus CR LF; a 4-character name scrambles to 10 digits, giving a
  // length of 12.
  const std::string length = std::to_string(scrambledName.size() + 2);
  return Join({"PUT /PLC.TXT HTTP/1.1\r\nHost: ", host,
               "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\nContent-Type: "
               "text/plain\r\nContent-Length: ",
               length, "\r\n\r\n", scrambledName, "\r\n"});
}

std::vector<uint8_t> DataRequest(int scrambled, const uint8_t* payload, std::size_t length) {
  // Content-Length counts the payload alone because nothing follows it; an empty payload gives
  // "Content-Length: 0" and a request that is header only.
  const std::string header =
      Join({"GET /DATA.BIN HTTP/1.1\r\nu-kvx: U-KVX\r\ne-kvx: ", std::to_string(scrambled),
            "\r\nCache-Control: no-cache\r\nContent-Type: binary\r\nContent-Length: ", std::to_string(length),
            "\r\n\r\n"});
  std::vector<uint8_t> request(header.begin(), header.end());
  if (length > 0) request.insert(request.end(), payload, payload + length);
  return request;
}

std::string LogoutRequest(std::string_view token) {
  return Join({"PUT /CLOSE.TXT HTTP/1.1\r\nCache-Control: no-cache\r\nu-kvx: ", token,
               "\r\nConnection: Close\r\n\r\n"});
}

}  // namespace corvane::Kelo
