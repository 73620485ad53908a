#include "TellwindServer.h"

#include <QTemporaryDir>
#include <QTest>

class TestAccountOptions : public QObject
{
    Q_OBJECT

private slots:
    void storageAndProxyOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error"); // a part of it; empty: accepted
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("database");
        QTest::addRow("sqlite by default") << QStringList() << QString() << QString() << QString();
        QTest::addRow("postgres over tcp")
            << QStringList { "--database", "postgresql://tw@db.example:6543/accounts" } << QString()
            << "db.example"
            << "accounts";
        QTest::addRow("postgres over a socket")
            << QStringList { "--database", "postgres://tw@localhost/accounts?host=/run/postgresql" }
            << QString() << "/run/postgresql"
            << "accounts";
        QTest::addRow("password in the address")
            << QStringList { "--database", "postgresql://tw:secret@db.example/accounts" }
            << "must not contain" << QString() << QString();
        QTest::addRow("another scheme") << QStringList { "--database", "mysql://tw@db.example/accounts" }
                                        << "postgresql://" << QString() << QString();
        QTest::addRow("no database name") << QStringList { "--database", "postgresql://tw@db.example/" }
                                          << "postgresql://" << QString() << QString();
        QTest::addRow("no user") << QStringList { "--database", "postgresql://db.example/accounts" }
                                 << "postgresql://" << QString() << QString();
        QTest::addRow("password file without a database") << QStringList { "--database-password-file", "/x" }
                                                          << "needs --database" << QString() << QString();
        QTest::addRow("unreadable password file") << QStringList { "--database", "postgresql://tw@h/d",
            "--database-password-file", "/nonexistent/pw" }
                                                  << "cannot read" << QString() << QString();
        QTest::addRow("trusted proxy and subnet") << QStringList { "--trusted-proxy", "127.0.0.1",
            "--trusted-proxy", "10.0.0.0/8", "--trusted-proxy", "::1" }
                                                  << QString() << QString() << QString();
        QTest::addRow("trusted proxy by name")
            << QStringList { "--trusted-proxy", "proxy.example" } << "IP address" << QString() << QString();
    }
    void storageAndProxyOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(QString, host);
        QFETCH(QString, database);
        QString reason;
        const auto options
            = TellwindServer::parseArguments(QStringList { "tellwind-server" } + arguments, &reason);
        QCOMPARE(options.has_value(), error.isEmpty());
        if (!options) {
            QVERIFY2(reason.contains(error), qPrintable(reason));
            QVERIFY(!reason.contains("secret"));
            return;
        }
        const auto address = PostgresAddress::parse(options->accounts.databaseUrl, nullptr);
        QCOMPARE(address ? address->host : QString(), host);
        QCOMPARE(address ? address->database : QString(), database);
    }

    void thePasswordComesFromItsFileOrTheEnvironment()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("pw"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("s3cr3t pass\r\nsecond line\n");
        file.close();
        const QStringList database { "tellwind-server", "--database", "postgresql://tw@h/d" };
        qputenv("PGPASSWORD", "from the environment");
        QCOMPARE(TellwindServer::parseArguments(
                     database + QStringList { "--database-password-file", file.fileName() }, nullptr)
                     ->accounts.databasePassword,
            QString("s3cr3t pass"));
        QCOMPARE(TellwindServer::parseArguments(database, nullptr)->accounts.databasePassword,
            QString("from the environment"));
        qunsetenv("PGPASSWORD");
    }
};

QTEST_GUILESS_MAIN(TestAccountOptions)
#include "test_account_options.moc"
