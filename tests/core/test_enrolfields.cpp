/*
 * Checks the way from a spreadsheet heading to a field index and back to the field's headings. The
 * table tries single headings, while the loops go through all kFieldCount fields, so a new field
 * or variant is tested without a new row. A negative index stands for a heading that names no
 * field.
 */
#include "core/enrolfields.h"

#include <QTest>

using namespace tolvane::core;

/// @brief The headings a spreadsheet may give a field: its name, the window's caption and the usual variants.
class TestEnrolFields : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void headings_data()
    {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("field");
        QTest::newRow("name") << "IDCard" << "IDCard";
        QTest::newRow("name in another case") << "idcard" << "IDCard";
        QTest::newRow("caption") << "身份证号" << "IDCard";
        QTest::newRow("身份证号码") << "身份证号码" << "IDCard";
        QTest::newRow("证件号码") << "证件号码" << "IDCard";
        QTest::newRow("考场") << "考场" << "ExamRoom";
        QTest::newRow("考场号") << "考场号" << "ExamRoom";
        QTest::newRow("座位") << "座位" << "ExamChair";
        QTest::newRow("座位号") << "座位号" << "ExamChair";
        QTest::newRow("准考证号") << "准考证号" << "ExamNumber";
        QTest::newRow("考试时间") << "考试时间" << "ExamTime";
        QTest::newRow("手机") << "手机" << "Phone";
        QTest::newRow("手机号") << "手机号" << "Phone";
        QTest::newRow("联系电话") << "联系电话" << "Phone";
        QTest::newRow("院系") << "院系" << "College";
        QTest::newRow("unknown") << "鞋码" << "";
        QTest::newRow("running number is no field") << "序号" << "";
        // Only whole headings match: this is the start of 身份证号, yet it must not find IDCard.
        QTest::newRow("part of a variant") << "身份" << "";
    }
    void headings()
    {
        QFETCH(QString, heading);
        QFETCH(QString, field);
        const int index = fieldIndexByHeading(heading);
        // The index is tested before it is used on enrolFields(); no field compares as an empty
        // name.
        QCOMPARE(index < 0 ? QString() : QString::fromLatin1(enrolFields()[index].name), field);
        if (index >= 0)
            QVERIFY(fieldHeadings(index).contains(heading, Qt::CaseInsensitive));
    }

    void everyHeadingNamesOneField()
    {
        QSet<QString> seen;
        for (int i = 0; i < kFieldCount; ++i) {
            const QStringList headings = fieldHeadings(i);
            // The field's own name has to come first in its list of headings.
            QCOMPARE(headings.first(), QString::fromLatin1(enrolFields()[i].name));
            for (const QString &heading : headings) {
                QVERIFY2(!seen.contains(heading), qPrintable(heading));
                seen.insert(heading);
                // Also catches headings of two fields that differ only in case, which the
                // case-sensitive set lets through.
                QCOMPARE(fieldIndexByHeading(heading), i);
            }
        }
        QVERIFY(!seen.contains(QStringLiteral("序号")));
    }

    void photoIndexIsTheOneBlob()
    {
        // Compares two truths for each field, so both a second Blob and a moved Photo fail.
        for (int i = 0; i < kFieldCount; ++i)
            QCOMPARE(enrolFields()[i].kind == FieldKind::Blob, i == kPhotoField);
        QCOMPARE(fieldIndex(u"Photo"), kPhotoField);
    }

    void runningNumberIgnored()
    {
        QVERIFY(isIgnoredHeading(u"序号"));
        QVERIFY(!isIgnoredHeading(u"姓名"));
        // An empty heading is not ignored like 序号.
        QVERIFY(!isIgnoredHeading(u""));
    }
};

QTEST_APPLESS_MAIN(TestEnrolFields)
#include "test_enrolfields.moc"
