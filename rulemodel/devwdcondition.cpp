/*
 * Implements the device watchdog poll on a velmarapi XML thread. StartPoll opens the thread,
 * installs handlers that post WM_DEVICES_DONE, adds each listed device while recording it in
 * polled_, and requests values. Each HandleResult for a device logs its outcome and flags
 * failures. The end of the round (-1) checks the values phase, runs CheckDevice on every readable
 * entry, calls Evaluate and closes the thread. Evaluate debounces each entry, updates State, sends
 * TValueData, and reports an event to the rule when any entry changed.
 */
#include "devwdcondition.h"

#include "enginemessages.h"
#include "itemreader.h"
#include "itemwriter.h"
#include "rule.h"
#include "ruledata.h"
#include "ruleowner.h"
#include "valuedata.h"
#include "velmarapi.h"

namespace korvane {
namespace {

// Models the library reads but whose values records mean something else.
bool Unsupported(const velmarapi::TValues& values) {
  // Devices of these models are logged and skipped by CheckDevice. Their SensErr and RangeErr keep
  // the previous poll's values, and their DevErr stays at the 0 that StartPoll set.
  return values.ModelCode == "33" || values.ModelCode == "52";
}

std::string Bracketed(int threadId) {
  return "[id=" + std::to_string(threadId) + "]";
}

std::string AddressText(const std::string& address, int port) {
  return address + ":" + std::to_string(port);
}

}  // namespace

TDevWDCondition::TDevWDCondition(TRule* rule) : TPollCondition(rule, ctDevWD, rtDevWDCondition) {}

void TDevWDCondition::Activate(int32_t active, int32_t refPingState) {
  TPollCondition::Activate(active, refPingState);
  // AlarmCount reads 0 until the next poll finishes.
  reportedAlarms_ = 0;
  if (active != 0) {
    // Only activation resets State; deactivation keeps it.
    State = 0;
  }
}

void TDevWDCondition::RefStateChanged(int32_t refPingState) {
  TPollCondition::RefStateChanged(refPingState);
  reportedAlarms_ = 0;
  State = 0;
}

int32_t TDevWDCondition::CountAlarms() const {
  int32_t count = 0;
  // Unlike IsAlarm, this count ignores ThreadFailed. For example, if the thread fails with
  // DevError 1 for three clean entries, IsAlarm is true for all three but the count is 0.
  for (int i = 0; i < DevList.Count(); ++i) {
    const TDevItem& item = *DevList.Item(i);
    if ((item.DevErr != 0 && DevError != 0) || (item.SensErr != 0 && SensError != 0) ||
        (item.RangeErr != 0 && OutOfRange != 0)) {
      ++count;
    }
  }
  return count;
}

bool TDevWDCondition::IsAlarm(int /*index*/, const TDevItem& item) const {
  return (item.DevErr != 0 && DevError != 0) || (item.SensErr != 0 && SensError != 0) ||
         (item.RangeErr != 0 && OutOfRange != 0) || (ThreadFailed != 0 && DevError != 0);
}

// The library reaches the open phase inside XmlOpenMulti, so the phase is checked once and
// nothing here waits for the network: the answers come back as messages.
int TDevWDCondition::StartPoll() {
  TRuleOwner* owner = Owner();
  if (DevList.Count() == 0) {
    LogLine("Get values error (empty device list)");
    return -1;
  }
  if (owner == nullptr) {
    return -1;
  }
  // Only DevErr is cleared here. SensErr and RangeErr keep their values until CheckDevice or a
  // failure sets them.
  ThreadFailed = 0;
  for (int i = 0; i < DevList.Count(); ++i) {
    DevList.Item(i)->DevErr = 0;
  }

  const int id = velmarapi::XmlOpenMulti(reinterpret_cast<intptr_t>(owner));
  if (id == -1) {
    LogLine("Get values error (open thread failed) " + Bracketed(id));
    ThreadFailed = 1;
    // No thread id was recorded, so there is nothing to close; Evaluate judges the failure on this
    // poll.
    Evaluate();
    return -1;
  }
  ThreadId = id;
  // Once ThreadId is set, each failure logs, marks ThreadFailed, evaluates and closes the thread.
  auto fail = [&](const char* what) {
    LogLine(std::string("Get values error (") + what + ") " + Bracketed(id));
    ThreadFailed = 1;
    Evaluate();
    CloseThread(false);
    return -1;
  };
  if (velmarapi::XmlPhaseDone(id, velmarapi::kPhaseOpen) != 0) {
    return fail("open thread finish failed");
  }

  // The handlers run on a library thread and only post, through the engine's poster, which
  // drops what arrives after the engine has gone.
  velmarapi::TXmlHandlers handlers;
  velmarapi::XmlGetHandlers(id, handlers);
  // The handlers ignore the values pointer. HandleResult reads the values from the library again
  // using the posted index and thread.
  handlers.Values = [poster = owner->Poster()](int thread, intptr_t, int index,
                                               const velmarapi::TValues*, velmarapi::TCounts) {
    poster->Post(WM_DEVICES_DONE, index, thread);
  };
  handlers.AllDone = [poster = owner->Poster()](int thread, intptr_t) {
    poster->Post(WM_DEVICES_DONE, -1, thread);
  };
  velmarapi::XmlSetHandlers(id, handlers);

  velmarapi::TXmlParams params;
  velmarapi::XmlInitParams(params);
  // polled_[n] stands for library index n. For a list A, B, C where B is refused, polled_ holds A
  // at position 0 and C at position 2, so library index 1 means C.
  polled_.clear();
  for (int i = 0; i < DevList.Count(); ++i) {
    TDevItem& item = *DevList.Item(i);
    if (velmarapi::XmlAddDevice(id, item.IP, item.Port, params) >= 0) {
      polled_.push_back({i, item.IP, item.Port});
      continue;
    }
    // Not polled at all: the device counts as unreadable.
    velmarapi::TErrorRecord error;
    velmarapi::XmlLastError(id, error);
    LogLine("Get values from " + AddressText(item.IP, item.Port) + " failed " + Bracketed(id) +
            ": " + error.Message);
    // A device the library refused counts as failing on every error kind.
    item.DevErr = item.SensErr = item.RangeErr = 1;
  }
  ClaimThreadEntry(id);

  if (velmarapi::XmlRequestValues(id) != 0) {
    return fail("failed send request");
  }
  if (LogsRoutine()) {
    LogLine("Geting values from " + std::to_string(DevList.Count()) + " devices " + Bracketed(id) +
            "...");
  }
  return id;
}

TDevItem* TDevWDCondition::EntryOf(int libraryIndex) const {
  if (libraryIndex < 0 || static_cast<size_t>(libraryIndex) >= polled_.size()) {
    return nullptr;
  }
  const TPolled& polled = polled_[static_cast<size_t>(libraryIndex)];
  const auto isPolled = [&polled](const TDevItem* item) {
    return item != nullptr && item->IP == polled.IP && item->Port == polled.Port;
  };
  // The fast path checks that the entry is still at its recorded position with the same address.
  // Otherwise the first entry with the same IP and port is used.
  if (TDevItem* item = DevList.Item(polled.Position); isPolled(item)) {
    return item;
  }
  for (int i = 0; i < DevList.Count(); ++i) {
    if (isPolled(DevList.Item(i))) {
      return DevList.Item(i);
    }
  }
  return nullptr;
}

int TDevWDCondition::HandleResult(int deviceIndex, int threadId) {
  // When no poll is running (ThreadId -1), every result is rejected.
  if (threadId != ThreadId || threadId == -1) {
    return -1;
  }
  velmarapi::TValues values;
  velmarapi::TCounts counts;
  if (deviceIndex >= 0) {
    std::string address;
    int port = 0;
    velmarapi::XmlDeviceAddress(threadId, deviceIndex, address, port);
    if (velmarapi::XmlDeviceValues(threadId, deviceIndex, values, counts) != 0) {
      // The thread's last error may be another device's: the device's own is the one to log.
      velmarapi::TErrorRecord error;
      velmarapi::XmlDeviceError(threadId, deviceIndex, error);
      LogLine("Get values from " + AddressText(address, port) + " failed " + Bracketed(threadId) +
              ": " + error.Message);
      // The entry is found through EntryOf because the list may have changed while the poll ran.
      if (TDevItem* item = EntryOf(deviceIndex)) {
        item->DevErr = item->SensErr = item->RangeErr = 1;
      }
    } else if (Unsupported(values)) {
      LogLine("Unsupported device " + AddressText(address, port) + " model " + values.ModelCode +
              " " + Bracketed(threadId));
    } else if (LogsRoutine()) {
      LogLine("Get values from " + AddressText(address, port) + " successful " +
              Bracketed(threadId));
    }
    // A per-device message never runs CheckDevice; values are read again at the end of the round.
    return 0;
  }

  // The library reaches the values phase before it reports the end of the round, so one
  // check tells whether any device answered.
  if (velmarapi::XmlPhaseDone(threadId, velmarapi::kPhaseValues) != 0) {
    velmarapi::TErrorRecord error;
    velmarapi::XmlLastError(threadId, error);
    LogLine("Get values failed " + Bracketed(threadId) + ": " + error.Message);
    ThreadFailed = 1;
    Evaluate();
  } else {
    for (size_t i = 0; i < polled_.size(); ++i) {
      TDevItem* item = EntryOf(static_cast<int>(i));
      // Unreadable and unsupported devices are skipped here; the unreadable ones were already
      // flagged when their device message arrived.
      if (item != nullptr &&
          velmarapi::XmlDeviceValues(threadId, static_cast<int>(i), values, counts) == 0 &&
          !Unsupported(values)) {
        CheckDevice(*item, values);
      }
    }
    Evaluate();
  }
  // The thread is closed whether the round failed or not.
  CloseThread(false);
  return 0;
}

void TDevWDCondition::CheckDevice(TDevItem& item, const velmarapi::TValues& values) {
  // Model 70 counts its sensor states from 1.
  const std::string normal = values.ModelCode == "70" ? "1" : "0";
  // The flags are recomputed from the values. For model 70 a sensor state of "0" sets RangeErr,
  // while for other models "1" does.
  item.SensErr = 0;
  item.RangeErr = 0;
  for (const velmarapi::TSensor& sensor : values.Sensors) {
    if (sensor.Value == "-999.9") {
      item.SensErr = 1;
    }
    if (sensor.State != normal) {
      item.RangeErr = 1;
    }
  }
  for (const velmarapi::TBinaryInput& input : values.Inputs) {
    if (input.State != "0") {
      item.RangeErr = 1;
    }
  }
}

void TDevWDCondition::Evaluate() {
  // The previous state is kept to decide RepeatOnly below.
  int32_t previous = State;
  TDevList newInvalid;
  TDevList newOk;
  bool changed = false;
  for (int i = 0; i < DevList.Count(); ++i) {
    TDevItem& item = *DevList.Item(i);
    // Debounce 1 logs the entry as ALARM and 2 logs it as NORMAL; any other value leaves the entry
    // unreported.
    const int result = Debounce(i);
    const std::string address = AddressText(item.IP, item.Port);
    if (result == 1) {
      // The first flag set wins. For example, SensErr 1 with RangeErr 1 gives "sensor".
      item.SrcStatus = item.DevErr != 0     ? "device"
                       : item.SensErr != 0  ? "sensor"
                       : item.RangeErr != 0 ? "range"
                                            : "";
      newInvalid.AddItem(item.IP, item.Port, 1).SrcStatus = item.SrcStatus;
      LogLine("Device " + address + " went to ALARM status");
      State = 1;
      changed = true;
    } else if (result == 2) {
      newOk.AddItem(item.IP, item.Port, 0);
      LogLine("Device " + address + " went to NORMAL status");
      changed = true;
    }
  }
  // State drops only when some entries recovered and none went into alarm; it then follows
  // DevList.AlarmCount.
  if (newOk.Count() > 0 && newInvalid.Count() == 0) {
    State = DevList.AlarmCount() > 0 ? 1 : 0;
  }
  // With Periodical 1 and State 1, RepeatOnly is never set, so Act runs on every alarm poll.
  if (Periodical == 1 && State == 1) {
    previous = 0;  // every poll in alarm counts as new
  }

  // The value is sent on every Evaluate, whether anything changed or not.
  LastState = State;
  reportedAlarms_ = CountAlarms();
  TValueData value;
  value.State = State;
  value.AlarmCount = reportedAlarms_;
  SendValue(value);

  if (!changed) {
    return;
  }
  TRuleData event(esDeviceWatchdog, ekOther);
  event.SensorName = "-";
  event.DeviceName = "-";
  event.IP = "-";
  event.Value = "-";
  event.State = State == 1 ? "alarm" : "normal";
  event.NewInvalid.Assign(newInvalid);
  event.NewOk.Assign(newOk);
  event.Devices.Assign(DevList);
  // With InvokeAll 0, a second device going into alarm while State is already 1 shows a pop-up,
  // but Execute skips Act.
  if (InvokeAll == 0 && previous == State) {
    event.RepeatOnly = 1;
  }
  // Each device of NewInvalid and NewOk is an alarm of its own for the alarm table.
  event.AlarmState = State;
  Rule()->Report(event, EdgeAllows(State));
}

template <class Self, class Cursor>
Cursor& TDevWDCondition::Items(Self& self, Cursor& cursor) {
  // These fields follow the base poll condition's record.
  return cursor.Header(self)
      .Int(self.DevError)
      .Int(self.SensError)
      .Int(self.OutOfRange)
      .Int(self.InvokeAll);
}

int TDevWDCondition::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  return Items(*this, in.Consumed(TPollCondition::ReadBinary(data, length))).Result();
}

int TDevWDCondition::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out.Written(TPollCondition::WriteBinary(buffer, capacity))).Result();
}

int TDevWDCondition::LoadXml(const pugi::xml_node& element) {
  if (!element) {
    return 0;
  }
  // The base settings are loaded only when the element exists; without one every field keeps its
  // value.
  TPollCondition::LoadXml(element);
  XmlReadInt(element, "DevError", 0, DevError);
  XmlReadInt(element, "SensError", 0, SensError);
  XmlReadInt(element, "OutOfRange", 0, OutOfRange);
  XmlReadInt(element, "InvokeAll", 0, InvokeAll);
  return 0;
}

pugi::xml_node TDevWDCondition::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TPollCondition::StoreXml(parent, name);
  XmlWriteInt(element, "DevError", DevError);
  XmlWriteInt(element, "SensError", SensError);
  XmlWriteInt(element, "OutOfRange", OutOfRange);
  XmlWriteInt(element, "InvokeAll", InvokeAll);
  return element;
}

}  // namespace korvane
