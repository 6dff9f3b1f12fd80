// The library side of one XML thread to one device: opens and closes it, sends requests and
// setup documents with the object as the user value, and follows the object's state. TIoXml
// adds the events.
//
// The first object of the process starts the library's XML part and the last one stops it.
// Operations run on the GUI thread; the notification slots on library threads, where they
// only copy, change the state and hand over.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "records.h"
#include "sdkobject.h"

namespace velmarapi {

class TIoXmlCustom : public TSdkObject {
 public:
  enum TState {
    kClosed = 0,
    kIdle = 1,
    kValuesRequested = 2,  // also a query sent
    kSetupRequested = 3,
    kSetupSent = 4,
    kOutputSent = 5,
    kLimitsSent = 6,
    kNameSent = 7,
    kCalibrationSent = 8,
  };
  // OnError kinds: which operation failed. 5 to 8 equal the states of their operations.
  enum TKind : uint8_t {
    kOpenFailed = 0,
    kCloseFailed = 1,
    kValuesFailed = 2,
    kSetupReadFailed = 3,
    kSetupFailed = 4,
    kOutputFailed = 5,
    kLimitsFailed = 6,
    kNameFailed = 7,
    kCalibrationFailed = 8,
  };
  static constexpr char kDefaultHost[] = "192.168.1.99";
  static constexpr int kDefaultPort = 80;

  explicit TIoXmlCustom(QObject* owner);
  ~TIoXmlCustom() override;
  TIoXmlCustom(const TIoXmlCustom&) = delete;
  TIoXmlCustom& operator=(const TIoXmlCustom&) = delete;

  // Settings, taken by the next Open.
  void SetHost(const std::string& host) { host_ = host; }
  void SetPort(int port) { port_ = port; }
  void SetCredentials(const std::string& user, const std::string& password);
  // Indexed mode: every entry of a setup document also names its position (Idx).
  void SetIndexed(bool indexed) { indexed_ = indexed; }
  const std::string& Host() const { return host_; }
  int Port() const { return port_; }
  int State() const { return state_; }
  int Thread() const { return thread_; }
  // The error record of the last failed indexed operation.
  TErrorRecord LastError() const;

  // Library threads: the thread's notification table (entries 5, 0, 1, 4) and the values of
  // the second thread of an indexed sensor operation.
  virtual void NotifyStatus(int status);
  virtual void NotifyValues(const TValues* values, TCounts counts);
  virtual void NotifySetupRead(const TOutputs* outputs);
  virtual void NotifySetupAnswered(const TOutputs* outputs);
  virtual void NotifyIndexedValues(const TValues* values);

  // 0 success (sent; the answer comes as a notification); -1 the library refused; -2 not
  // allowed in the present state; Open: -3 the thread did not reach its open phase (checked
  // at once, never waited for).
  virtual int Open();
  virtual int Close();
  virtual int RequestValues();
  virtual int RequestSetup();
  virtual int SendSetup(const std::string& document);
  virtual int SendQuery(const std::string& document);
  virtual int SetOutput(unsigned outputId, unsigned value);
  virtual int SetSensorLimits(unsigned sensorId, double min, double max);
  virtual int SetName(unsigned id, const std::string& name);
  virtual int SetCalibration(unsigned sensorId, double value);

 protected:
  // After it returns no notification reaches this object; every destructor calls it first.
  void StopNotifications();
  // The indexed document for the second thread's values; false and `error` when it could not
  // be sent. Closes the second thread.
  bool SendIndexed(const TValues* values, TErrorRecord& error);
  static TErrorRecord ThreadError(int thread);
  // The record of an XmlOpen that refused (there is no thread to ask).
  static TErrorRecord OpenError();

 private:
  struct TPending {
    TState Operation = kIdle;
    unsigned Id = 0;
    double Min = 0.0;
    double Max = 0.0;
    std::string Name;
  };

  // Moves from idle to `busy`; false when the object is not idle.
  bool Begin(TState busy);
  int Send(TState busy, const std::string& document);
  int SendOnThread(int thread, const std::string& document);
  int StartIndexed(const TPending& pending);
  std::string Document(const TPending& pending, const std::string& position) const;

  std::string host_ = kDefaultHost;
  int port_ = kDefaultPort;
  std::string user_;
  std::string password_;
  bool indexed_ = false;
  std::atomic<int> thread_ = -1;
  std::atomic<int> state_ = kClosed;
  mutable std::mutex mutex_;  // guards the members below (used on library threads)
  std::atomic<int> second_ = -1;
  TPending pending_;
  TErrorRecord lastError_;
};

}  // namespace velmarapi
