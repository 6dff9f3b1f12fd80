// Plays sound files (WAV) for sound actions without blocking: a sound is loaded, then
// played while the caller goes on. A new sound stops the one playing, so at most one
// plays at a time. GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSoundEffect;

namespace korvane {

class TSoundPlayer : public QObject {
  Q_OBJECT

 public:
  // How long a file may take to load before it counts as not playable.
  static constexpr int kLoadTimeoutMs = 5000;
  // `played`: the file loaded and started playing.
  using TDone = std::function<void(bool played)>;

  explicit TSoundPlayer(QObject* parent = nullptr);
  ~TSoundPlayer() override;

  // Starts loading `path` and returns at once; `done` runs later, never inside this call.
  // An empty path or a file that cannot be loaded reports false.
  void Play(const QString& path, TDone done);

 private:
  void Loaded(QSoundEffect* effect, bool ok, const TDone& done);

  std::unique_ptr<QSoundEffect> playing_;
};

}  // namespace korvane
