// Base of the device connection and search objects: the form that owns the object, and the
// hand-over of library notifications to the thread the object lives on (the GUI thread).
#pragma once

#include <QMetaObject>
#include <QObject>
#include <cstdint>
#include <utility>

#include "sdkevent.h"
#include "sdkeventargs.h"

namespace velmarapi {

// A plain QObject (no signals of its own): it is the context of the queued hand-over.
class TSdkObject : public QObject {
 public:
  // `owner` is the form that created the object; it is reported as the sender's owner and
  // does not own the object (the form keeps it by value or unique_ptr).
  explicit TSdkObject(QObject* owner) : owner_(owner) {}

  QObject* Owner() const { return owner_; }

 protected:
  // Runs `work` later on this object's thread. Callable from any thread while the object
  // lives; work still queued when the object is destroyed is dropped with it.
  template <typename Work>
  void HandOver(Work&& work) {
    QMetaObject::invokeMethod(this, std::forward<Work>(work), Qt::QueuedConnection);
  }

  // Raises `event` with this object as its sender.
  void RaiseSimple(const TSdkEvent<TSdkSimpleEventArgs>& event) {
    TSdkSimpleEventArgs args;
    args.Sender = this;
    event.Raise(args);
  }
  // Raises the error `event` of this object's failure `kind` with the library's `error`.
  void RaiseError(const TSdkEvent<TSdkErrorEventArgs>& event, uint8_t kind,
                  const TErrorRecord& error) {
    event.Raise(TSdkErrorEventArgs::From(this, kind, error));
  }

 private:
  QObject* owner_;
};

}  // namespace velmarapi
