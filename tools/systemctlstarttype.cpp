#include "systemctlstarttype.h"

#include <QMetaObject>
#include <QStringList>
#include <QTimer>
#include <utility>

namespace korvane {
namespace {

// is-enabled answers at once, even with the manager offline: it reads the unit files.
constexpr int kQueryTimeoutMs = 5000;

}  // namespace

TSystemctlStartType::TSystemctlStartType(QString program, QString unit)
    : program_(std::move(program)), unit_(std::move(unit)) {}

TSystemctlStartType::~TSystemctlStartType() {
  if (change_ != nullptr) {
    change_->disconnect();
  }
  for (QProcess* query : queries_.findChildren<QProcess*>()) {
    query->disconnect();  // nobody waits for the answer any more
    query->kill();
    query->waitForFinished(1000);
  }
}

TStartType::Kind TSystemctlStartType::FromIsEnabled(const QString& state) {
  // Every other state (static, masked, linked, generated, not-found...) is neither of the
  // two that the menu item can switch between.
  const QString first = state.section(QLatin1Char('\n'), 0, 0).trimmed();
  if (first == QLatin1String("enabled")) {
    return kAutomatic;
  }
  if (first == QLatin1String("disabled")) {
    return kManual;
  }
  return kUnknown;
}

TStartType::Outcome TSystemctlStartType::FromFailure(const QString& errorOutput) {
  // systemctl's wording when polkit or the file system refuses an unprivileged user.
  for (const char* refusal :
       {"Access denied", "authentication required", "Permission denied", "not permitted"}) {
    if (errorOutput.contains(QLatin1String(refusal), Qt::CaseInsensitive)) {
      return Outcome::NotAllowed;
    }
  }
  return Outcome::Failed;
}

void TSystemctlStartType::Query(TQueried done) {
  auto* process = new QProcess(&queries_);
  auto* timeout = new QTimer(process);
  timeout->setSingleShot(true);
  // Answers once: the process ends, cannot start, or takes too long.
  auto finish = [process, done](Kind kind) {
    process->disconnect();
    process->kill();
    process->deleteLater();
    done(kind);
  };
  QObject::connect(
      process, &QProcess::finished, process,
      [process, finish](int /*exitCode*/, QProcess::ExitStatus status) {
        // The exit code is not an error here: is-enabled ends with 1 for a
        // disabled unit.
        finish(status == QProcess::NormalExit
                   ? FromIsEnabled(QString::fromLocal8Bit(process->readAllStandardOutput()))
                   : kUnknown);
      });
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [finish](QProcess::ProcessError error) {
                     if (error == QProcess::FailedToStart) {
                       finish(kUnknown);
                     }
                   });
  QObject::connect(timeout, &QTimer::timeout, process, [finish] { finish(kUnknown); });
  timeout->start(kQueryTimeoutMs);
  // Started from the event loop, so that even a program that cannot start reports after
  // this call has returned.
  QMetaObject::invokeMethod(
      process,
      [this, process] {
        process->start(program_, {QStringLiteral("is-enabled"), unit_});
      },
      Qt::QueuedConnection);
}

void TSystemctlStartType::Change(bool automatic, TDone done) {
  if (change_ != nullptr) {
    QMetaObject::invokeMethod(
        change_.get(), [done] { done(Outcome::Failed, QStringLiteral("A change is running.")); },
        Qt::QueuedConnection);
    return;
  }
  change_ = std::make_unique<QProcess>();
  QProcess* process = change_.get();
  // Ends the change once: the process either finishes or never starts.
  auto finish = [this, process, done](Outcome outcome, const QString& message) {
    process->disconnect();
    change_.release()->deleteLater();
    done(outcome, message);
  };
  QObject::connect(process, &QProcess::finished, process,
                   [process, finish](int exitCode, QProcess::ExitStatus status) {
                     const QString errors =
                         QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
                     if (status == QProcess::NormalExit && exitCode == 0) {
                       finish(Outcome::Changed, QString());
                     } else {
                       finish(FromFailure(errors), errors);
                     }
                   });
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [process, finish](QProcess::ProcessError error) {
                     if (error == QProcess::FailedToStart) {
                       finish(Outcome::Failed, process->errorString());
                     }
                   });
  // Started from the event loop, so that even a program that cannot start reports after
  // this call has returned.
  const QStringList arguments{automatic ? QStringLiteral("enable") : QStringLiteral("disable"),
                              unit_};
  QMetaObject::invokeMethod(
      process, [this, process, arguments] { process->start(program_, arguments); },
      Qt::QueuedConnection);
}

}  // namespace korvane
