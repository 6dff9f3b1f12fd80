// Device watchdog: polls a list of devices and fires when one cannot be read, loses a
// sensor, or leaves its normal state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pollcondition.h"

namespace velmarapi {
struct TValues;
}

namespace korvane {

class TDevWDCondition : public TPollCondition {
 public:
  explicit TDevWDCondition(TRule* rule);

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  void Activate(int32_t active, int32_t refPingState) override;
  // Every device state is forgotten with the reference state: the condition's state goes
  // with them, or devices that recover would find nothing to return from.
  void RefStateChanged(int32_t refPingState) override;
  // Entries in alarm by the error kinds this condition watches, as the last finished poll
  // left them (and as the desktop programs were told): a poll under way clears the error
  // flags of its devices first, so counting them meanwhile would read 0.
  int32_t AlarmCount() const override { return reportedAlarms_; }

  // One poll for all devices of the list; every device and the end of the round come back
  // as WM_DEVICES_DONE (w: the device index or -1, l: the thread id).
  int StartPoll() override;
  bool IsAlarm(int index, const TDevItem& item) const override;
  // A device finished (index >= 0) or the whole round did (-1). -1 when `threadId` is not
  // this condition's running poll (the engine then closes that thread), else 0.
  int HandleResult(int deviceIndex, int threadId) override;

  // Sets the entry's sensor and range errors from a values record.
  static void CheckDevice(TDevItem& item, const velmarapi::TValues& values);

  // Not stored.
  int32_t ThreadFailed = 0;  // the last poll's thread could not run
  int32_t State = 0;         // condition state: 1 alarm; 0 after activation

  // Which errors count as alarm, and whether every change runs the action.
  int32_t DevError = 1;
  int32_t SensError = 0;
  int32_t OutOfRange = 0;
  int32_t InvokeAll = 1;

 protected:
  void Evaluate() override;

 private:
  // The list entry that the library's device `libraryIndex` stands for, or null when the
  // list no longer holds that device (it was changed while the poll ran).
  TDevItem* EntryOf(int libraryIndex) const;
  // Entries whose error flags are alarm by the kinds this condition watches.
  int32_t CountAlarms() const;

  // Each device of the running poll: where it stood in the list and its address. A list
  // entry whose address the library refuses is not added, so positions and library indexes
  // may differ; the list may also change before the round ends.
  struct TPolled {
    int Position;
    std::string IP;
    int32_t Port;
  };
  std::vector<TPolled> polled_;
  int32_t reportedAlarms_ = 0;

  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
