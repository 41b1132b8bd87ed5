#include "widgets/printpreviewwindow.h"

#include "commanderrors.h"

#include "core/error.h"
#include "core/texts.h"

#include <QAction>
#include <QPainter>
#include <QPrinter>
#include <QTest>
#include <QToolBar>

using namespace tolvane;
using namespace tolvane::test;
using tolvane::texts::PreviewCommand;
using tolvane::widgets::PrintPreviewWindow;

namespace {

/// @brief Blank pages whose count fails once the test arms it, as a report whose server went away.
class FailingSource : public report::PageSource
{
public:
    bool failing = false;

    int pageCount() const override
    {
        if (failing)
            throw Error(QStringLiteral("the pages are gone"));
        return 3;
    }
    QPageLayout pageLayout() const override
    {
        return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    }
    void paintPage(QPainter &, int, double) override {}
};

} // namespace

/// @brief The preview window: its commands by name, and errors that stay inside a command.
class TestPrintPreviewWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachCommandHasItsAction_data()
    {
        QTest::addColumn<PreviewCommand>("which");
        for (int i = 0; i < int(widgets::kPreviewCommandCount); ++i) {
            const auto which = PreviewCommand(i);
            QTest::newRow(qPrintable(texts::previewCommand(which))) << which;
        }
    }
    void eachCommandHasItsAction()
    {
        QFETCH(PreviewCommand, which);
        FailingSource source;
        QPrinter printer;
        PrintPreviewWindow window(&source, &printer);
        QAction *action = window.command(which);
        QVERIFY(action);
        QCOMPARE(action->text(), texts::previewCommand(which));
        const auto *bar = window.findChild<QToolBar *>();
        QVERIFY(bar);
        QVERIFY(bar->actions().contains(action));
    }

    // The application object of this test has no guard of its own: an error that left the
    // command would end the test.
    void failingCommandReportsItsError_data()
    {
        QTest::addColumn<PreviewCommand>("which");
        QTest::newRow("last page") << PreviewCommand::LastPage;
        QTest::newRow("next page") << PreviewCommand::NextPage;
        QTest::newRow("two pages") << PreviewCommand::TwoPages;
    }
    void failingCommandReportsItsError()
    {
        QFETCH(PreviewCommand, which);
        const RecordedCommandErrors recorder;
        FailingSource source;
        QPrinter printer;
        PrintPreviewWindow window(&source, &printer);
        source.failing = true;
        window.command(which)->trigger();
        QCOMPARE(RecordedCommandErrors::texts(), QStringList{QStringLiteral("the pages are gone")});
        source.failing = false;
        window.command(PreviewCommand::FirstPage)->trigger();
        QCOMPARE(window.view()->currentPage(), 0);
    }
};

QTEST_MAIN(TestPrintPreviewWindow)

#include "test_printpreviewwindow.moc"
