/*
 * Runs the library's UDP search and configuration write with the object's address as the user
 * value the library hands back. A process-wide set of live objects decides startup and shutdown:
 * the first object starts the UDP part and installs the table, and the last shuts it down. Each
 * table entry maps the user value back through that set. The object then stores its devices or
 * error under mutex_ and sets busy_ back to kIdle. Until then the GUI-side readers refuse with -2.
 */
#include "udpscustom.h"

#include <set>

#include "velmarapi.h"

namespace velmarapi {
namespace {

// The live objects, so that a notification whose user value is not one of them (a search
// started by someone else) is ignored; guarded by the library lock.
struct TObjects {
  TObjects() { LockInit(Lock); }
  TLock Lock;
  std::set<TUdpsCustom*> Live;
};

TObjects& Objects() {
  static TObjects objects;
  return objects;
}

// substr keeps shorter texts whole; the limit counts bytes, not characters.
std::string Cut(const std::string& text, size_t bytes) {
  return text.substr(0, bytes);
}

// The library record keeps a name of up to 99 bytes and address texts of up to 15.
void CopyInto(const TUdpsDevice& device, TFoundDevice& record) {
  record.Name = Cut(device.Name, 99);
  record.Address = Cut(device.Address, 15);
  record.Mask = Cut(device.Mask, 15);
  record.Gateway = Cut(device.Gateway, 15);
  record.Dns = Cut(device.Dns, 15);
  record.Port = device.Port;
  record.Dhcp = device.Dhcp;
}

TErrorRecord LibraryError() {
  TErrorRecord error;
  UdpLastError(error);
  return error;
}

}  // namespace

TUdpsCustom::TUdpsCustom(QObject* owner) : TSdkObject(owner) {
  TObjects& objects = Objects();
  LockEnter(objects.Lock);
  // The emptiness test, the startup and the insert share one lock, so two objects made at once
  // cannot both start the library.
  if (objects.Live.empty()) {
    UdpStartup();
    InstallTable();
  }
  objects.Live.insert(this);
  LockLeave(objects.Lock);
}

TUdpsCustom::~TUdpsCustom() {
  StopNotifications();
  TObjects& objects = Objects();
  LockEnter(objects.Lock);
  objects.Live.erase(this);
  if (objects.Live.empty()) {
    UdpShutdown();
  }
  LockLeave(objects.Lock);
}

void TUdpsCustom::StopNotifications() {
  UdpForget(reinterpret_cast<intptr_t>(this));
}

void TUdpsCustom::InstallTable() {
  TUdpHandlers table;
  // Each entry resolves the user value through Live first, so a notification whose value is not a
  // live object is dropped.
  table.SearchFinished = [](intptr_t user) {
    if (TUdpsCustom* object = Live(user)) {
      object->NotifySearchFinished();
    }
  };
  table.Written = [](intptr_t user) {
    if (TUdpsCustom* object = Live(user)) {
      object->NotifyWritten();
    }
  };
  table.SearchFailed = [](intptr_t user, const TErrorRecord& error) {
    if (TUdpsCustom* object = Live(user)) {
      object->NotifySearchFailed(error);
    }
  };
  table.WriteFailed = [](intptr_t user, const TErrorRecord& error) {
    if (TUdpsCustom* object = Live(user)) {
      object->NotifyWriteFailed(error);
    }
  };
  UdpSetHandlers(table);
}

// An object found here stays alive while its notification runs: its destructor's UdpForget
// waits for the running notification.
TUdpsCustom* TUdpsCustom::Live(intptr_t user) {
  TObjects& objects = Objects();
  auto* object = reinterpret_cast<TUdpsCustom*>(user);
  LockEnter(objects.Lock);
  bool live = objects.Live.count(object) > 0;
  LockLeave(objects.Lock);
  return live ? object : nullptr;
}

void TUdpsCustom::NotifySearchFinished() {
  {
    std::lock_guard lock(mutex_);
    found_.clear();
    // found_ is cleared first, so an empty search drops the previous devices. Reading stops at
    // kMaxFound or when UdpNextFound gives nonzero.
    if (UdpFoundCount() > 0) {
      TFoundDevice record;
      while (found_.size() < kMaxFound && UdpNextFound(record) == 0) {
        found_.push_back(record);
      }
    }
  }
  // busy_ turns idle only after the lock is released, so a GUI call that sees kIdle finds found_
  // complete.
  busy_ = kIdle;
}

void TUdpsCustom::NotifyWritten() {
  busy_ = kIdle;
}

void TUdpsCustom::NotifySearchFailed(const TErrorRecord& error) {
  Failed(error);
}

void TUdpsCustom::NotifyWriteFailed(const TErrorRecord& error) {
  Failed(error);
}

void TUdpsCustom::Failed(const TErrorRecord& error) {
  {
    std::lock_guard lock(mutex_);
    lastError_ = error;
  }
  busy_ = kIdle;
}

int TUdpsCustom::Search() {
  int idle = kIdle;
  // Busy before the call: the search may finish before UdpSearch returns.
  if (!busy_.compare_exchange_strong(idle, kSearching)) {
    return -2;
  }
  if (UdpSearch(kMode, reinterpret_cast<intptr_t>(this)) == -1) {
    // Refused: Failed stores the library's error and returns busy_ to kIdle, so the next Search
    // can start.
    Failed(LibraryError());
    return -1;
  }
  return 0;
}

int TUdpsCustom::WriteConfig(int index, const TUdpsDevice& device) {
  // The edit stays in found_ even when UdpWriteConfig then refuses the write.
  int result = SetDevice(index, device);
  if (result != 0) {
    return result;
  }
  return WriteIndex(index);
}

int TUdpsCustom::WriteStored(int index) {
  return WriteIndex(index);
}

int TUdpsCustom::WriteIndex(int index) {
  TFoundDevice record;
  {
    std::lock_guard lock(mutex_);
    if (busy_ != kIdle) {
      return -2;
    }
    if (index < 0 || static_cast<size_t>(index) >= found_.size()) {
      return -3;
    }
    // The record is copied out so that Write runs without holding mutex_, which Failed takes when
    // the write is refused.
    record = found_[index];
  }
  return Write(record);
}

int TUdpsCustom::Write(const TFoundDevice& record) {
  int idle = kIdle;
  if (!busy_.compare_exchange_strong(idle, kWriting)) {
    return -2;
  }
  if (UdpWriteConfig(record, kMode, reinterpret_cast<intptr_t>(this)) == -1) {
    Failed(LibraryError());
    return -1;
  }
  return 0;
}

int TUdpsCustom::FoundCount() const {
  if (busy_ != kIdle) {
    return -2;
  }
  std::lock_guard lock(mutex_);
  return static_cast<int>(found_.size());
}

int TUdpsCustom::GetDevice(int index, TUdpsDevice& device) const {
  if (busy_ != kIdle) {
    return -2;
  }
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= found_.size()) {
    return -3;
  }
  device = found_[index];
  return 0;
}

int TUdpsCustom::SetDevice(int index, const TUdpsDevice& device) {
  if (busy_ != kIdle) {
    return -2;
  }
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= found_.size()) {
    return -3;
  }
  // CopyInto cuts the texts, so GetDevice may give back shorter texts than were set.
  CopyInto(device, found_[index]);
  return 0;
}

TErrorRecord TUdpsCustom::LastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

}  // namespace velmarapi
