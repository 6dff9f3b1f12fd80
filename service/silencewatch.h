// Traps that never come: a box's traps are single datagrams, so a box that loses power or its
// uplink, or whose traps a wrong target, a firewall, a community or SNMPv3 keys stop, simply
// falls silent. The watch learns the boxes from the traps they send and polls a box that has
// been silent for longer than its longest silence (TrapSilence, or the box's own setting; 0:
// not watched): a box that answers raises the service's alarm "trap path broken", one that
// does not "box unreachable"; both clear by themselves when traps (or answers) come back.
//
// The same polls check the alarms of trap rules: a known box with an alarm open for
// PollConfirmAge is read again that often, and every box read is offered to the rules
// (`offer`), so that the alarm table clears an alarm whose clear trap was lost and raises one
// whose alarm trap was lost. Values that a trap from the box overtook during the round are not
// offered.
//
// Owns the boxes file; polls through TBoxPoller. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "boxpoller.h"
#include "trapboxes.h"

namespace korvane {

class TAlarmDesk;
class TClock;
class TControlServer;
class TGlobal;
class TLogger;
class TRule;
class TRuleData;
struct TConnData;
struct TServiceOptions;

class TSilenceWatch {
 public:
  // Hands what a poll read from the box at `address` to the rules.
  using TOffer = std::function<void(const std::string& address, const velmarapi::TValues& values)>;

  // Polls and alarms since the start, plain counters for the metrics.
  struct TCounts {
    uint64_t Polls = 0;           // boxes polled
    uint64_t Answered = 0;        // ... that answered
    uint64_t NotAnswered = 0;     // ... that did not
    uint64_t TrapPathBroken = 0;  // "trap path broken" raised
    uint64_t Unreachable = 0;     // "box unreachable" raised
  };

  // Every reference must outlive the watch; `rules` is the engine's rule list, `global` and
  // `options` its settings, read at every tick.
  TSilenceWatch(TClock& clock, TLogger& logger, TControlServer& server, TAlarmDesk& desk,
                const std::vector<std::unique_ptr<TRule>>& rules, const TGlobal& global,
                const TServiceOptions& options, std::shared_ptr<TMessagePoster> poster,
                std::string boxesPath, TOffer offer);
  ~TSilenceWatch();
  TSilenceWatch(const TSilenceWatch&) = delete;
  TSilenceWatch& operator=(const TSilenceWatch&) = delete;

  // Reads the boxes file and takes each box's state from the alarm table. The silence of
  // every box is counted from now: traps sent while the service did not run are not missed.
  void Load();
  // A trap from the box at the event's address was accepted.
  void TrapHeard(const TRuleData& event);
  // Starts the polls that are due; writes the boxes file when it changed.
  void Tick();
  // WM_BOXES_DONE: false when the round is not the watch's.
  bool RoundDone(int threadId);
  // A box data code from `connection` (answered here); false for any other code.
  bool HandleData(int32_t dataCode, int32_t value, TConnData& connection, const uint8_t* body,
                  size_t length);
  // Writes the boxes file when anything changed since it was written.
  void Flush();

  const TCounts& Counts() const { return counts_; }
  const TTrapBoxes& Boxes() const { return boxes_; }

 private:
  // What the watch keeps about a box beyond its record.
  struct TWatch {
    double Since = 0.0;          // its silence is counted from this or its last trap
    double NextCheck = 0.0;      // while in trouble: its next poll
    double LastPolled = 0.0;     // its last poll (which also checked its alarms)
    bool AlarmsChecked = false;  // the round under way reads it for its alarms
    bool ReadFailed = false;     // a read for its alarms failed (logged once)
  };

  double Now() const;
  // The longest silence in force for `box` in seconds; 0: not watched.
  int32_t SilenceOf(const TTrapBox& box) const;
  // The web ports that rules name for addresses (device lists, relay actions).
  std::unordered_map<std::string, int> RulePorts() const;
  // The addresses with a trap rule's alarm open long enough to be read again.
  std::vector<std::string> AlarmsToCheck(double now);

  // What a silence poll found.
  void Judge(TTrapBox& box, const TBoxPoller::TResult& result, double now);
  void Trouble(TTrapBox& box, int32_t state, const std::string& detail);
  // The box is fine again (`by`: "trap", "silence rule off", ...); its alarms clear.
  void Recover(TTrapBox& box, const std::string& by, const std::string& why,
               const std::string& message);
  // "Hall (127.0.0.2)", or the address alone when the box named itself in no trap.
  static std::string NameOf(const TTrapBox& box);

  void List(TConnData& connection);
  void Set(int32_t tag, TConnData& connection, const uint8_t* body, size_t length);
  void Forget(int32_t tag, TConnData& connection, const uint8_t* body, size_t length);
  void Answer(TConnData& connection, int32_t tag, int32_t code, const std::string& text);
  bool Save();

  TClock& clock_;
  TLogger& logger_;
  TControlServer& server_;
  TAlarmDesk& desk_;
  const std::vector<std::unique_ptr<TRule>>& rules_;
  const TGlobal& global_;
  const TServiceOptions& options_;
  TOffer offer_;
  TTrapBoxes boxes_;
  TBoxPoller poller_;
  std::unordered_map<std::string, TWatch> watch_;  // by address
  TCounts counts_;
  double startedAt_ = 0.0;
  double roundStart_ = 0.0;
  int32_t defaultSilence_ = 0;  // TrapSilence as last seen
  bool changed_ = false;        // a box set or forgotten since the file was written
  bool trapsChanged_ = false;   // ... or learned, or only its trap times
  size_t notLearned_ = 0;       // traps from new addresses beyond TrapBoxLimit, not yet logged
  double notLearnedReportedAt_ = 0.0;
  double savedAt_ = 0.0;
  bool saveFailed_ = false;
  bool startFailed_ = false;
};

}  // namespace korvane
