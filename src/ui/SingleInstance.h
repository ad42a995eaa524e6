#pragma once
// One running program per user session: a lock file that the system releases
// when the process ends (so a crash leaves no lasting lock), and a local
// server through which a second start asks the first to come to the front.
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

namespace wm {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // name: "winmirlpro"; the lock file lives in folder (the temporary folder
  // when empty).
  explicit SingleInstance(const QString& name, const QString& folder = QString(), QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this process holds the lock (and listens); false when another
  // running process holds it, which is then asked to come to the front.
  bool Acquire();
  QString LockPath() const { return lockPath_; }

 signals:
  // Another start of the program asked this one to come to the front.
  void activationRequested();

 private:
  QString name_;
  QString lockPath_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace wm
