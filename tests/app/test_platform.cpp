// Files the program creates are its user's only, whatever the umask it is started with.
#include "children.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tolvane;

namespace {

/// The permission bits of @p path, or -1 when it is not there.
int modeOf(const QString &path)
{
    // Follows symbolic links, so the answer is about the file itself.
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // Drops the file type bits and keeps the permissions together with set-user, set-group and
    // sticky bits, so a stray special bit fails the comparison too.
    return int(status.st_mode & 07777);
}

} // namespace

/// @brief The built program under umask 022: every file it creates 0600, every folder 0700.
class TestPlatform : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    mode_t m_oldMask = 0;

    // Database and registry go into folders that do not exist yet, so the program has to create
    // them and their modes can be checked. Without the display variables the commands must also
    // manage with no display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TOLVANE_EMBEDDED_DB"), m_dir.filePath(QStringLiteral("data/Tolvane/Kavrel.sqlite")));
        env.insert(QStringLiteral("TOLVANE_REGISTRY_FILE"), m_dir.filePath(QStringLiteral("alias/registry.ini")));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

    // QVERIFY2 returns from this helper alone. A failed command is recorded as a failure, but the
    // calling test goes on to its next step.
    void run(const QStringList &arguments)
    {
        const test::ChildRun run = test::runChild(QStringLiteral(TOLVANE_EXECUTABLE), arguments, environment());
        QVERIFY2(run.status == 0, run.err.constData());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The mask is inherited by child processes, so setting it here is what starts the program
        // under 022. It is put back at the end.
        QVERIFY(m_dir.isValid());
        // The usual mask, under which a plain program's files are readable by every user.
        m_oldMask = ::umask(022);
    }
    void cleanupTestCase() { ::umask(m_oldMask); }

    // Runs the commands that write files, then compares modes. The list and face.bmp are made by
    // the test itself, so they are not among the expected entries.
    void commandsWritePrivateFiles()
    {
        const QString list = m_dir.filePath(QStringLiteral("list.csv"));
        {
            QFile file(list);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The photo is named without a folder and lies beside the list.
            file.write("Name,IDCard,ExamRoom,ExamChair,Photo\n张三,110105199003071239,1,1,face.bmp\n");
        }
        QImage face(12, 16, QImage::Format_RGB32);
        face.fill(qRgb(0, 0, 200));
        QVERIFY(face.save(m_dir.filePath(QStringLiteral("face.bmp")), "BMP"));
        run({QStringLiteral("import"), list});
        run({QStringLiteral("export"), m_dir.filePath(QStringLiteral("out.csv")), QStringLiteral("--photos"),
             m_dir.filePath(QStringLiteral("photos"))});
        run({QStringLiteral("export"), m_dir.filePath(QStringLiteral("out.xlsx"))});
        run({QStringLiteral("tickets"), m_dir.filePath(QStringLiteral("tickets.pdf"))});
        run({QStringLiteral("rosters"), m_dir.filePath(QStringLiteral("rosters.pdf"))});

        const struct {
            const char *path;
            int mode;
        } expected[] = {
            {"data/Tolvane", 0700},       {"data/Tolvane/Kavrel.sqlite", 0600},
            {"alias", 0700},              {"alias/registry.ini", 0600},
            {"out.csv", 0600},            {"photos", 0700},
            {"photos/1.bmp", 0600},
            {"out.xlsx", 0600},           {"tickets.pdf", 0600},
            {"rosters.pdf", 0600},
        };
        for (const auto &entry : expected) {
            const QString path = m_dir.filePath(QString::fromLatin1(entry.path));
            // Prints the mode in octal, so a file open to others reads as 644 and not as 420.
            QVERIFY2(modeOf(path) == entry.mode,
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1StringView(entry.path)).arg(modeOf(path), 0, 8)));
        }
    }

    // The private mode is for new files. One that was there before keeps the mode its owner chose,
    // even though the command rewrites it.
    void existingFileKeepsItsMode()
    {
        const QString target = m_dir.filePath(QStringLiteral("shared.pdf"));
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Sets the mode outright, so the starting point of 0644 does not hang on the mask.
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        run({QStringLiteral("tickets"), target});
        // The file was created empty, so a size above zero proves that the command really wrote to
        // it.
        QVERIFY(QFileInfo(target).size() > 0);
        QCOMPARE(modeOf(target), 0644);
    }
};

QTEST_MAIN(TestPlatform)
#include "test_platform.moc"
