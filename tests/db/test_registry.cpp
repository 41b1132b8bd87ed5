#include "db/connect.h"
#include "core/error.h"
#include "db/registry.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;

namespace {
const QString kGroup = QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/MSSQLServer/Client/ConnectTo/");
}

/// @brief The SQL Server client alias written by the connect command into the registry store.
class TestRegistry : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_file;

    QVariant stored(const QString &name) const
    {
        QSettings settings(m_file, QSettings::IniFormat);
        return settings.value(kGroup + name);
    }
    // QSettings writes its changes out when it is destroyed, so the value is on disk once this
    // returns and the file can be read as raw bytes.
    void store(const QString &name, const QVariant &value) const
    {
        QSettings settings(m_file, QSettings::IniFormat);
        settings.setValue(kGroup + name, value);
    }

private Q_SLOTS:
    void init()
    {
        // Data rows get a file each, such as registry-identical.ini. Functions without data rows
        // have no tag and share one name, so the file left by the previous function has to be
        // removed.
        m_file = m_dir.filePath(QStringLiteral("registry-%1.ini").arg(QTest::currentDataTag()));
        QFile::remove(m_file);
        qputenv("TOLVANE_REGISTRY_FILE", m_file.toUtf8());
    }

    void newKey()
    {
        db::ensureClientAlias(QStringLiteral("10.1.2.3"), QStringLiteral("1433"));
        QCOMPARE(stored(QStringLiteral("10.1.2.3")).toString(), QStringLiteral("DBMSSOCN,10.1.2.3,1433"));
        QCOMPARE(stored(QStringLiteral("DSQUERY")).toString(), QStringLiteral("DBMSSOCN"));
    }

    /// A server list names its alias as typed: ";", brackets and colons survive the store, and a
    /// second connect with the same fields finds it equal.
    void listAlias()
    {
        const QString list = QStringLiteral("10.0.0.5:5432;[fe80::1]:5433;db.site");
        db::ensureClientAlias(list, QStringLiteral("5432"));
        db::RegistryKey key(QStringLiteral("\\SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo"));
        QVERIFY(key.valueExists(list));
        QCOMPARE(key.readString(list), QStringLiteral("DBMSSOCN,") + list + QStringLiteral(",5432"));
        key.close();
        const QDateTime modified = QFileInfo(m_file).lastModified();
        QTest::qWait(20);
        db::ensureClientAlias(list, QStringLiteral("5432"));
        QCOMPARE(QFileInfo(m_file).lastModified(), modified);
    }

    void rewrite_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("written");
        QTest::newRow("identical") << QStringLiteral("DBMSSOCN,srv,1433") << false;
        QTest::newRow("other port") << QStringLiteral("DBMSSOCN,srv,1500") << true;
        // The comparison is exact: letter case counts.
        QTest::newRow("other case") << QStringLiteral("dbmssocn,SRV,1433") << true;
    }
    void rewrite()
    {
        QFETCH(QString, before);
        QFETCH(bool, written);
        store(QStringLiteral("srv"), before);
        // With the default library already right, the alias is the one value that can cause a
        // write, so the "identical" row must leave the file alone.
        store(QStringLiteral("DSQUERY"), QStringLiteral("DBMSSOCN"));
        const QByteArray bytesBefore = [&] {
            QFile f(m_file);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        const QDateTime modified = QFileInfo(m_file).lastModified();
        // Lets the clock move on, so that even a rewrite with the same bytes would show as a later
        // modification time.
        QTest::qWait(20);
        db::ensureClientAlias(QStringLiteral("srv"), QStringLiteral("1433"));
        QCOMPARE(stored(QStringLiteral("srv")).toString(), QStringLiteral("DBMSSOCN,srv,1433"));
        if (!written) {
            QCOMPARE(QFileInfo(m_file).lastModified(), modified);
            QFile f(m_file);
            f.open(QIODevice::ReadOnly);
            QCOMPARE(f.readAll(), bytesBefore);
        }
    }

    void emptyAddressIsDefaultValue()
    {
        db::ensureClientAlias(QString(), QStringLiteral("1433"));
        // The unnamed default value of the key, with the second comma before the port.
        db::RegistryKey key(QStringLiteral("\\SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo"));
        QVERIFY(key.valueExists(QString()));
        QCOMPARE(key.readString(QString()), QStringLiteral("DBMSSOCN,,1433"));
    }

    void unwritableStore()
    {
        // Nothing can be created under /proc, not even by root, so the write fails whoever runs
        // the test.
        qputenv("TOLVANE_REGISTRY_FILE", "/proc/tolvane-no-such-dir/registry.ini");
        try {
            db::ensureClientAlias(QStringLiteral("srv"), QStringLiteral("1433"));
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QStringLiteral("Failed to set data for 'srv'"));
        }
    }

    void nonStringValue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("alias") << QStringLiteral("srv");
        QTest::newRow("default library") << QStringLiteral("DSQUERY");
    }
    void nonStringValue()
    {
        QFETCH(QString, name);
        // A correct alias lets the call get past "srv", so that the error comes from DSQUERY and
        // names it.
        if (name == u"DSQUERY")
            store(QStringLiteral("srv"), QStringLiteral("DBMSSOCN,srv,1433"));
        // QSettings marks a byte array as such in an INI file, so it reads back as bytes and not
        // as a string.
        store(name, QByteArray("\x01\x02", 2));
        try {
            db::ensureClientAlias(QStringLiteral("srv"), QStringLiteral("1433"));
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QStringLiteral("Invalid data type for '%1'").arg(name));
        }
    }

    void userConfigFolderByDefault()
    {
        // A fresh user: no store yet, not even the folder, and nothing prepared by an administrator.
        QTemporaryDir home;
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        // Runs on a failed check too, as QCOMPARE returns early, and before the temporary folder
        // is deleted.
        const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", oldConfig); });
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        qunsetenv("TOLVANE_REGISTRY_FILE");
        const QString expected = home.filePath(QStringLiteral("Tolvane/registry.ini"));
        QCOMPARE(db::RegistryKey::storeFile(), expected);
        // An empty address is stored under the name ".", and an empty port leaves nothing after
        // the second comma: "DBMSSOCN,,".
        db::ensureClientAlias(QString(), QString());
        db::ensureClientAlias(QStringLiteral("127.0.0.1"), QStringLiteral("5432"));
        // Points stored at the default file for the checks below; init sets m_file anew for a
        // later test.
        m_file = expected;
        QCOMPARE(stored(QStringLiteral("127.0.0.1")).toString(), QStringLiteral("DBMSSOCN,127.0.0.1,5432"));
        QCOMPARE(stored(QStringLiteral(".")).toString(), QStringLiteral("DBMSSOCN,,"));
    }
};

QTEST_GUILESS_MAIN(TestRegistry)
#include "test_registry.moc"
