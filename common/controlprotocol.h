// Numbers of the control channel between the service and its desktop programs.
//
// Frame on the TCP stream (little-endian): '#', 16-bit payload length N, one reserved byte,
// N payload bytes, CRC-16/XMODEM of the 4 header bytes and the payload, low byte first.
// Payload: a 12-byte message header (16-bit kind, 32-bit data code, 32-bit value, 16-bit
// body length as sent) and the body. Receivers take the body length from the frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane {

// The TCP port the service listens on and the desktop programs and korvanectl connect to,
// unless their settings name another.
inline constexpr int kDefaultControlPort = 1233;

enum MessageKind : uint16_t {
  mkText = 0,        // a log line, or a text to pass on to every connection
  mkChallenge = 1,   // 12-character challenge, sent once on accept
  mkLogin = 2,       // response token; answered with result code and connection state
  mkData = 3,        // records, meaning set by the data code
  mkClientType = 4,  // one byte: the client type
};

enum DataCode : int32_t {
  dcClientAnnounced = 0,  // internal: a connection announced its client type (value 456)
  dcRuleAdd = 1,
  dcRuleChange = 2,
  dcRuleRemove = 3,
  dcSyncState = 4,
  dcEvent = 5,
  dcPlaySound = 9,
  dcRunProgram = 10,
  dcGlobal = 11,
  dcGlobalSet = 12,
  dcTest = 13,
  dcRuleValue = 14,
  dcPingState = 15,
  // Client to service (administrator): set the operator password; body: the new password
  // sealed for this connection (SealPassword); an empty password removes it. Service to
  // client: value 0 done, -1 not; no body.
  dcOperatorPassword = 16,
  // Client to service: send me the service's warnings; value 0, no body. Service to client:
  // value = number of warnings; body: the first of them (kWarningsSent at most), each text
  // with its terminating zero.
  dcWarnings = 17,
  // Service to the logged-in client: how a request it sent ended. Value: the data code of
  // the request (dcRuleAdd, dcRuleChange, dcRuleRemove, dcGlobalSet); body: a text with its
  // terminating zero, empty when the request was carried out and its file written, else why
  // not (the change is then undone). Each of those requests gets exactly one, in the order
  // the requests arrived; a rule change is answered once the rules file has been written,
  // which may be up to a tick (1 s) later. Programs that do not know the code ignore it.
  dcRequestResult = 20,

  // Alarms: the records are in alarm.h, alarmack.h, alarmids.h, alarmmute.h, mutelist.h and
  // alarmresult.h. Times in these records are seconds since 1970-01-01 UTC.
  //
  // dcAlarmList   client: "send me the alarm table" (value 0, no body). Service: the table
  //               follows, `value` alarms at most (no body); the client forgets the alarms
  //               it holds. Sent on request and after a login.
  // dcAlarmListed one alarm of the table (value: its ID, body: TAlarm), oldest first.
  // dcAlarmListEnd the table is complete (value: alarms sent). Changes pushed meanwhile may
  //               come before, between or after the listed alarms; every TAlarm received is
  //               the alarm's state when it was sent, so the last one received holds.
  // dcAlarmChanged an alarm changed (value: its ID, body: TAlarm whose Transition says how);
  //               to every connection. Transition atRemoved: it left the table.
  // dcAlarmAck, dcAlarmClear, dcAlarmMute, dcAlarmUnmute: requests of a logged-in connection
  //               (value: a tag of the client's choice; body: TAlarmAck, TAlarmIds of alarm
  //               IDs, TAlarmMute, TAlarmIds of mute IDs). Each is answered with
  //               dcAlarmResult carrying the same tag, after the change (an acknowledgement:
  //               after it is on disk); a request that fails changes nothing.
  // dcMuteList    client: "send me the mutes" (value 0). Service: every mute in force (body
  //               TMuteList), on request and to every connection whenever the list changes.
  // dcAlarmResult the answer to a request (value: the request's tag, body: TAlarmResult).
  dcAlarmList = 26,
  dcAlarmListed = 27,
  dcAlarmListEnd = 28,
  dcAlarmChanged = 29,
  dcAlarmAck = 30,
  dcAlarmClear = 31,
  dcAlarmMute = 32,
  dcAlarmUnmute = 33,
  dcMuteList = 34,
  dcAlarmResult = 35,

