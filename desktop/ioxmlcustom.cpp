/*
 * Implements the library side of an XML connection. Open starts a library thread with the stored
 * host, port and credentials and binds its notifications to the virtual Notify methods. Each
 * request first moves state_ from idle to a busy state through Begin, so only one operation is in
 * flight, and the Notify methods set it back to idle. In indexed mode, sensor operations need the
 * sensor's position: StartIndexed stores a TPending and opens a second thread that requests
 * values, and SendIndexed, called from that thread's report, sends the document with the position
 * on the main thread. A process-wide counter starts the library with the first object and stops it
 * with the last.
 */
#include "ioxmlcustom.h"

#include <cstdio>
#include <cstdlib>

#include "velmarapi.h"

namespace velmarapi {
namespace {

// Output IDs 151 to 214 map to positions 1 to 64 by subtracting kOutputIdBase (ID 151 is position
// 1); input IDs 1 to 64 are their own positions.
constexpr unsigned kFirstOutputId = 151;
constexpr unsigned kLastOutputId = 214;
constexpr unsigned kOutputIdBase = 150;  // output ID - 150 is its position
constexpr unsigned kLastInputId = 64;
// XmlOpen refuses without an error record of a thread: an address text that is not valid or
// all threads in use.
constexpr int kOpenRefused = 4;

// Counts the objects so that the first starts the library and the last stops it.
struct TObjects {
  TObjects() { LockInit(Lock); }
  TLock Lock;
  int Count = 0;
};

// The counter is a function-local static, so it and its lock exist before the first object's
// constructor uses them.
TObjects& Objects() {
  static TObjects objects;
  return objects;
}

// Names go into the documents as XML text.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string OneDecimal(double value) {
  char text[64];
  // Limits and calibration values go out with one decimal, so 12.34 becomes "12.3".
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Position(3) gives "<Idx>3</Idx>"; non-indexed documents pass an empty string in its place.
std::string Position(unsigned position) {
  return "<Idx>" + std::to_string(position) + "</Idx>";
}

std::string OutputDocument(const std::string& position, unsigned id, unsigned value) {
  return "<Root><BinaryOutSet><Entry>" + position + "<ID>" + std::to_string(id) + "</ID><Value>" +
         std::to_string(value) + "</Value></Entry></BinaryOutSet></Root>";
}

std::string NameDocument(const char* element, const std::string& position, unsigned id,
                         const std::string& name) {
  return std::string("<Root><") + element + "><Entry>" + position + "<ID>" + std::to_string(id) +
         "</ID><Name>" + Escaped(name) + "</Name></Entry></" + element + "></Root>";
}

bool IsInputId(unsigned id) {
  return id >= 1 && id <= kLastInputId;
}

bool IsOutputId(unsigned id) {
  return id >= kFirstOutputId && id <= kLastOutputId;
}

// 1-based place of the first sensor whose ID text has the number `id`; 0 when none has.
unsigned SensorPosition(const TValues& values, unsigned id) {
  for (size_t i = 0; i < values.Sensors.size(); ++i) {
    const std::string& text = values.Sensors[i].Id;
    char* end = nullptr;
    unsigned long number = std::strtoul(text.c_str(), &end, 10);
    // The whole ID text must be a decimal number: "12" matches id 12, while "12a" does not. The
    // empty check is needed because strtoul leaves end at the terminator of "" and yields 0.
    if (!text.empty() && *end == '\0' && number == id) {
      return static_cast<unsigned>(i + 1);
    }
  }
  return 0;
}

}  // namespace

TIoXmlCustom::TIoXmlCustom(QObject* owner) : TSdkObject(owner) {
  TObjects& objects = Objects();
  LockEnter(objects.Lock);
  // This is a post-increment, so only the object that finds the count at 0 starts the library.
  if (objects.Count++ == 0) {
    XmlStartup();
  }
  LockLeave(objects.Lock);
}

TIoXmlCustom::~TIoXmlCustom() {
  StopNotifications();
  TObjects& objects = Objects();
  LockEnter(objects.Lock);
  // Only the object that brings the count back to 0 shuts the library down.
  if (--objects.Count == 0) {
    XmlShutdown();
  }
  LockLeave(objects.Lock);
}

void TIoXmlCustom::StopNotifications() {
  // exchange leaves -1 behind, so a thread number taken here cannot also be closed by Close or
  // SendIndexed.
  int second = second_.exchange(-1);
  if (second != -1) {
    XmlClose(second);
  }
  int thread = thread_.exchange(-1);
  if (thread != -1) {
    XmlClose(thread);
  }
  state_ = kClosed;
}

void TIoXmlCustom::SetCredentials(const std::string& user, const std::string& password) {
  user_ = user;
  password_ = password;
}

TErrorRecord TIoXmlCustom::LastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

TErrorRecord TIoXmlCustom::OpenError() {
  TErrorRecord error;
  error.Number = kOpenRefused;
  error.Message = ErrorText(kOpenRefused);
  return error;
}

TErrorRecord TIoXmlCustom::ThreadError(int thread) {
  TErrorRecord error;
  XmlLastError(thread, error);
  return error;
}

void TIoXmlCustom::NotifyStatus(int) {}

// Any report of the one operation in flight ends it, so the object is idle again.
void TIoXmlCustom::NotifyValues(const TValues*, TCounts) {
  state_ = kIdle;
}

void TIoXmlCustom::NotifySetupRead(const TOutputs*) {
  state_ = kIdle;
}

void TIoXmlCustom::NotifySetupAnswered(const TOutputs*) {
  state_ = kIdle;
}

// The base version sends the indexed document and drops any error; TIoXml overrides this to report
// the error.
void TIoXmlCustom::NotifyIndexedValues(const TValues* values) {
  TErrorRecord ignored;
  SendIndexed(values, ignored);
}

int TIoXmlCustom::Open() {
  if (state_ != kClosed) {
    return -2;
  }
  TXmlParams params;
  XmlInitParams(params);
  // Credentials are cut to kCredentialBytes and written into both user and password pairs of the
  // parameters.
  params.User1 = params.User2 = user_.substr(0, kCredentialBytes);
  params.Password1 = params.Password2 = password_.substr(0, kCredentialBytes);
  int thread = XmlOpen(host_, port_, params, reinterpret_cast<intptr_t>(this));
  if (thread == -1) {
    return -1;
  }
  TXmlHandlers table;
  // Each handler ignores the thread, user value and any extra arguments and forwards to the
  // virtual Notify method, so TIoXml's overrides receive the reports.
  table.Values = [this](int, intptr_t, int, const TValues* values, TCounts counts) {
    NotifyValues(values, counts);
  };
  table.SetupRead = [this](int, intptr_t, const TOutputs* outputs) { NotifySetupRead(outputs); };
  table.SetupAnswered = [this](int, intptr_t, const TOutputs* outputs) {
    NotifySetupAnswered(outputs);
  };
  table.Status = [this](int, intptr_t, int status) { NotifyStatus(status); };
  XmlSetHandlers(thread, table);
  // The library opens the thread inside XmlOpen: the phase is checked, never waited for, so
  // that the GUI thread never stops for a device.
  if (XmlPhaseDone(thread, kPhaseOpen) != 0) {
    // The thread is closed before returning -3, so the object stays closed with no thread.
    XmlClose(thread);
    return -3;
  }
  // thread_ is stored only after the phase check, so it stays -1 after every failed Open.
  thread_ = thread;
  state_ = kIdle;
  return 0;
}

int TIoXmlCustom::Close() {
  if (state_ == kClosed) {
    return -2;
  }
  // A pending indexed operation's second thread is closed first; exchange keeps SendIndexed from
  // closing it again.
  int second = second_.exchange(-1);
  if (second != -1) {
    XmlClose(second);
  }
  int thread = thread_.exchange(-1);
  // The state becomes closed even if XmlClose then fails; XmlClose's result is returned as it is.
  state_ = kClosed;
  return thread == -1 ? 0 : XmlClose(thread);
}

bool TIoXmlCustom::Begin(TState busy) {
  // The expected value must be a variable, because compare_exchange_strong overwrites it with the
  // current state when it fails.
  int idle = kIdle;
  // Before the request: its answer may come before the library call returns.
  return state_.compare_exchange_strong(idle, busy);
}

int TIoXmlCustom::RequestValues() {
  if (!Begin(kValuesRequested)) {
    return -2;
  }
  // A refused request puts the state back to idle so the next operation can begin; a -2 from Begin
  // leaves the state untouched.
  if (XmlRequestValues(thread_) == -1) {
    state_ = kIdle;
    return -1;
  }
  return 0;
}

int TIoXmlCustom::RequestSetup() {
  if (!Begin(kSetupRequested)) {
    return -2;
  }
  if (XmlRequestSetup(thread_) == -1) {
    state_ = kIdle;
    return -1;
  }
  return 0;
}

int TIoXmlCustom::SendSetup(const std::string& document) {
  return Send(kSetupSent, document);
}

int TIoXmlCustom::SendQuery(const std::string& document) {
  // A query shares kValuesRequested with a values request, so TIoXml reports its failures as
  // kValuesFailed.
  if (!Begin(kValuesRequested)) {
    return -2;
  }
  if (XmlSendQuery(thread_, document.data(), document.size()) == -1) {
    state_ = kIdle;
    return -1;
  }
  return 0;
}

int TIoXmlCustom::Send(TState busy, const std::string& document) {
  if (!Begin(busy)) {
    return -2;
  }
  if (SendOnThread(thread_, document) == -1) {
    state_ = kIdle;
    return -1;
  }
  return 0;
}

int TIoXmlCustom::SendOnThread(int thread, const std::string& document) {
  return XmlSendSetup(thread, document.data(), document.size());
}

int TIoXmlCustom::SetOutput(unsigned outputId, unsigned value) {
  // In indexed mode the position follows from the ID, so output 160 is position 10; outside
  // indexed mode no Idx element is written.
  std::string position = indexed_ ? Position(outputId - kOutputIdBase) : std::string();
  return Send(kOutputSent, OutputDocument(position, outputId, value));
}

int TIoXmlCustom::SetSensorLimits(unsigned sensorId, double min, double max) {
  TPending pending{kLimitsSent, sensorId, min, max, {}};
  // Sensor positions come only from the device's values, so in indexed mode limits take the
  // two-thread path.
  return indexed_ ? StartIndexed(pending) : Send(kLimitsSent, Document(pending, {}));
}

int TIoXmlCustom::SetName(unsigned id, const std::string& name) {
  TPending pending{kNameSent, id, 0.0, 0.0, name};
  // Inputs and outputs get their positions from their IDs: ID 5 gives position 5 and ID 200 gives
  // position 50. Any other ID, such as 100, takes StartIndexed.
  if (!indexed_ || IsInputId(id) || IsOutputId(id)) {
    std::string position;
    if (indexed_) {
      position = Position(IsOutputId(id) ? id - kOutputIdBase : id);
    }
    return Send(kNameSent, Document(pending, position));
  }
  return StartIndexed(pending);
}

int TIoXmlCustom::SetCalibration(unsigned sensorId, double value) {
  TPending pending{kCalibrationSent, sensorId, value, 0.0, {}};
  return indexed_ ? StartIndexed(pending) : Send(kCalibrationSent, Document(pending, {}));
}

std::string TIoXmlCustom::Document(const TPending& pending, const std::string& position) const {
  const std::string id = std::to_string(pending.Id);
  // The operation picks the element. Limits and calibration go to SenSet, with the calibration
  // value carried in Min. A name goes to BinaryInSet, BinaryOutSet or SenSet according to its ID
  // range.
  switch (pending.Operation) {
    case kLimitsSent:
      return "<Root><SenSet><Entry>" + position + "<ID>" + id + "</ID><Min>" +
             OneDecimal(pending.Min) + "</Min><Max>" + OneDecimal(pending.Max) +
             "</Max></Entry></SenSet></Root>";
    case kCalibrationSent:
      return "<Root><SenSet><Entry>" + position + "<ID>" + id + "</ID><Calib>" +
             OneDecimal(pending.Min) + "</Calib></Entry></SenSet></Root>";
    default:
      if (IsInputId(pending.Id)) {
        return NameDocument("BinaryInSet", position, pending.Id, pending.Name);
      }
      if (IsOutputId(pending.Id)) {
        return NameDocument("BinaryOutSet", position, pending.Id, pending.Name);
      }
      return "<Root><SenSet><Entry>" + position + "<ID>" + id + "</ID><Name>" +
             Escaped(pending.Name) + "</Name></Entry></SenSet></Root>";
  }
}

// A sensor's position is only known from the device's values: a second thread reads them,
// and NotifyIndexedValues sends the document through the object's own thread.
int TIoXmlCustom::StartIndexed(const TPending& pending) {
  if (!Begin(pending.Operation)) {
    return -2;
  }
  {
    std::lock_guard lock(mutex_);
    // The pending operation is stored before the second thread requests values, so SendIndexed
    // finds it on whichever thread the values arrive.
    pending_ = pending;
  }
  TXmlParams params;
  XmlInitParams(params);
  params.User1 = params.User2 = user_.substr(0, kCredentialBytes);
  params.Password1 = params.Password2 = password_.substr(0, kCredentialBytes);
  int second = XmlOpen(host_, port_, params, reinterpret_cast<intptr_t>(this));
  TErrorRecord error;
  if (second != -1) {
    TXmlHandlers table;
    table.Values = [this](int, intptr_t, int, const TValues* values, TCounts) {
      NotifyIndexedValues(values);
    };
    XmlSetHandlers(second, table);
    // The second thread is published before its values are requested, so SendIndexed, run from
    // that request's report, finds it.
    second_ = second;
    if (XmlPhaseDone(second, kPhaseOpen) == 0 && XmlRequestValues(second) == 0) {
      return 0;
    }
    error = ThreadError(second);
    // If SendIndexed or Close has already taken the thread, it is not closed again here.
    if (second_.exchange(-1) != -1) {
      XmlClose(second);
    }
  } else {
    error = OpenError();
  }
  {
    std::lock_guard lock(mutex_);
    lastError_ = error;
  }
  state_ = kIdle;
  // Every failure returns -2 and leaves its record in lastError_, which TIoXml's SentIndexed reads
  // when the object had been idle.
  return -2;
}

bool TIoXmlCustom::SendIndexed(const TValues* values, TErrorRecord& error) {
  // Taking the second thread ends the indexed operation once; a later report, or a Close in
  // between, finds -1.
  int second = second_.exchange(-1);
  if (second == -1) {
    return true;  // closed meanwhile: nothing is pending any more
  }
  TPending pending;
  {
    std::lock_guard lock(mutex_);
    pending = pending_;
  }
  bool sent = false;
  if (values == nullptr) {
    error = ThreadError(second);
  } else if (unsigned position = SensorPosition(*values, pending.Id); position == 0) {
    error = TErrorRecord{};
    error.Message = "Invalid sensor ID";
  } else if (SendOnThread(thread_, Document(pending, Position(position))) == -1) {
    error = ThreadError(thread_);
  } else {
    sent = true;
  }
  XmlReleaseValues(second);
  XmlClose(second);  // from its own notification: returns without waiting
  // On success the state stays busy until the main thread's report; on failure it goes back to
  // idle here.
  if (!sent) {
    {
      std::lock_guard lock(mutex_);
      lastError_ = error;
    }
    state_ = kIdle;
  }
  return sent;
}

}  // namespace velmarapi
