#include "ui/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace wm {

SingleInstance::SingleInstance(const QString& name, const QString& folder, QObject* parent)
    : QObject(parent), name_(name) {
  const QString dir = folder.isEmpty() ? QDir::tempPath() : folder;
  lockPath_ = QDir(dir).filePath(name + QStringLiteral(".lock"));
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
  if (lock_) lock_->unlock();
}

bool SingleInstance::Acquire() {
  lock_ = std::make_unique<QLockFile>(lockPath_);
  // A lock left by a process that no longer runs is stale whatever its age;
  // a live holder is never overridden.
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(0)) {
    if (lock_->error() == QLockFile::LockFailedError) {
      QLocalSocket socket;
      socket.connectToServer(name_);
      if (socket.waitForConnected(500)) {
        socket.write("activate\n");
        socket.waitForBytesWritten(500);
        socket.disconnectFromServer();
      }
      lock_.reset();
      return false;
    }
    // the lock file cannot be written at all: run without the guard
    lock_.reset();
    return true;
  }
  server_ = new QLocalServer(this);
  QLocalServer::removeServer(name_);  // a socket file left by a crash
  if (server_->listen(name_)) {
    connect(server_, &QLocalServer::newConnection, this, [this] {
      while (QLocalSocket* s = server_->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        emit activationRequested();
      }
    });
  }
  return true;
}

}  // namespace wm

// Its meta-object code in its own object file, so that a program takes only
// the parts of the kit it uses.
#include "moc_SingleInstance.cpp"
