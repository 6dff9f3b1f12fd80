/*
 * Watches one value of one device. StartPoll opens a device-library thread and requests values,
 * and the library's completion posts WM_VALUES_DONE. HandleResult accepts only the thread stored
 * in ThreadId, picks the configured input, output or sensor value and calls Evaluate. Evaluate
 * debounces the comparison, hands the value to SendValue and, on a positive Debounce result,
 * reports an event to the rule. Failed polls set a marker value that IsAlarm always treats as
 * alarm.
 */
#include "valwdcondition.h"

#include <cstdio>
#include <cstdlib>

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

// Set on every failed poll, so Evaluate sees an alarm instead of the last good reading.
constexpr double kFailedValue = -998.0;

std::string Bracketed(int threadId) {
  return "[id=" + std::to_string(threadId) + "]";
}

// Up to 15 significant digits, no trailing zeros.
std::string GeneralText(double value) {
  char text[64];
  // For example, 23.5 gives "23.5" and 1e20 gives "1e+20".
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

}  // namespace

TValWDCondition::TValWDCondition(TRule* rule) : TPollCondition(rule, ctValWD, rtValWDCondition) {}

int32_t TValWDCondition::AlarmCount() const {
  // Only the first device item counts; with no item there is no alarm.
  const TDevItem* item = DevList.Item(0);
  return item != nullptr && IsAlarm(0, *item) ? 1 : 0;
}

bool TValWDCondition::IsAlarm(int /*index*/, const TDevItem& /*item*/) const {
  // No reading (-999.0), a failed poll (-998.0) and a disconnected sensor (-999.9) are alarm
  // whatever the comparison says.
  if (CurrentValue <= -998.0) {
    return true;
  }
  // Compare picks the test of CurrentValue against Value: 0 is <, 1 is >, 2 is <=, 3 is >=, 4 is
  // ==, 5 is !=. Any other code never alarms except through the markers above.
  switch (Compare) {
    case 0:
      return CurrentValue < Value;
    case 1:
      return CurrentValue > Value;
    case 2:
      return CurrentValue <= Value;
    case 3:
      return CurrentValue >= Value;
    case 4:
      return CurrentValue == Value;
    case 5:
      return CurrentValue != Value;
    default:
      return false;
  }
}

int TValWDCondition::FailPoll(const std::string& what, int threadId) {
  LogLine("Get values error (" + what + ") " + Bracketed(threadId));
  CurrentValue = kFailedValue;
  Evaluate();
  // An id of -1 means XmlOpen started no thread, so there is nothing to close.
  if (threadId != -1) {
    CloseThread(true);
  }
  return -1;
}

// The library reaches the open phase inside XmlOpen, so the phase is checked once and the
// engine's thread never waits for the device.
int TValWDCondition::StartPoll() {
  velmarapi::TXmlParams params;
  velmarapi::XmlInitParams(params);
  const TDevItem* item = DevList.Item(0);
  if (item == nullptr) {
    LogLine("Get values error (empty device list)");
    return -1;
  }
  const size_t first = item->IP.find_first_not_of(' ');
  // Leading blanks are skipped, so an all-blank address counts as none and a blank-prefixed '<'
  // counts as the placeholder.
  if (first == std::string::npos || item->IP[first] == '<' || item->Port == 0) {
    return -1;  // the editor's placeholder or no address yet
  }
  TRuleOwner* owner = Owner();
  if (owner == nullptr) {
    return -1;
  }

  const int id =
      velmarapi::XmlOpen(item->IP, item->Port, params, reinterpret_cast<intptr_t>(owner));
  if (id == -1) {
    return FailPoll("open thread failed", id);
  }
  // Stored before the open phase is checked, so HandleResult accepts completions only from this
  // thread.
  ThreadId = id;
  if (velmarapi::XmlPhaseDone(id, velmarapi::kPhaseOpen) != 0) {
    return FailPoll("open thread finish failed", id);
  }
  // Reported at the end of the round, when the values phase is already decided; the handler
  // runs on a library thread and only posts.
  velmarapi::TXmlHandlers handlers;
  velmarapi::XmlGetHandlers(id, handlers);
  // The handler captures only the poster and never touches the condition. The thread id travels in
  // the message's last parameter.
  handlers.AllDone = [poster = owner->Poster()](int thread, intptr_t) {
    poster->Post(WM_VALUES_DONE, 0, thread);
  };
  velmarapi::XmlSetHandlers(id, handlers);
  // The entry is claimed before the request is sent, so it already exists however soon the
  // completion comes back.
  ClaimThreadEntry(id);
  if (velmarapi::XmlRequestValues(id) != 0) {
    return FailPoll("failed send request", id);
  }
  if (LogsRoutine()) {
    LogLine("Geting values " + Bracketed(id) + "... " + item->IP + ":" +
            std::to_string(item->Port));
  }
  // A started poll returns its thread id; every failure returns -1.
  return id;
}

int TValWDCondition::HandleResult(int /*deviceIndex*/, int threadId) {
  return HandleResult(threadId);
}

