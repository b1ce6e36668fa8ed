// `TJustOne`: one instance per user. In one process: the first claim listens, a second one
// hands over its token; a socket left behind is taken over. With two real tarnel2 processes:
// the second start ends at once with exit code 0 and the first keeps running.
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/just_one.h"

namespace tarnel::test {

class SingleInstanceTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { QVERIFY(runtime.isValid()); }

    void theSecondClaimRaisesTheFirst() {
        const QString path = runtime.filePath(QStringLiteral("tarnel2-test.socket"));
        TJustOne first(path);
        QCOMPARE(first.Claim(QByteArray()), TJustOne::Role::Primary);
        QVERIFY(first.listening());
        QSignalSpy asked(&first, &TJustOne::activationRequested);

        TJustOne second(path);
        QCOMPARE(second.Claim(QByteArrayLiteral("token-42")), TJustOne::Role::Secondary);
        QVERIFY(!second.listening());
        QTRY_COMPARE(asked.count(), 1);
        QCOMPARE(asked.front().front().toByteArray(), QByteArrayLiteral("token-42"));

        TJustOne third(path);
        QCOMPARE(third.Claim(QByteArray()), TJustOne::Role::Secondary);
        QTRY_COMPARE(asked.count(), 2);
        QCOMPARE(asked.back().front().toByteArray(), QByteArray());
    }

    void theSecondClaimHandsOverItsArchive() {
        const QString path = runtime.filePath(QStringLiteral("tarnel2-open.socket"));
        TJustOne first(path);
        QCOMPARE(first.Claim(QByteArray()), TJustOne::Role::Primary);
        QSignalSpy asked(&first, &TJustOne::activationRequested);
        QSignalSpy opened(&first, &TJustOne::openRequested);

        TJustOne second(path);
        QCOMPARE(second.Claim(QByteArrayLiteral("t"), QStringLiteral("/home/u/Mail/ARCH 1.TRN")),
                 TJustOne::Role::Secondary);
        QTRY_COMPARE(opened.count(), 1);
        QCOMPARE(opened.front().front().toString(), QStringLiteral("/home/u/Mail/ARCH 1.TRN"));
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.front().front().toByteArray(), QByteArrayLiteral("t"));

        // Without an archive, or from a start that sends only its token, nothing is opened.
        TJustOne third(path);
        QCOMPARE(third.Claim(QByteArray()), TJustOne::Role::Secondary);
        QLocalSocket older;
        older.connectToServer(path);
        QVERIFY(older.waitForConnected(2000));
        older.write("token-only\n");
        older.waitForBytesWritten(2000);
        older.disconnectFromServer();
        QTRY_COMPARE(asked.count(), 3);
        QCOMPARE(asked.back().front().toByteArray(), QByteArrayLiteral("token-only"));
        QTest::qWait(100);
        QCOMPARE(opened.count(), 1);
    }

    void aSocketLeftBehindIsTakenOver() {
        const QString path = runtime.filePath(QStringLiteral("tarnel2-stale.socket"));
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        TJustOne instance(path);
        QCOMPARE(instance.Claim(QByteArray()), TJustOne::Role::Primary);
        QVERIFY(instance.listening());
    }

    void theSocketIsNamedWithTheUser() {
        const QString name = QFileInfo(DefaultJustOnePath()).fileName();
        QCOMPARE(name, QStringLiteral("tarnel2-%1.socket").arg(getuid()));
    }

    void aSecondProgramEndsAtOnce() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime.filePath("config"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QString socket = runtime.filePath(QStringLiteral("tarnel2-%1.socket").arg(getuid()));

        QProcess first;
        first.setProcessEnvironment(environment);
        first.setWorkingDirectory(runtime.path());
        first.start(QStringLiteral(TARNEL2_PATH), {});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 20000);

        QProcess second;
        second.setProcessEnvironment(environment);
        second.setWorkingDirectory(runtime.path());
        second.start(QStringLiteral(TARNEL2_PATH), {runtime.filePath(QStringLiteral("x.trn"))});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();
        QVERIFY(first.waitForFinished(10000));
        // The killed instance left its socket behind; the next start takes it over.
        QVERIFY(QFileInfo::exists(socket));
        QProcess third;
        third.setProcessEnvironment(environment);
        third.setWorkingDirectory(runtime.path());
        third.start(QStringLiteral(TARNEL2_PATH), {});
        QVERIFY(third.waitForStarted());
        QTest::qWait(1500);
        QCOMPARE(third.state(), QProcess::Running);
        third.kill();
        QVERIFY(third.waitForFinished(10000));
    }

  private:
    QTemporaryDir runtime;
};

}  // namespace tarnel::test

QTEST_GUILESS_MAIN(tarnel::test::SingleInstanceTest)
#include "single_instance_test.moc"
