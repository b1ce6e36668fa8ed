#include "app/just_one.h"

#include <unistd.h>

#include <utility>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QVariant>

namespace tarnel {

namespace {
constexpr int kConnectMilliseconds = 1000;
constexpr int kLockMilliseconds = 5000;
constexpr qint64 kMaxTokenBytes = 4096;
constexpr qint64 kMaxPathBytes = 4096;
}  // namespace

QString DefaultJustOnePath() {
    QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (directory.isEmpty()) {
        directory = QDir::tempPath();
    }
    return QDir(directory).filePath(QStringLiteral("tarnel2-%1.socket").arg(getuid()));
}

QByteArray StartActivationToken() {
    QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (token.isEmpty()) {
        token = qgetenv("DESKTOP_STARTUP_ID");
    }
    return token;
}

TJustOne::TJustOne(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

TJustOne::~TJustOne() {
    if (server_ != nullptr) {
        server_->close();
    }
}

bool TJustOne::listening() const {
    return server_ != nullptr && server_->isListening();
}

TJustOne::Role TJustOne::Claim(const QByteArray& activationToken, const QString& archive) {
    QLockFile lock(socketPath_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(kLockMilliseconds);
    const bool locked = lock.tryLock(kLockMilliseconds);

    QLocalSocket probe;
    probe.connectToServer(socketPath_);
    if (probe.waitForConnected(kConnectMilliseconds)) {
        QByteArray path = QFile::encodeName(archive);
        if (path.contains('\n') || path.size() > kMaxPathBytes) {
            path.clear();  // cannot travel as one line: only the raise is asked for
        }
        probe.write(activationToken.left(kMaxTokenBytes).replace('\n', ' ') + '\n' + path + '\n');
        probe.waitForBytesWritten(kConnectMilliseconds);
        probe.disconnectFromServer();
        return Role::Secondary;
    }

    // Nobody answers: whatever lies at the path is left over from an instance that ended.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        delete server_;
        server_ = nullptr;
    } else {
        connect(server_, &QLocalServer::newConnection, this, &TJustOne::Accept);
    }
    if (locked) {
        lock.unlock();
    }
    return Role::Primary;
}

void TJustOne::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // The asking instance writes its token line and its archive line and goes; it may be
        // gone before the lines are read, and an older one writes the token line alone.
        auto answer = [this, socket](bool closing) {
            if (socket->property("answered").toBool()) {
                return;
            }
            const QByteArray pending = socket->peek(kMaxTokenBytes + kMaxPathBytes + 2);
            if (!closing && pending.count('\n') < 2) {
                return;
            }
            socket->setProperty("answered", true);
            const QByteArray token = socket->readLine(kMaxTokenBytes + 2).trimmed();
            const QByteArray path = socket->readLine(kMaxPathBytes + 2);
            emit activationRequested(token);
            if (path.endsWith('\n') && path.size() > 1 && path.startsWith('/')) {
                emit openRequested(QFile::decodeName(path.chopped(1)));
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, [answer] { answer(false); });
        connect(socket, &QLocalSocket::disconnected, this, [answer, socket] {
            answer(true);
            socket->deleteLater();
        });
        answer(false);
    }
}

}  // namespace tarnel
