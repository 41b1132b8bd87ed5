// The window through a switchover: the operator connects with the site's two addresses, types a
// value, the primary stops and the standby is promoted; the save lands on the new primary with
// one box at most on the way.

#include "shownwindow.h"
#include "app/application.h"
#include "standbypair.h"
#include "testdb.h"
#include "core/texts.h"
#include "db/dataset.h"
#include "db/recordstore.h"
#include "widgets/dbedit.h"

#include <QPushButton>
#include <QTest>

using namespace tolvane;
using test::StandbyPair;

namespace {
constexpr int kRecords = 2;
} // namespace

/// @brief The main window given a server list, through the switch from primary to standby.
class TestMainWindowStandby : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    /// A malformed list is refused where a failed connect comes, after the alias and its box, in
    /// the window's words; the login stays typed.
    void malformedListIsRefusedAfterTheAlias()
    {
        test::ShownMainWindow w;
        w.ui.user->setText(QStringLiteral("clerk"));
        w.ui.address->setText(QStringLiteral("10.0.0.5;;10.0.0.6"));
        w.ui.connect->click();
        QCOMPARE(w.sink.informations(), QStringList{tolvane::texts::aliasConfigured()});
        QCOMPARE(w.sink.errors(), QStringList{QStringLiteral("服务器列表第2项为空.")}); // the box adds its full stop
        QCOMPARE(w.form.dataset().state(), db::Dataset::State::Inactive);
        QCOMPARE(w.ui.address->text(), QStringLiteral("10.0.0.5;;10.0.0.6"));
        QCOMPARE(w.ui.user->text(), QStringLiteral("clerk"));
    }

    void switchoverKeepsTheTypedValue_data()
    {
        QTest::addColumn<bool>("saveBeforePromotion");
        QTest::newRow("saved after the promotion: no box") << false;
        QTest::newRow("saved between stop and promotion: one box") << true;
    }
    void switchoverKeepsTheTypedValue()
    {
        QFETCH(bool, saveBeforePromotion);
        test::SeededPair seeded(kRecords);
        if (!seeded.ok())
            return;
        StandbyPair &pair = seeded.pair();

        test::ShownMainWindow w;
        QVERIFY(w.show());
        const db::Login login = StandbyPair::deskLogin(seeded.bothServers());
        w.ui.user->setText(login.user);
        w.ui.password->setText(login.password);
        w.ui.address->setText(login.address);
        w.ui.connect->click();
        QCOMPARE(w.sink.errors(), QStringList());
        QCOMPARE(w.ui.record.name->text(), QStringLiteral("r1"));
        w.sink.clear();

        w.ui.record.phone->setFocus();
        QTest::keyClicks(w.ui.record.phone, QStringLiteral("13600136000"));
        QCOMPARE(w.form.dataset().state(), db::Dataset::State::Edit);
        QVERIFY(pair.stopPrimary());
        if (saveBeforePromotion) {
            w.ui.saveRecord->click();
            QCOMPARE(w.sink.errors(), QStringList{db::RecordStore::readOnlyMessage()});
            QCOMPARE(w.ui.record.phone->text(), QStringLiteral("13600136000"));
        }
        QVERIFY(pair.promote());
        w.ui.saveRecord->click();
        QVERIFY2(w.sink.errors().size() <= 1, qPrintable(w.sink.errors().join(u'\n')));
        QCOMPARE(w.sink.errors().size(), saveBeforePromotion ? 1 : 0);
        QCOMPARE(w.form.dataset().state(), db::Dataset::State::Browse);
        QCOMPARE(StandbyPair::valueOn(pair.standbyPort(), QStringLiteral("SELECT Phone FROM EnrollData WHERE Id = 1")).toString(),
                 QStringLiteral("13600136000"));
    }
};

int main(int argc, char *argv[])
{
    // The application shows a command's error in the error box, which the recording sink takes.
    app::Application application(argc, argv);
    TestMainWindowStandby test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_mainwindowstandby.moc"
