#include "soundplayer.h"

#include <QMetaObject>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

namespace korvane {

TSoundPlayer::TSoundPlayer(QObject* parent) : QObject(parent) {}

TSoundPlayer::~TSoundPlayer() = default;

void TSoundPlayer::Play(const QString& path, TDone done) {
  if (path.isEmpty()) {
    QMetaObject::invokeMethod(
        this, [done] { done(false); }, Qt::QueuedConnection);
    return;
  }
  // Until it has loaded, the effect belongs to this object through Qt parenthood.
  auto* effect = new QSoundEffect(this);
  auto* limit = new QTimer(effect);
  limit->setSingleShot(true);
  // A file that is not a WAV never leaves the loading state: the limit decides.
  connect(limit, &QTimer::timeout, this, [this, effect, done] { Loaded(effect, false, done); });
  connect(effect, &QSoundEffect::statusChanged, this, [this, effect, done] {
    if (effect->status() == QSoundEffect::Ready) {
      Loaded(effect, true, done);
    } else if (effect->status() == QSoundEffect::Error) {
      Loaded(effect, false, done);
    }
  });
  limit->start(kLoadTimeoutMs);
  // Set from the event loop, so that no outcome can come inside this call.
  QMetaObject::invokeMethod(
      effect, [effect, path] { effect->setSource(QUrl::fromLocalFile(path)); },
      Qt::QueuedConnection);
}

void TSoundPlayer::Loaded(QSoundEffect* effect, bool ok, const TDone& done) {
  const TDone report = done;  // `done` lives in a connection that ends here
  effect->disconnect(this);
  for (QTimer* limit : effect->findChildren<QTimer*>()) {
    limit->stop();
    limit->deleteLater();  // it may be the sender of this call
  }
  if (ok) {
    // Whether a sound device is there to hear it is not known here; with none, the effect
    // simply plays into nothing.
    effect->setParent(nullptr);
    playing_.reset(effect);
    playing_->play();
  } else {
    effect->deleteLater();
  }
  report(ok);
}

}  // namespace korvane
