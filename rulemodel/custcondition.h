// Base of every rule condition. The engine hands each rule's condition ticks, activation
// changes, events and reference-ping changes; a condition that fires runs its rule's action.
#pragma once

#include <cstdint>

#include "persist.h"
#include "trapsignature.h"
#include "trapverdict.h"

namespace korvane {

class TRule;
class TRuleData;

class TCustCondition : public TPersist {
 public:
  // `rule` owns the condition and outlives it.
  TCustCondition(TRule* rule, int32_t conditionType, int recordType);
  TCustCondition(const TCustCondition&) = delete;
  TCustCondition& operator=(const TCustCondition&) = delete;

  // The rule's ConditionType that selects this class.
  int32_t Kind() const { return kind_; }
  TRule* Rule() const { return rule_; }

  // Called by the engine once a second with the current date-time.
  virtual void Tick(double now);
  // The rule was activated (1) or deactivated (0).
  virtual void Activate(int32_t active, int32_t refPingState);
  // An event arrived.
  virtual void Process(TRuleData& event);
  // What the condition would make of trap `event`, acting on nothing. Base: no trap
  // condition. Engine thread only (trap conditions keep their prepared patterns).
  virtual TTrapVerdict Judge(const TRuleData& event) const;
  // What the traps that may fire this condition have in common; the engine offers a trap
  // only to the conditions whose signature it fits. Base: no trap fires it.
  virtual TTrapSignature TrapSignature() const;
  virtual void RefStateChanged(int32_t refPingState);
  // Number of watched items now in alarm, as the desktop programs show it.
  virtual int32_t AlarmCount() const;
  // A device-library request of this condition finished on XML thread `threadId`
  // (`deviceIndex` -1: the whole request). -1 when the thread is not this condition's
  // current one; the engine then closes the thread.
  virtual int HandleResult(int deviceIndex, int threadId);

  // Dependence on the reference ping; -1: the condition has none.
  int32_t RefActiv = -1;
  // Last state reported to the desktop programs; -1 until a polling condition reports one.
  int32_t LastState = -1;

 private:
  int32_t kind_;
  TRule* rule_;
};

}  // namespace korvane
