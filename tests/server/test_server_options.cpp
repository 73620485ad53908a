#include "TellwindServer.h"

#include <QTemporaryDir>
#include <QTest>

namespace
{

std::optional<TellwindServer::Options> parse(const QStringList &arguments, QString *error = nullptr)
{
    QString reason;
    return TellwindServer::parseArguments(
        QStringList { "tellwind-server" } + arguments, error ? error : &reason);
}

} // namespace

// Secrets come from files or the environment, never from the command line,
// and never show up in what the server says.
class TestServerOptions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString file(const char *name, const QByteArray &contents)
    {
        QFile file(m_dir.filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::WriteOnly))
            file.write(contents);
        return file.fileName();
    }

private Q_SLOTS:
    void refusesUnsafeOrBrokenValues_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error"); // a part of it
        QTest::addRow("password in the database address") << QStringList { "--database",
            "postgresql://tw:secret@db.example/accounts" } << "must not contain";
        QTest::addRow("trusted proxy by name")
            << QStringList { "--trusted-proxy", "proxy.example" } << "IP address";
        QTest::addRow("upstream key on the command line")
            << QStringList { "--upstream-key", "sk-secret" } << "Unknown option 'upstream-key'.";
    }

    void refusesUnsafeOrBrokenValues()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QString reason;
        QVERIFY(!parse(arguments, &reason));
        QVERIFY2(reason.contains(error), qPrintable(reason));
        QVERIFY(!reason.contains("secret"));
    }

    // The file's first line, else the environment; the upstream key's
    // variable is cleared so that nothing the server starts inherits it.
    void readsSecretsFromAFileOrTheEnvironment()
    {
        const QStringList database { "--database", "postgresql://tw@h/d" };
        qputenv("PGPASSWORD", "from the environment");
        QCOMPARE(
            parse(database + QStringList { "--database-password-file", file("pw", "s3cr3t pass\r\nline\n") })
                ->accounts.databasePassword,
            QString("s3cr3t pass"));
        QCOMPARE(parse(database)->accounts.databasePassword, QString("from the environment"));
        qunsetenv("PGPASSWORD");

        qputenv(SpeechOptions::keyVariable, "sk-from-environment");
        QCOMPARE(parse({})->speech.upstreamKey, QByteArray("sk-from-environment"));
        QVERIFY(!qEnvironmentVariableIsSet(SpeechOptions::keyVariable));
    }
};

QTEST_GUILESS_MAIN(TestServerOptions)
#include "test_server_options.moc"
