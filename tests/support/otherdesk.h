#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tolvane::test {

/// @brief Another desk writing to an embedded database file: a second process (Python's sqlite3)
/// that holds the file's write lock, as another desk's batch does, until released or destroyed.
class OtherDeskWriting
{
public:
    /// Starts the process and waits (at most 10 s) until it holds the lock; see held().
    explicit OtherDeskWriting(const QString &file)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"),
                        {QStringLiteral("-c"),
                         QStringLiteral("import sqlite3, sys\n"
                                        "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                        "c.execute('BEGIN IMMEDIATE')\n"
                                        "c.execute(\"UPDATE EnrollRecord SET Grade = 'other desk'\")\n"
                                        "print('held', flush=True)\n"
                                        "sys.stdin.readline()\n"
                                        "c.execute('ROLLBACK')\n"),
                         file});
        m_held = m_process.waitForStarted(10000) && m_process.waitForReadyRead(10000)
            && m_process.readLine().trimmed() == QByteArray("held");
    }
    ~OtherDeskWriting()
    {
        if (!release()) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    OtherDeskWriting(const OtherDeskWriting &) = delete;
    OtherDeskWriting &operator=(const OtherDeskWriting &) = delete;

    bool held() const { return m_held; }
    /// Undoes the other desk's write and ends the process; whether it ended within 10 s.
    bool release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        m_process.write("\n");
        return m_process.waitForFinished(10000) && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    bool m_held = false;
};

} // namespace tolvane::test
