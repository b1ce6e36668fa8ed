// `TJustOne`: the single-instance rule of tarnel2. The first instance of a user listens on a
// local socket named with the user's id in the user's runtime directory; a second start
// connects to it, hands over its activation token (so that the desktop lets the first window
// come to the front) and the archive it was started with, and ends with exit code 0.
//
// Promises: Claim answers Primary (this process now listens; whenever a later start asks,
// activationRequested is emitted with its token, then openRequested with its archive when it
// named one) or Secondary (a running instance was asked to come to the front and to open the
// archive). The archive travels as an absolute path, one line after the token. A socket left behind
// by an instance that died is removed, and a lock file beside it makes two simultaneous starts
// agree on one Primary. When the socket cannot be set up at all the program runs as Primary without
// the guard. Needs: Qt Network.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;

namespace tarnel {

// <runtime directory>/tarnel2-<uid>.socket
QString DefaultJustOnePath();
// The token a desktop gave this start: XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID.
QByteArray StartActivationToken();

class TJustOne final : public QObject {
    Q_OBJECT

  public:
    enum class Role { Primary, Secondary };

    explicit TJustOne(QString socketPath, QObject* parent = nullptr);
    ~TJustOne() override;

    // archive: an absolute path, or empty.
    Role Claim(const QByteArray& activationToken, const QString& archive = QString());
    bool listening() const;

  signals:
    void activationRequested(const QByteArray& token);
    void openRequested(const QString& archive);

  private:
    void Accept();

    QString socketPath_;
    QLocalServer* server_ = nullptr;
};

}  // namespace tarnel