int TValWDCondition::HandleResult(int threadId) {
  // A completion from any other thread, or with no thread, is ignored and nothing is closed for
  // it.
  if (threadId != ThreadId || threadId == -1) {
    return -1;
  }
  std::string address;
  int port = 0;
  velmarapi::XmlThreadAddress(threadId, address, port);
  const std::string device = address + ":" + std::to_string(port);
  velmarapi::TValues values;
  velmarapi::TCounts counts;
  if (velmarapi::XmlPhaseDone(threadId, velmarapi::kPhaseValues) != 0 ||
      velmarapi::XmlValues(threadId, values, counts) != 0) {
    velmarapi::TErrorRecord error;
    velmarapi::XmlLastError(threadId, error);
    LogLine("Get values from " + device + " failed " + Bracketed(threadId) + ": " + error.Message);
    CurrentValue = kFailedValue;
    Evaluate();
  } else if (values.ModelCode == "33" || values.ModelCode == "52") {
    LogLine("Unsupported device " + device + " model " + values.ModelCode + " " +
            Bracketed(threadId));
  } else {
    if (LogsRoutine()) {
      LogLine("Get values from " + device + " successful " + Bracketed(threadId));
    }
    if (ExtractValue(values)) {
      Evaluate();
    } else {
      // An unknown sensor number is only logged; without Evaluate the alarm keeps its last state.
      LogLine("Invalid sensor ID (sensor " + std::to_string(static_cast<uint32_t>(SensID)) +
              " is not connected to device " + device + ")");
    }
  }
  // Every accepted completion closes its thread, whatever the outcome.
  CloseThread(LogsRoutine());
  return 0;
}

bool TValWDCondition::ExtractValue(const velmarapi::TValues& values) {
  DeviceName = values.Name;
  DeviceMAC = values.Mac;
  // SensID picks the source: 1 to the number of inputs are binary inputs, 151 to 150 plus the
  // number of outputs are outputs, and anything else is matched as text against sensor ids. With 4
  // inputs and 2 outputs, 3 is input 3, 152 is the second output, and 20 is the sensor whose Id is
  // "20".
  const int32_t n = SensID;
  const auto inputs = static_cast<int32_t>(values.Inputs.size());
  const auto outputs = static_cast<int32_t>(values.Outputs.size());
  if (n >= 1 && n <= inputs) {
    const velmarapi::TBinaryInput& input = values.Inputs[static_cast<size_t>(n - 1)];
    // Input and output values are read as whole numbers; atoi gives 0 for text it cannot read.
    CurrentValue = std::atoi(input.Value.c_str());
    SensorName = input.Name;
    Unit.clear();
    return true;
  }
  if (n >= 151 && n <= 150 + outputs) {
    const velmarapi::TOutput& output = values.Outputs[static_cast<size_t>(n - 151)];
    CurrentValue = std::atoi(output.Value.c_str());
    SensorName = output.Name;
    Unit.clear();
    return true;
  }
  const std::string id = std::to_string(n);
  for (const velmarapi::TSensor& sensor : values.Sensors) {
    if (sensor.Id == id) {
      // Sensor values keep their fractional part.
      CurrentValue = std::strtod(sensor.Value.c_str(), nullptr);
      SensorName = sensor.Name;
      Unit = sensor.Unit;
      return true;
    }
  }
  return false;
}

void TValWDCondition::Evaluate() {
  const int result = Debounce(0);
  // LastState takes the first result of Debounce, and after that changes only on a positive
  // result: 1 means alarm, any other positive value means normal.
  if (LastState == -1 || result > 0) {
    LastState = result == 1 ? 1 : 0;
  }
  TValueData value;
  value.Value = CurrentValue;
  value.SensorName = SensorName;
  value.Unit = Unit;
  value.State = LastState;
  value.AlarmCount = AlarmCount();
  SendValue(value);

  const TDevItem* item = DevList.Item(0);
  // Only a positive Debounce result makes an event; without a device item there is no address to
  // report.
  if (result <= 0 || item == nullptr) {
    return;
  }
  TRuleData event(esValueWatchdog, ekOther);
  event.SensorName = SensorName;
  event.DeviceName = DeviceName;
  // IP carries the port as well, as address:port.
  event.IP = item->IP + ":" + std::to_string(item->Port);
  event.MAC = DeviceMAC;
  event.State = result == 1 ? "alarm" : "normal";
  event.Value = GeneralText(CurrentValue);
  event.Unit = Unit;
  event.AlarmState = result == 1 ? 1 : 0;
  // The event goes to the rule on every positive result; the item's Edge setting is passed along
  // with it instead of filtering here.
  Rule()->Report(event, EdgeAllows(item->Alarm));
}

// One field list serves both directions, so the binary order (header, SensID, Compare, Value) is
// the same for reading and writing.
template <class Self, class Cursor>
Cursor& TValWDCondition::Items(Self& self, Cursor& cursor) {
  return cursor.Header(self).Int(self.SensID).Int(self.Compare).Double(self.Value);
}

int TValWDCondition::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  // Continues after the bytes the base poll condition consumed.
  return Items(*this, in.Consumed(TPollCondition::ReadBinary(data, length))).Result();
}

int TValWDCondition::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out.Written(TPollCondition::WriteBinary(buffer, capacity))).Result();
}

int TValWDCondition::LoadXml(const pugi::xml_node& element) {
  // A missing element leaves every field unchanged and still returns 0.
  if (!element) {
    return 0;
  }
  TPollCondition::LoadXml(element);
  // Absent children fall back to 0, which for Compare means the "less than" test.
  XmlReadInt(element, "SensID", 0, SensID);
  XmlReadInt(element, "Compare", 0, Compare);
  XmlReadDouble(element, "Value", 0.0, Value);
  return 0;
}

pugi::xml_node TValWDCondition::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TPollCondition::StoreXml(parent, name);
  XmlWriteInt(element, "SensID", SensID);
  XmlWriteInt(element, "Compare", Compare);
  XmlWriteDouble(element, "Value", Value);
  return element;
}

}  // namespace korvane
