#include "db/connect.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "widgets/datasource.h"
#include "widgets/dbedit.h"
#include "widgets/idcardwarning.h"
#include "servertest.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

using namespace tolvane;
using namespace tolvane::test;

namespace {

/// @brief A window with the bound identity-card and sex edits, the warning, and a plain edit to move the focus to.
struct Panel
{
    db::Connection connection;
    db::Dataset dataset{&connection};
    widgets::DataSource source{&dataset};
    QWidget window;
    widgets::DBEdit *sex = new widgets::DBEdit(&window);
    widgets::DBEdit *card = new widgets::DBEdit(&window);
    QLineEdit *other = new QLineEdit(&window);
    widgets::IdCardWarning *warning = nullptr;

    explicit Panel(const TestDatabase &tdb)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(sex);
        layout->addWidget(card);
        layout->addWidget(other);
        sex->setDataField(QStringLiteral("Sex"));
        sex->setDataSource(&source);
        card->setDataField(QStringLiteral("IDCard"));
        card->setDataSource(&source);
        warning = new widgets::IdCardWarning(card);
        db::openEnrolment(connection, dataset, tdb.login());
    }

    /// Types @p number into the emptied card edit and leaves it.
    void type(const QString &number)
    {
        card->setFocus();
        card->selectAll();
        QTest::keyClick(card, Qt::Key_Delete);
        QTest::keyClicks(card, number);
        other->setFocus();
    }
};

} // namespace

/// @brief The desk's warning for a failing identity-card number: shown on leaving the edit, never blocking a save.
class TestIdCardWarning : public ServerTest
{
    Q_OBJECT
private Q_SLOTS:

    void warnsOnLeavingAndSaves()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        const int id = tdb.insertRow({{"Name", "甲"}, {"Sex", "男"}, {"IDCard", "110105199003071239"}});
        Panel panel(tdb);
        panel.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&panel.window));
        const QColor plain = panel.card->palette().color(QPalette::Base);
        QCOMPARE(panel.warning->text(), QString());

        panel.type(QStringLiteral("110105199003071238"));
        QVERIFY(panel.warning->text().contains(QStringLiteral("校验码")));
        QCOMPARE(panel.card->toolTip(), panel.warning->text());
        QCOMPARE(panel.card->accessibleDescription(), panel.warning->text());
        QVERIFY(panel.card->palette().color(QPalette::Base) != plain);

        // The warning never blocks saving.
        panel.dataset.post();
        QCOMPARE(tdb.value(id, QStringLiteral("IDCard")).toString(), QStringLiteral("110105199003071238"));

        // The sex digit follows the record's sex.
        panel.type(QStringLiteral("11010519491231002X"));
        QVERIFY(panel.warning->text().contains(QStringLiteral("性别")));
        panel.dataset.setFieldValue(u"Sex", QStringLiteral("女"));
        QCOMPARE(panel.warning->text(), QString());
        QCOMPARE(panel.card->palette().color(QPalette::Base), plain);
        QCOMPARE(panel.card->accessibleDescription(), QString());
    }
};

QTEST_MAIN(TestIdCardWarning)
#include "test_idcardwarning.moc"
