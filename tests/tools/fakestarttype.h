// A service start type held in memory, in place of systemd, with the outcome of the next
// change chosen by the test.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <vector>

#include "starttype.h"

namespace korvane::testing {

class FakeStartType : public TStartType {
 public:
  explicit FakeStartType(Kind initial) : kind(initial) {}

  void Query(TQueried done) override {
    ++queries;
    // Answered from the event loop, as systemctl's end is.
    QMetaObject::invokeMethod(
        &context_, [this, done] { done(kind); }, Qt::QueuedConnection);
  }

  void Change(bool automatic, TDone done) override {
    requests.push_back(automatic);
    // Reported from the event loop, as systemctl's end is.
    QMetaObject::invokeMethod(
        &context_,
        [this, automatic, done] {
          if (next == Outcome::Changed) {
            kind = automatic ? kAutomatic : kManual;
          }
          done(next, next == Outcome::Failed ? QStringLiteral("Unit file is masked.") : QString());
        },
        Qt::QueuedConnection);
  }

  Kind kind;
  Outcome next = Outcome::Changed;
  int queries = 0;
  std::vector<bool> requests;  // what each change asked for: true = automatic

 private:
  QObject context_;  // ends a pending report when the fake goes
};

}  // namespace korvane::testing
