// Whether a login response opens the service, and as what. The administrator's password is
// tried first, then the operator's. Where no administrator password is stored, the built-in
// one opens the service only to root and members of the administrators' group on the local
// socket, and over TCP to peers on this machine only when AllowBuiltInPassword says so. The
// settings file is read afresh for every check, so a password set meanwhile counts at once;
// a settings file that is there but cannot be read refuses every login. Service thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/ip/address.hpp>

#include "passwd.h"
#include "serviceoptions.h"

namespace korvane {

class TServerConnection;

class TLoginCheck {
 public:
  struct TVerdict {
    int32_t Role = 0;     // roNone: refused
    std::string Refusal;  // the log line of a refusal
  };

  enum class TOperatorChange { Stored, Removed, SameAsAdministrator, NotOpened, WriteFailed };

  // `options` must outlive this object.
  TLoginCheck(std::string settingsPath, const TServiceOptions& options);

  // The role that `response` to the challenge of `connection` earns.
  TVerdict Check(const TServerConnection& connection, std::span<const uint8_t> response) const;

  // The role that `password` earns when a network peer at `address` (named `peer` in the log)
  // types it, as on the web board: the same passwords and the same rule for the built-in one
  // as for a TCP connection of the control channel.
  TVerdict CheckPassword(const boost::asio::ip::address& address, const std::string& peer,
                         std::string_view password) const;

  // Stores the operator password that the logged-in `administrator` sent sealed for its
  // connection; an empty one removes it.
  TOperatorChange SetOperatorPassword(const TServerConnection& administrator,
                                      std::span<const uint8_t> sealed) const;

 private:
  struct TKeys {
    TPasswordKey Administrator{};
    bool BuiltIn = false;  // no administrator password is stored
    std::optional<TPasswordKey> Operator;
  };
  // The passwords as stored now; nullopt when the file is there but cannot be read.
  std::optional<TKeys> ReadKeys() const;
  // Whether the built-in password may open the service to `connection`; else `why` is set.
  bool BuiltInAllowed(const TServerConnection& connection, std::string& why) const;
  bool BuiltInAllowed(const char* server, const boost::asio::ip::address& address,
                      const std::string& peer, std::string& why) const;
  // The verdict, with `opens(key)` saying whether the login gave a stored password's key and
  // `builtInAllowed(why)` whether the built-in password may be used; refusal lines name
  // `server`.
  template <class Opens, class BuiltIn>
  TVerdict Decide(const char* server, const std::string& peer, Opens opens,
                  BuiltIn builtInAllowed) const;

  std::string settingsPath_;
  const TServiceOptions& options_;
};

}  // namespace korvane
