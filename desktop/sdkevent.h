// One event slot of a device object: owns at most one handler; an event without a handler is
// not raised.
#pragma once

#include <memory>
#include <utility>

#include "eventcustom.h"

namespace velmarapi {

template <typename Args>
class TSdkEvent {
 public:
  // Replaces (and frees) the previous handler; null removes it.
  void Assign(std::unique_ptr<TEventCustom<Args>> handler) { handler_ = std::move(handler); }
  bool Assigned() const { return handler_ != nullptr; }

  void Raise(const Args& args) const {
    if (handler_) {
      handler_->Invoke(args);
    }
  }

 private:
  std::unique_ptr<TEventCustom<Args>> handler_;
};

}  // namespace velmarapi
