// The service's start type through systemd: `systemctl is-enabled`, `enable` and `disable`
// of the service's unit. An enabled unit starts at boot (automatic); a disabled one only
// when asked (manual).
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <memory>

#include "starttype.h"

namespace korvane {

class TSystemctlStartType : public TStartType {
 public:
  static constexpr char kServiceUnit[] = "Korvane2_Service.service";

  // `program` is the systemctl to run (looked up on PATH when it has no slash).
  explicit TSystemctlStartType(QString program = QStringLiteral("systemctl"),
                               QString unit = QString::fromLatin1(kServiceUnit));
  ~TSystemctlStartType() override;

  void Query(TQueried done) override;
  void Change(bool automatic, TDone done) override;

  // What systemctl printed for is-enabled, as a start type.
  static Kind FromIsEnabled(const QString& state);
  // A failed enable or disable: NotAllowed when systemctl was refused for lack of rights.
  static Outcome FromFailure(const QString& errorOutput);

 private:
  QString program_;
  QString unit_;
  std::unique_ptr<QProcess> change_;  // the running enable or disable, if any
  QObject queries_;                   // the running is-enabled calls, as its children
};

}  // namespace korvane
