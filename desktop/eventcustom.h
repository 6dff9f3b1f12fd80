// Holder of one event handler: what an event slot of a device object calls.
#pragma once

namespace velmarapi {

template <typename Args>
class TEventCustom {
 public:
  virtual ~TEventCustom() = default;
  virtual void Invoke(const Args& args) = 0;
};

}  // namespace velmarapi
