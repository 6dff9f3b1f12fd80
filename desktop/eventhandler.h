// A handler bound to one form and one of its member functions taking the event's arguments.
// The form must outlive the event slot that holds the handler (forms own their device
// objects, so it does).
#pragma once

#include <memory>

#include "eventcustom.h"

namespace velmarapi {

template <typename Form, typename Args>
class EventHandler : public TEventCustom<Args> {
 public:
  using TMethod = void (Form::*)(const Args&);

  EventHandler(Form* form, TMethod method) : form_(form), method_(method) {}
  void Invoke(const Args& args) override { (form_->*method_)(args); }

 private:
  Form* form_;
  TMethod method_;
};

// Makes the handler for an event slot's Assign: `xml.OnValues.Assign(Bind(this, &F::Values))`.
template <typename Form, typename Args>
std::unique_ptr<TEventCustom<Args>> Bind(Form* form, void (Form::*method)(const Args&)) {
  return std::make_unique<EventHandler<Form, Args>>(form, method);
}

}  // namespace velmarapi
