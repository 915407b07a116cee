#pragma once
// A routing-service simulator in front of an in-process controller simulator, and helpers to look
// into the chain of a tunnel error.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SimSupport.h"
#include "base/KeloError.h"
#include "route/RouteError.h"
#include "routesim/RouteSimulator.h"

namespace corvane::test {

inline constexpr const char* kRouteUser = "tech";
inline constexpr const char* kRoutePassword = "s3cret-Pw0rd";
inline constexpr const char* kRoutePlc = "PUMPS-1";

// plcsim with the series K example, and routesim that knows it as kRoutePlc.
struct RouteLab {
  std::unique_ptr<plcsim::Simulator> plc;
  std::unique_ptr<routesim::RouteSimulator> route;

  RouteLab() {
    plc = StartExampleSimulator("series-k.json");
    if (!plc) return;
    routesim::RouteSimConfig config;
    config.users[kRouteUser] = kRoutePassword;
    config.controllers[kRoutePlc] = {"127.0.0.1", plc->Port(0)};
    config.forwardTimeoutMs = 1000;
    route = std::make_unique<routesim::RouteSimulator>(config);
    std::string error;
    if (!route->Start(error)) {
      ADD_FAILURE() << "routesim did not start: " << error;
      route.reset();
    }
  }
  uint16_t Port() const { return route ? route->Port() : 0; }
  // Requests of one kind, as "<request> <note>" in order.
  std::vector<std::string> Events(int connection = 0) const {
    std::vector<std::string> out;
    for (const auto& e : route->Events())
      if (connection == 0 || e.connection == connection) out.push_back(e.request + " " + e.note);
    return out;
  }
};

struct ChainLink {
  std::string message;  // without the location line
  uint32_t code;
};

inline std::vector<ChainLink> Chain(const KeloError& error) {
  std::vector<ChainLink> chain;
  for (const KeloError* e = &error; e != nullptr; e = e->Inner())
    chain.push_back({Kelo::MessageOf(*e), e->Code()});
  return chain;
}

}  // namespace corvane::test