  // The trap capture (the last datagrams that reached the trap port, a pcap file) and rules
  // tried on the recent traps.
  //
  // dcCapture     administrator: "send me the capture" (value 0, no body). Service: value =
  //               the bytes of the capture file that follow in dcCaptureData messages, or -1
  //               with a text (terminating zero) that says why there is none.
  // dcCaptureData a piece of the capture file (value: its offset, body: the bytes), in order;
  //               the file is complete when the bytes announced have arrived.
  // dcTryRule     logged-in client (operator or administrator): value: a tag of the client's
  //               choice; body: a TRule record that is not stored (a rule being edited).
  //               Service: the same tag, body: TTryResult, the recent traps the rule would
  //               fire on. Nothing is performed and nothing changes.
  dcCapture = 42,
  dcCaptureData = 43,
  dcTryRule = 44,
  // The boxes that send traps, whose silence the service watches (record TTrapBox).
  //
  // dcBoxList   client: "send me the boxes" (value 0, no body).
  //             Service: `value` boxes follow, each as dcBoxListed (value: its position from
  //             0, body: TTrapBox), in the order of their addresses.
  // dcBoxSet    administrator: change the settings of the boxes whose address matches the
  //             body's pattern (value: a tag; body: TTrapBox with Address, Silence and Port;
  //             kKeepSilence and kKeepPort leave them). An exact address that names no box
  //             adds one, watched as if its first trap had come now. Answered with
  //             dcAlarmResult carrying the tag, after the boxes file is written.
  // dcBoxForget administrator: forget the boxes whose address matches the body's pattern
  //             (value: a tag; body: TTrapBox with Address); their silence alarms clear. A
  //             forgotten box is learned again by its next trap. Answered like dcBoxSet.
  dcBoxList = 50,
  dcBoxListed = 51,
  dcBoxSet = 52,
  dcBoxForget = 53,
};

// Warnings that one dcWarnings message carries at most.
inline constexpr size_t kWarningsSent = 20;

// The value that goes with dcClientAnnounced.
inline constexpr int32_t kClientAnnouncedValue = 456;

enum ConnectionState : int32_t {
  csConnected = 0,   // accepted, challenge sent
  csSyncing = 1,     // the rule list is being sent
  csSynced = 2,      // rule list sent
  csAuthorized = 4,  // logged in as administrator; at most one connection at a time
  // Only in the answer to a login: logged in as operator. The connection's own state goes
  // on as before (the rule list transfer does not stop), so programs that know states 0-4
  // see nothing new unless they log in with the operator password.
  csOperator = 5,
};

// What a connection may do, by the password it logged in with. Ordered: each role may do
// what the ones below it may.
enum Role : int32_t {
  roNone = 0,           // not logged in: reads the rules, states, settings and log
  roOperator = 1,       // several connections at once; never changes rules or settings
  roAdministrator = 2,  // one connection at a time; everything
};

// Login result codes.
enum LoginResult : int32_t {
  lrLoggedIn = 0,       // the state field says as what: csAuthorized or csOperator
  lrRefused = 1,        // wrong response, or no usable password stored
  lrAnotherClient = 2,  // some connection (maybe this one) is already logged in
};

inline constexpr uint8_t kFrameStart = '#';
inline constexpr size_t kFrameHeaderSize = 4;
inline constexpr size_t kFrameCrcSize = 2;
inline constexpr size_t kMessageHeaderSize = 12;
// Room behind the frame header for the payload and its CRC.
inline constexpr size_t kReceiveBufferSize = 56320;
inline constexpr size_t kMaxPayload = kReceiveBufferSize - kFrameCrcSize;

}  // namespace korvane
