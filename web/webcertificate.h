// The board's HTTPS certificate: a self-signed pair that the service makes when none is named,
// and the fingerprint by which a user recognises it in the browser. Any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvane {

class TWebCertificate {
 public:
  // Makes a self-signed certificate (ECDSA P-256, SHA-256, ten years) for `hosts` (IP
  // addresses and names, given as subject alternative names; the first is its common name)
  // and writes it to `certPath` and its key to `keyPath` (mode 0600), each file replaced
  // whole. False with `error` set when it cannot.
  static bool MakeSelfSigned(const std::string& certPath, const std::string& keyPath,
                             const std::vector<std::string>& hosts, std::string& error);

  // The SHA-256 fingerprint of the first certificate in the PEM file `certPath`, as browsers
  // show it ("AB:CD:..."); nullopt with `error` set when the file holds none.
  static std::optional<std::string> Fingerprint(const std::string& certPath, std::string& error);
};

}  // namespace korvane
