// The library side of the UDP device search: runs searches and configuration writes with the
// object as the user value, and keeps the last search's devices. TUdps adds the events.
//
// The first object of the process starts the library's UDP part and installs the process-wide
// UDP notification table; someone else may install their own table later (the chooser does),
// and the next first object installs it again. Notification slots run on library threads.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "records.h"
#include "sdkobject.h"
#include "udpsdevice.h"

namespace velmarapi {

class TUdpsCustom : public TSdkObject {
 public:
  enum TBusy { kIdle = 0, kSearching = 1, kWriting = 2 };
  // OnError kinds.
  enum TKind : uint8_t { kSearchFailed = 0, kWriteFailed = 1 };

  static constexpr int kMaxFound = 1000;
  static constexpr int kMode = 1;  // the only mode of UdpSearch and UdpWriteConfig

  explicit TUdpsCustom(QObject* owner);
  ~TUdpsCustom() override;
  TUdpsCustom(const TUdpsCustom&) = delete;
  TUdpsCustom& operator=(const TUdpsCustom&) = delete;

  // Library threads: the UDP table's entries 0 to 3.
  virtual void NotifySearchFinished();
  virtual void NotifyWritten();
  virtual void NotifySearchFailed(const TErrorRecord& error);
  virtual void NotifyWriteFailed(const TErrorRecord& error);

  // GUI thread. 0 started; -1 the library refused (LastError); -2 busy; -3 no such device.
  virtual int Search();
  virtual int WriteConfig(int index, const TUdpsDevice& device);
  virtual int WriteStored(int index);

  int BusyState() const { return busy_; }
  int FoundCount() const;                               // -2 while busy
  int GetDevice(int index, TUdpsDevice& device) const;  // -2 busy, -3 index
  int SetDevice(int index, const TUdpsDevice& device);  // -2 busy, -3 index
  // The error record of the last failure (a refused call or a failure notification).
  TErrorRecord LastError() const;

 protected:
  // After it returns no notification reaches this object; every destructor calls it first.
  void StopNotifications();

 private:
  static void InstallTable();
  static TUdpsCustom* Live(intptr_t user);
  int WriteIndex(int index);  // not virtual: WriteConfig must not run a derived WriteStored
  int Write(const TFoundDevice& record);
  void Failed(const TErrorRecord& error);

  std::atomic<int> busy_ = kIdle;
  mutable std::mutex mutex_;  // guards the members below (written on library threads)
  std::vector<TFoundDevice> found_;
  TErrorRecord lastError_;
};

}  // namespace velmarapi
