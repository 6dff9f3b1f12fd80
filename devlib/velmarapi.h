// velmarapi: access to Tessaro and Oberin devices. Traps in, values and setup documents
// over HTTP, UDP search and network configuration. Transport: devlib/PROTOCOL.md. Captured
// trap datagrams are read again through TTrapGate (trapgate.h), as the receiver reads them.
//
// Operations return -1 on failure unless said otherwise and may be called from any thread.
// Notifications run on library threads (one XML/UDP worker, one trap thread); a handler may
// call library operations but must not wait for a phase of an XML thread (it would wait for
// its own thread). Every XML and UDP notification carries the caller's user value.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lock.h"
#include "records.h"

namespace velmarapi {

constexpr int kXmlThreadCount = 100;  // thread ids are 0..99
constexpr size_t kCredentialBytes = 99;

// Phases of an XML thread (XmlPhaseDone, XmlWaitPhase, status notification).
constexpr int kPhaseOpen = 0;           // thread open; reached by XmlOpen without network
constexpr int kPhaseValues = 2;         // values round finished with values from a device
constexpr int kPhaseSetupRead = 3;      // outputs record of a setup read in
constexpr int kPhaseSetupAnswered = 7;  // outputs record answering a setup document in
constexpr int kStatusError = -1;        // status notification: the request failed

// Library settings; tests shorten the time-outs and point the search at loopback.
struct TLibSettings {
  int ConnectTimeoutMs = 3000;
  int ReadTimeoutMs = 5000;  // whole answer, after the connection stands
  size_t MaxAnswerBytes = 1024 * 1024;
  int MaxParallel = 16;  // device requests under way at once per XML thread
  std::string UdpTarget = "255.255.255.255";
  int UdpPort = 30501;
  int UdpSearchMs = 2000;  // how long a search collects answers
  int UdpAnswerMs = 2000;  // how long a configuration write waits for its answer
  // Receive buffer of the trap socket: a burst of traps waits here while the handlers work.
  // The kernel counts about 1 KiB per small datagram, so this holds a burst of ~25,000.
  int TrapReceiveBufferBytes = 32 * 1024 * 1024;
};

// Parameter block of XmlOpen/XmlAddDevice. Pair 1 authorises reading, pair 2 changing; the
// library cuts each text to kCredentialBytes bytes.
struct TXmlParams {
  std::string User1;
  std::string Password1;
  std::string User2;
  std::string Password2;
};

// Notification table of one XML thread; an empty entry is not called. The numbers are the
// table entries the callers know.
struct TXmlHandlers {
  // 0: device `index` finished its values request; values null when it failed.
  std::function<void(int thread, intptr_t user, int index, const TValues* values, TCounts counts)>
      Values;
  // 1: setup read finished; outputs null when it failed.
  std::function<void(int thread, intptr_t user, const TOutputs* outputs)> SetupRead;
  // 2: every device of the values round finished.
  std::function<void(int thread, intptr_t user)> AllDone;
  // 4: the device answered a setup document; outputs null when it failed.
  std::function<void(int thread, intptr_t user, const TOutputs* outputs)> SetupAnswered;
  // 5: status: the phase reached, or kStatusError.
  std::function<void(int thread, intptr_t user, int status)> Status;
  // 7: raw answer text of a query document, before it is delivered as values.
  std::function<void(int thread, intptr_t user, const std::string& answer)> QueryAnswer;
};

// Why a trap datagram that was an SNMP message was not delivered.
enum class TTrapRefusal {
  Version,          // its SNMP version is not accepted
  Community,        // v1/v2c with another community than the accepted one
  UnknownUser,      // v3 user name not configured
  UnknownEngineId,  // v3 user known, but not for the engine ID the message names
  SecurityLevel,    // v3 below the level its user is configured for
  Authentication,   // v3 digest wrong (wrong key)
  Decryption,       // v3 could not be decrypted (wrong privacy key)
  TimeWindow,       // v3 outside the sender's time window (replayed or clock jump)
};
constexpr int kTrapRefusalCount = 8;

// One datagram that the trap socket delivered, as the Received handler sees it.
struct TTrapDatagram {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  uint32_t Address = 0;  // the sender's IPv4 address, host order
  uint16_t Port = 0;     // the sender's port
};

struct TTrapHandlers {
  intptr_t User = 0;  // passed to every handler
  std::function<void(intptr_t user, const TBinaryTrap& trap)> Binary;
  std::function<void(intptr_t user, const TSensorTrap& trap)> Sensor;
  std::function<void(intptr_t user, const TColdStartTrap& trap)> ColdStart;
  // Called for every refused message; `source` is the sender's address.
  std::function<void(intptr_t user, TTrapRefusal reason, const std::string& source)> Refused;
  // Called after the handlers of each batch of datagrams that one read took in, so that
  // their work can be handed on together.
  std::function<void(intptr_t user)> BatchEnd;
  // Called with each batch of datagrams one read took in, before any of them is decoded:
  // every whole IPv4 datagram that reached the port, traps or not. `received` is when the
  // read returned. The bytes are valid during the call only; it runs on the trap thread,
  // ahead of every trap of the batch, so it must be quick.
  std::function<void(intptr_t user, const TTrapDatagram* datagrams, size_t count,
                     std::chrono::system_clock::time_point received)>
      Received;
};

// SNMP versions the trap receiver accepts (a bit set).
enum TTrapVersion : unsigned { kTrapV1 = 1, kTrapV2c = 2, kTrapV3 = 4 };
constexpr unsigned kAllTrapVersions = kTrapV1 | kTrapV2c | kTrapV3;

enum class TUsmAuth { None, Sha1, Sha224, Sha256, Sha384, Sha512 };
enum class TUsmPriv { None, Aes128, Aes192, Aes256 };

// An SNMPv3 user whose traps are accepted. Keys are the passphrases (at least 8 bytes),
// localised to `EngineId`, the sending box's own engine ID, for its traps, and to the
// receiver's engine ID for its informs. The configured protocols set the lowest security
// level a message of this user must have.
struct TTrapUser {
  std::string Name;
  std::vector<uint8_t> EngineId;
  TUsmAuth Auth = TUsmAuth::None;
  std::string AuthKey;
  TUsmPriv Priv = TUsmPriv::None;
  std::string PrivKey;
};

struct TTrapSecurity {
  unsigned Versions = kAllTrapVersions;
  std::string Community;  // v1/v2c; empty accepts any
  std::vector<TTrapUser> Users;
  std::vector<uint8_t> EngineId;  // the receiver's own (5 to 32 bytes); empty: v3 is refused
};

// Process-wide UDP notification table.
struct TUdpHandlers {
  std::function<void(intptr_t user)> SearchFinished;                           // 0
  std::function<void(intptr_t user)> Written;                                  // 1
  std::function<void(intptr_t user, const TErrorRecord& error)> SearchFailed;  // 2
  std::function<void(intptr_t user, const TErrorRecord& error)> WriteFailed;   // 3
};

// Settings: take effect for requests, searches and writes started afterwards.
int SetSettings(const TLibSettings& settings);
TLibSettings GetSettings();

// Start and stop (counted: each Startup needs its Shutdown). Shutdown cancels every
// request, closes every XML thread and returns after the last notification has run; it
// fails (-1) when called from a notification.
int XmlStartup();
int XmlShutdown();
int UdpStartup();
int UdpShutdown();

// Lock object for callers (a recursive mutex).
int LockInit(TLock& lock);
int LockEnter(TLock& lock);
int LockLeave(TLock& lock);

// Traps. TrapOpen checks and stores the local address (IPv4 text) and port; TrapListen binds
// and starts the trap thread (fails while the port is taken or may not be bound, with errno
// saying which); TrapClose stops it; TrapReset
// closes and clears the handlers. Port 0 binds a free port (TrapLocalPort tells it).
// TrapClose and TrapReset fail (-1) when called from a trap handler.
int TrapReset();
int TrapSetMibFolder(const std::string& path);
std::string TrapMibFolder();
int TrapOpen(const std::string& localAddress, int port);
int TrapListen();
int TrapClose();
int TrapLocalPort();
int TrapGetHandlers(TTrapHandlers& handlers);
int TrapSetHandlers(const TTrapHandlers& handlers);
// Who may send traps; takes effect at the next TrapListen. -1 (and nothing changed) when a
// user cannot be set up: no name, an engine ID out of 5..32 bytes, a key shorter than 8
// bytes, or privacy without authentication.
int TrapSetSecurity(const TTrapSecurity& security);

// XML threads. Open returns the thread id (0..99) or -1 when all 100 are in use or the
// address text is not valid. XmlOpen adds the one device as index 0.
int XmlInitParams(TXmlParams& params);
int XmlOpen(const std::string& address, int port, const TXmlParams& params, intptr_t user);
int XmlOpenMulti(intptr_t user);
int XmlAddDevice(int thread, const std::string& address, int port, const TXmlParams& params);
int XmlGetHandlers(int thread, TXmlHandlers& handlers);
int XmlSetHandlers(int thread, const TXmlHandlers& handlers);
int XmlPhaseDone(int thread, int phase);                       // 0 when reached
int XmlWaitPhase(int thread, int phase, int seconds);          // 0 when reached in time
int XmlRequestValues(int thread);                              // every device, in parallel
int XmlRequestSetup(int thread);                               // device 0
int XmlSendSetup(int thread, const char* xml, size_t length);  // device 0
int XmlSendQuery(int thread, const char* xml, size_t length);  // device 0
int XmlDeviceValues(int thread, int index, TValues& values, TCounts& counts);
int XmlValues(int thread, TValues& values, TCounts& counts);  // device 0
int XmlOutputs(int thread, TOutputs& outputs);                // number of outputs
int XmlDeviceAddress(int thread, int index, std::string& address, int& port);
// host: as added; address: the IPv4 text it resolved to (the host until resolved).
int XmlDeviceInfo(int thread, int index, std::string& host, std::string& address, int& port);
int XmlThreadAddress(int thread, std::string& address, int& port);
// Last error of the thread (the error number, 0 when none); XmlDeviceError: of one device.
int XmlLastError(int thread, TErrorRecord& error);
int XmlDeviceError(int thread, int index, TErrorRecord& error);
int XmlReleaseValues(int thread);
int XmlClose(int thread);

// UDP search and network configuration (mode 1 is the only mode).
int UdpGetHandlers(TUdpHandlers& handlers);
int UdpSetHandlers(const TUdpHandlers& handlers);
int UdpSearch(int mode, intptr_t user);
int UdpFoundCount();
int UdpNextFound(TFoundDevice& device);  // 0 with a record, 1 when none is left
int UdpWriteConfig(const TFoundDevice& device, int mode, intptr_t user);
int UdpForget(intptr_t user);  // no later notification carries this user value
int UdpLastError(TErrorRecord& error);

// Text of a library error number (PROTOCOL.md, section 1.6).
const char* ErrorText(int number);

}  // namespace velmarapi
