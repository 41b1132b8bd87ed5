#include "app/controltable.h"
#include "core/enrolfields.h"

#include <QFile>
#include <QTest>

using namespace tolvane;
using namespace tolvane::app;

/// @brief The window's control table and the field table cannot disagree on a field's caption.
class TestControlTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The control table names fields' captions through the field table; a caption typed out
    // again in its source could later disagree with it.
    void noFieldCaptionIsRetyped_data()
    {
        QTest::addColumn<QString>("caption");
        for (const core::FieldDef &field : core::enrolFields()) {
            if (field.caption)
                QTest::newRow(field.name) << QString::fromUtf8(field.caption);
        }
    }
    void noFieldCaptionIsRetyped()
    {
        QFETCH(QString, caption);
        QFile source(qEnvironmentVariable("TOLVANE_SOURCE_DIR") + QStringLiteral("/src/app/controltable.cpp"));
        QVERIFY2(source.open(QIODevice::ReadOnly), qPrintable(source.fileName()));
        const QString text = QString::fromUtf8(source.readAll());
        QVERIFY(text.contains(QStringLiteral("caption(\"")));
        QVERIFY2(!text.contains(u'"' + caption + u'"'), qPrintable(caption));
    }

    // The label made just before a bound edit names the edit's field.
    void boundEditsFollowTheirFieldsCaption_data()
    {
        QTest::addColumn<int>("row");
        const auto controls = mainWindowControls();
        for (int i = 0; i < int(controls.size()); ++i) {
            if (controls[i].kind == ControlKind::BoundEdit)
                QTest::newRow(controls[i].name) << i;
        }
    }
    void boundEditsFollowTheirFieldsCaption()
    {
        QFETCH(int, row);
        QVERIFY(row > 0);
        const ControlRow &edit = mainWindowControls()[row];
        const ControlRow &label = mainWindowControls()[row - 1];
        QCOMPARE(label.kind, ControlKind::Label);
        const int field = core::fieldIndex(QString::fromLatin1(edit.field));
        QVERIFY(field >= 0);
        QCOMPARE(QString::fromUtf8(label.caption), core::fieldHeading(field));
    }
};

QTEST_APPLESS_MAIN(TestControlTable)

#include "test_controltable.moc"
