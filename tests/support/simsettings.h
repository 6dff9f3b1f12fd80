// The in-process device simulator and the device library as tests set them up: the
// simulator answers searches on a loopback port of its own and sends no cold start when it
// starts; the library searches only there, with short time-outs. Nothing goes past loopback.
#pragma once

#include "simulator.h"
#include "velmarapi.h"

namespace korvane::testing {

inline sim::TSimOptions QuietSimOptions() {
  sim::TSimOptions options;
  options.SearchPort = 0;
  options.ColdStartAtStart = false;
  return options;
}

// Searches go to `searchPort` on 127.0.0.1, never to the broadcast address.
inline velmarapi::TLibSettings LoopbackLibSettings(int searchPort) {
  velmarapi::TLibSettings settings;
  settings.ConnectTimeoutMs = 1000;
  settings.ReadTimeoutMs = 1000;
  settings.UdpTarget = "127.0.0.1";
  settings.UdpPort = searchPort;
  settings.UdpSearchMs = 300;
  settings.UdpAnswerMs = 300;
  return settings;
}

}  // namespace korvane::testing
