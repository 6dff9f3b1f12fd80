// The service's global settings as a client reads them: a request and its answer decoded.
#pragma once

#include "controlprotocol.h"
#include "global.h"
#include "records.h"
#include "testclient.h"

namespace korvane::testing {

// False when no answer came or it did not decode.
inline bool ReadGlobal(TestClient& client, TGlobal& global) {
  client.SendData(dcGlobal, 0);
  const auto answer = client.WaitForData(dcGlobal);
  return answer && Decode(answer->body, global);
}

}  // namespace korvane::testing
