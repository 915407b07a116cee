#pragma once
// The five request texts of the routing exchange, byte for byte. Pure functions: the caller fills
// in scrambled names, hashes and the Host header.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::Kelo {

std::string ChallengeRequest(std::string_view applicationId, std::string_view host,
                             std::string_view serviceId, std::string_view scrambledUser);
std::string LoginAnswerRequest(std::string_view host, std::string_view loginHash);
std::string SelectRequest(std::string_view host, std::string_view scrambledName);
// The header followed by the payload bytes as they go on the wire.
std::vector<uint8_t> DataRequest(int scrambled, const uint8_t* payload, std::size_t length);
std::string LogoutRequest(std::string_view token);

// Ten characters every client mixes into its logout token; the service checks them.
inline constexpr std::string_view kClientTag = "KVX-CLIENT";

}  // namespace corvane::Kelo
