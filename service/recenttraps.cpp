/*
 * Keeps recent SNMPv3 events in a bounded deque and replays a single rule on them alongside traps
 * decoded again from captured datagrams. Try first decodes each datagram through the trap gate
 * under the given security. It then adds fresh copies of the kept v3 events no older than the
 * first datagram and sorts everything by time. Each trap is offered to a replay holding only that
 * rule, which counts tries, firings and miss reasons and keeps the latest hits. Finally, hits are
 * trimmed until the result encodes as one message.
 */
#include "recenttraps.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <string>

#include "recordtypes.h"
#include "replay.h"
#include "rule.h"
#include "ruledata.h"
#include "trapevent.h"
#include "trapgate.h"

namespace korvane {
namespace {

// The trap of a kept event, without what the rules wrote into it.
std::unique_ptr<TRuleData> Fresh(const TRuleData& kept) {
  // Working on new objects also keeps Try const: the replay writes into these copies, never into
  // v3_.
  auto event = std::make_unique<TRuleData>(kept.Source, kept.Kind);
  event->SensorName = kept.SensorName;
  event->DeviceName = kept.DeviceName;
  event->IP = kept.IP;
  event->MAC = kept.MAC;
  event->State = kept.State;
  event->Value = kept.Value;
  event->Unit = kept.Unit;
  event->TrapVersion = kept.TrapVersion;
  return event;
}

// The action's texts in one line: "pop-up: Door open; to: ops@example.org; ...".
std::string OneLine(const TActionTexts& texts) {
  std::string line;
  for (const auto& [label, text] : texts) {
    // The separator is left out only before the first pair.
    line += (line.empty() ? "" : "; ") + label + ": " + text;
  }
  // Line breaks become spaces, so one hit's action always stays on a single line.
  for (char& c : line) {
    if (c == '\r' || c == '\n') {
      c = ' ';
    }
  }
  return line;
}

TTryHit Hit(const TRuleData& event, double time, const TActionTexts& texts) {
  TTryHit hit;
  hit.Time = time;
  hit.Kind = event.Kind;
  hit.DeviceName = event.DeviceName;
  hit.IP = event.IP;
  hit.MAC = event.MAC;
  hit.SensorName = event.SensorName;
  hit.Value = event.Value;
  hit.Unit = event.Unit;
  hit.State = event.State;
  hit.Action = OneLine(texts);
  return hit;
}

}  // namespace

TRecentTraps::~TRecentTraps() = default;

void TRecentTraps::Keep(std::unique_ptr<TRuleData> event, double unixTime) {
  // A limit of 0 turns keeping off. Events other than SNMPv3 are never kept, since their datagrams
  // can be decoded again.
  if (limit_ == 0 || event->TrapVersion != 3) {
    return;
  }
  // With a limit of 3 and three events kept, the fourth drops the earliest.
  if (v3_.size() >= limit_) {
    v3_.pop_front();
  }
  v3_.push_back({unixTime, std::move(event)});
}

TTryResult TRecentTraps::Try(const TRule& rule,
                             const std::vector<TTrapCapture::TDatagram>& datagrams,
                             const velmarapi::TTrapSecurity& security) const {
  TTryResult result;
  // Only alert and device conditions act on traps; any other rule returns this code without a
  // replay.
  if (rule.ConditionType != ctAlert && rule.ConditionType != ctDevice) {
    result.Code = tyNotTrapRule;
    return result;
  }
  std::vector<TTrap> traps;
  for (const TTrapCapture::TDatagram& datagram : datagrams) {
    sockaddr_in from{};
    // Datagram.Address is in host order; htonl gives sockaddr_in the network order that SourceText
    // reads.
    from.sin_addr.s_addr = htonl(datagram.Address);
    velmarapi::TDecodedTrap trap;
    velmarapi::TTrapRefusal refusal{};
    // Datagrams the gate refuses, or that yield no event, are left out and do not count toward
    // Tried.
    if (velmarapi::TTrapGate::AdmitPlain(
            security, reinterpret_cast<const uint8_t*>(datagram.Bytes.data()),
            datagram.Bytes.size(), velmarapi::TTrapGate::SourceText(from), trap,
            refusal) == velmarapi::TTrapGate::TOutcome::Trap) {
      if (auto event = TrapEvent(trap)) {
        traps.push_back({datagram.Time, std::move(event)});
      }
    }
  }
  // With no datagrams, since is 0, so every kept v3 event is replayed.
  const double since = datagrams.empty() ? 0.0 : datagrams.front().Time;
  for (const TTrap& kept : v3_) {
    if (kept.Time >= since) {
      traps.push_back({kept.Time, Fresh(*kept.Event)});
    }
  }
  // A stable sort keeps datagram traps ahead of kept events that have the same time, and each
  // group keeps its own order.
  std::stable_sort(traps.begin(), traps.end(),
                   [](const TTrap& a, const TTrap& b) { return a.Time < b.Time; });

  // A fresh replay carries only this rule's state, so the engine's rules and their counters are
  // untouched.
  TReplay replay({&rule});
  std::array<int32_t, TTrapVerdict::kReasonCount> misses{};
  std::deque<TTryHit> hits;
  for (const TTrap& trap : traps) {
    TRuleData& event = *trap.Event;
    const TReplay::TOutcome outcome = replay.Offer(event, trap.Time);
    ++result.Tried;
    for (const TReplay::TMiss& miss : outcome.Missed) {
      ++misses[static_cast<size_t>(miss.Reason)];
    }
    if (!outcome.Fired.empty()) {
      ++result.Fired;
      // Only the texts of the first fired action are shown. hits holds at most kMaxHits entries,
      // dropping the oldest.
      hits.push_back(Hit(event, trap.Time, outcome.Fired.front().Texts));
      if (hits.size() > TTryResult::kMaxHits) {
        hits.pop_front();
      }
    }
  }
  // Reasons read like "3 <text>, 1 <text>", in the order of the reason codes; reasons with a zero
  // count are left out.
  for (size_t reason = 0; reason < misses.size(); ++reason) {
    if (misses[reason] > 0) {
      result.Reasons += (result.Reasons.empty() ? "" : ", ") + std::to_string(misses[reason]) +
                        " " + TTrapVerdict::ReasonText(static_cast<TTrapVerdict::TReason>(reason));
    }
  }
  result.Hits.assign(hits.begin(), hits.end());
  // Long texts may not let all of them travel in one message: the oldest give way.
  while (!result.Hits.empty() && result.Bytes().empty()) {
    result.Hits.erase(result.Hits.begin(),
                      result.Hits.begin() +
                          static_cast<std::ptrdiff_t>(std::max<size_t>(1, result.Hits.size() / 4)));
  }
  return result;
}

}  // namespace korvane
