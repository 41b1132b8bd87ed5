// The operator's whole road through the real main window on a real X server: connect,
// three candidates typed, photographed (two with the scanner, the last with the webcam's live
// picture) and cropped, seats and exam time, a substring search, and the tickets of its
// result printed to a PDF file from the preview.

#include "app/application.h"
#include "app/messages.h"
#include "app/mainwindow.h"

#include "core/texts.h"
#include "db/connect.h"
#include "db/dataset.h"
#include "widgets/dbedit.h"
#include "photo/bmp.h"
#include "photo/videosource.h"
#include "photo/videostream.h"
#include "widgets/cropframe.h"
#include "widgets/previewimage.h"
#include "widgets/sourcedialog.h"
#include "widgets/ticketpreview.h"
#include "controls.h"
#include "servertest.h"
#include "smpte.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QPushButton>
#include <QSet>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace tolvane;
using namespace tolvane::test;

namespace {
// The two windows of the road while it runs, as start-up would hand them to each other.
app::MainWindow *g_mainWindow = nullptr;
widgets::TicketPreview *g_ticketPreview = nullptr;
} // namespace

namespace {

const QString kTestDevice = QStringLiteral("test:0");
/// The webcam of the road: GStreamer's test source, at a size larger than the preview.
const QByteArray kWebcamPipeline = "videotestsrc pattern=smpte ! video/x-raw,width=640,height=480";

/// @brief One candidate as the operator types it, in the order of the bound edits.
struct Candidate
{
    QString examYear;
    QString name;
    QString sex;
    QString idCard;
    QString college;
    QString major;
    QString grade;
    QString phone;
    QPoint framePlace; ///< where the pointer puts the crop frame on the preview
    bool webcam = false; ///< photographed through the webcam's live picture, not the scanner
};

QList<Candidate> candidates()
{
    // Each frame place lies above and left of the one before, so that the pointer, left at the
    // previous frame's corner, moves out of that frame onto the preview.
    return {
        {QStringLiteral("2005"), QStringLiteral("张伟"), QStringLiteral("男"), QStringLiteral("110101198501011234"),
         QStringLiteral("外语学院"), QStringLiteral("英语"), QStringLiteral("2003"), QStringLiteral("13800000001"),
         QPoint(150, 40)},
        {QStringLiteral("2005"), QStringLiteral("李娜"), QStringLiteral("女"), QStringLiteral("11010119860202234X"),
         QStringLiteral("外语学院"), QStringLiteral("日语"), QStringLiteral("2004"), QStringLiteral("13800000002"),
         QPoint(140, 30)},
        {QStringLiteral("2005"), QStringLiteral("王强"), QStringLiteral("男"), QStringLiteral("110101198703033456"),
         QStringLiteral("数学学院"), QStringLiteral("统计"), QStringLiteral("2003"), QStringLiteral("13800000003"),
         QPoint(130, 20), true},
    };
}

QStringList fieldsOf(const Candidate &c)
{
    return {c.examYear, c.name, c.sex, c.idCard, c.college, c.major, c.grade, c.phone};
}

const QStringList kColumns = {QStringLiteral("ExamYear"), QStringLiteral("Name"),    QStringLiteral("Sex"),
                              QStringLiteral("IDCard"),   QStringLiteral("College"), QStringLiteral("Major"),
                              QStringLiteral("Grade"),    QStringLiteral("Phone")};

const QString kSearchedCollege = QStringLiteral("外语");
const QString kExamTime = QStringLiteral("2005年6月18日 9:00-11:20");

/// @brief Answers the modal windows as the operator would: OK on every message box, the chosen
/// source in the source dialog; hands an open ticket preview to a handler. Anything else
/// (an error box included) is recorded as unexpected and closed, so the road never hangs.
class Operator : public QObject
{
public:
    Operator()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &Operator::poll);
        m_timer.start();
    }

    /// Called once for each ticket preview that opens; it must close the preview.
    void onPreview(std::function<void(widgets::PrintPreviewWindow *)> handler) { m_previewHandler = std::move(handler); }

    QStringList takeMessages() { return std::exchange(m_messages, {}); }
    const QStringList &unexpected() const { return m_unexpected; }
    QString unexpectedText() const { return m_unexpected.join(QStringLiteral(" | ")); }
    int sourceDialogs() const { return m_sourceDialogs; }
    /// The source the operator picks in the source dialog from now on; the scanner at first.
    void pickSource(const QString &key) { m_source = key; }

private:
    void poll()
    {
        if (m_busy)
            return; // a handler below runs nested event loops; one answer at a time
        m_busy = true;
        const struct Release { bool &busy; ~Release() { busy = false; } } release{m_busy};

        if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
            answer(modal);

        if (g_ticketPreview) {
            widgets::PrintPreviewWindow *window = g_ticketPreview->previewWindow();
            if (window && window->isVisible() && window != m_lastPreview) {
                m_lastPreview = window;
                if (m_previewHandler)
                    m_previewHandler(window);
                else
                    unexpectedWindow(QStringLiteral("ticket preview"));
                window->close();
            }
        }
    }

    void answer(QWidget *modal)
    {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (box->icon() == QMessageBox::Critical)
                unexpectedWindow(QStringLiteral("error box: ") + box->text());
            else
                m_messages.append(box->text());
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
            return;
        }
        if (auto *dialog = qobject_cast<widgets::SourceDialog *>(modal)) {
            ++m_sourceDialogs;
            QListWidget *list = dialog->deviceList();
            for (int row = 0; row < list->count(); ++row) {
                QListWidgetItem *item = list->item(row);
                if (item->data(widgets::SourceDialog::NameRole).toString() == m_source) {
                    list->setCurrentItem(item);
                    item->setSelected(true);
                    dialog->buttons()->button(QDialogButtonBox::Ok)->click();
                    return;
                }
            }
            unexpectedWindow(QStringLiteral("source dialog without %1 (%2 rows)").arg(m_source).arg(list->count()));
            dialog->reject();
            return;
        }
        if (qobject_cast<QProgressDialog *>(modal))
            return; // printing progress; it closes by itself
        unexpectedWindow(QStringLiteral("modal window %1 \"%2\"")
                             .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle()));
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }

    void unexpectedWindow(const QString &what)
    {
        qWarning("unexpected: %s", qPrintable(what));
        m_unexpected.append(what);
    }

    QTimer m_timer;
    bool m_busy = false;
    QStringList m_messages;
    QStringList m_unexpected;
    int m_sourceDialogs = 0;
    QString m_source = kTestDevice;
    QPointer<widgets::PrintPreviewWindow> m_lastPreview;
    std::function<void(widgets::PrintPreviewWindow *)> m_previewHandler;
};

/// @brief The two windows as start-up makes them: the main window, then the hidden report window on its dataset.
struct Windows
{
    std::unique_ptr<app::MainWindow> form1;
    std::unique_ptr<widgets::TicketPreview> form2;

    Windows()
    {
        form1 = std::make_unique<app::MainWindow>();
        form2 = std::make_unique<widgets::TicketPreview>(&form1->dataset());
        form1->setTicketPreview(form2.get());
        g_mainWindow = form1.get();
        g_ticketPreview = form2.get();
    }
    ~Windows()
    {
        // In the order the end of the event loop destroys them.
        g_ticketPreview = nullptr;
        form2.reset();
        g_mainWindow = nullptr;
        form1.reset();
    }
    Windows(const Windows &) = delete;
    Windows &operator=(const Windows &) = delete;
};

bool isAscii(QChar c)
{
    return c.unicode() < 0x80;
}

/// What an input method does when the operator picks a phrase: one commit to the focused widget.
void commitText(const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(QApplication::focusWidget(), &event);
}

bool isBlackOutline(const QImage &image)
{
    const QRgb black = qRgb(0, 0, 0);
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, 0) != black || image.pixel(x, image.height() - 1) != black)
            return false;
    }
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixel(0, y) != black || image.pixel(image.width() - 1, y) != black)
            return false;
    }
    return true;
}

/// Non-white pixels of @p image inside @p rect.
int inkIn(const QImage &image, const QRect &rect)
{
    int ink = 0;
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 160)
                ++ink;
        }
    }
    return ink;
}

/// A poppler tool's path; empty when it is missing (a failure under CI).
QString popplerTool(const char *name)
{
    const QString path = QStandardPaths::findExecutable(QLatin1StringView(name));
    if (path.isEmpty() && qEnvironmentVariable("CI") == u"true")
        QTest::qFail(qPrintable(QStringLiteral("%1 is missing, and CI requires it").arg(QLatin1StringView(name))),
                     __FILE__, __LINE__);
    return path;
}

QByteArray runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

} // namespace

/// @brief The road of three candidates through the main window, once per database server.
class TestRoad : public ServerTest
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void road();

private:
    /// Brings the main window to the front, as the operator's click on it would after a box closed.
    bool activate();
    /// Clicks @p edit and types @p text: ASCII runs as keys, other runs through an input-method commit.
    bool typeInto(QLineEdit *edit, const QString &text);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestRoad::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString source = qEnvironmentVariable("TOLVANE_SOURCE_DIR");
    QVERIFY2(!source.isEmpty(), "TOLVANE_SOURCE_DIR must name the source tree");

    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The capture writes clip.bmp into the current directory.
    QVERIFY(QDir::setCurrent(m_dir->path()));

    if (qEnvironmentVariableIsEmpty("SANE_CONFIG_DIR"))
        qputenv("SANE_CONFIG_DIR", (source + QStringLiteral("/tests/photo/sane")).toUtf8());
    qputenv("TOLVANE_ACQUISITION_SETTINGS", m_dir->filePath(QStringLiteral("acquisition.conf")).toUtf8());
    qputenv("TOLVANE_VIDEO_PIPELINE", kWebcamPipeline);
    if (qEnvironmentVariableIsEmpty("TOLVANE_REGISTRY_FILE"))
        qputenv("TOLVANE_REGISTRY_FILE", m_dir->filePath(QStringLiteral("registry.ini")).toUtf8());
    if (qEnvironmentVariableIsEmpty("TOLVANE_EMBEDDED_DB"))
        qputenv("TOLVANE_EMBEDDED_DB", m_dir->filePath(QStringLiteral("Kavrel.sqlite")).toUtf8());
}

bool TestRoad::activate()
{
    g_mainWindow->raise();
    g_mainWindow->activateWindow();
    return QTest::qWaitForWindowActive(g_mainWindow);
}

bool TestRoad::typeInto(QLineEdit *edit, const QString &text)
{
    QTest::mouseClick(edit, Qt::LeftButton);
    if (QApplication::focusWidget() != edit)
        return false;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool ascii = isAscii(text[i]);
        qsizetype j = i;
        while (j < text.size() && isAscii(text[j]) == ascii)
            ++j;
        const QString run = text.mid(i, j - i);
        if (ascii)
            QTest::keyClicks(edit, run);
        else
            commitText(run);
        i = j;
    }
    return true;
}

void TestRoad::road()
{
    TOLVANE_SERVER_DATABASE(tdb);
    QFile::remove(QStringLiteral("clip.bmp"));
    const QLatin1StringView server(test::backendName(tdb.backend()));
    const QString pdfPath = m_dir->filePath(QStringLiteral("tickets-%1.pdf").arg(server));
    QFile::remove(pdfPath);

    Windows windows;
    app::MainWindow &form = *windows.form1;
    const app::MainWindowControls &ui = form.controls();
    Operator op;
    const auto noSurprises = [&op] { return qPrintable(op.unexpectedText()); };

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(activate());

    // 1. Login, address and port, then Enter.
    const db::Login login = tdb.login();
    QCOMPARE(QApplication::focusWidget(), ui.user);
    QTest::keyClicks(ui.user, login.user);
    QTest::keyClicks(ui.password, login.password);
    QTest::keyClicks(ui.address, login.address);
    QTest::keyClicks(ui.port, login.port);
    QCOMPARE(ui.port->text(), login.port);
    QTest::keyClick(ui.port, Qt::Key_Return);
    QVERIFY2(op.unexpected().isEmpty(), noSurprises());
    QCOMPARE(op.takeMessages(), QStringList{tolvane::texts::aliasConfigured()});
    QVERIFY(form.dataset().isActive());
    for (QLineEdit *edit : {ui.user, ui.password, ui.address, ui.port})
        QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));

    // 3 (once). Choose the camera.
    QTest::mouseClick(ui.selectCamera, Qt::LeftButton);
    QVERIFY2(op.unexpected().isEmpty(), noSurprises());
    QCOMPARE(op.sourceDialogs(), 1);
    QCOMPARE(op.takeMessages(), QStringList{QStringLiteral("你选择好了摄像头设备，如果设备未变，下次不必再选择！")});

    const QList<Candidate> people = candidates();
    const QList<widgets::DBEdit *> boundEdits = ui.record.all();
    QList<QImage> pictures; // each candidate's picture as the preview showed it at the crop
    for (qsizetype n = 0; n < people.size(); ++n) {
        const Candidate &c = people[n];
        if (c.webcam) {
            // The desk's webcam from now on, chosen in the source dialog.
            QVERIFY(activate());
            op.pickSource(photo::testSourceKey());
            QTest::mouseClick(ui.selectCamera, Qt::LeftButton);
            QVERIFY2(op.unexpected().isEmpty(), noSurprises());
            QCOMPARE(op.takeMessages(), QStringList{QStringLiteral("你选择好了摄像头设备，如果设备未变，下次不必再选择！")});
        }
        // 2. Insert and type the fields.
        QVERIFY(activate());
        QTest::mouseClick(ui.addRecord, Qt::LeftButton);
        QVERIFY2(op.unexpected().isEmpty(), noSurprises());
        QCOMPARE(form.dataset().state(), db::Dataset::State::Insert);
        const QStringList values = fieldsOf(c);
        for (qsizetype f = 0; f < boundEdits.size(); ++f) {
            QVERIFY2(typeInto(boundEdits[f], values[f]), qPrintable(boundEdits[f]->objectName()));
            QCOMPARE(boundEdits[f]->text(), values[f]);
        }

        // 3. Take a picture: from the scanner at once; from the webcam, a first press for the
        // live picture and a second that freezes it.
        auto *preview = ui.picture;
        QTest::mouseClick(ui.takePicture, Qt::LeftButton);
        QVERIFY2(op.unexpected().isEmpty(), noSurprises());
        if (c.webcam) {
            const auto *stream = form.findChild<photo::VideoStream *>();
            QVERIFY(stream->isRunning());
            QTRY_VERIFY_WITH_TIMEOUT(!stream->lastFrame().isNull(), 15000);
            QVERIFY(activate());
            QTest::mouseClick(ui.takePicture, Qt::LeftButton);
            QVERIFY2(op.unexpected().isEmpty(), noSurprises());
            QVERIFY(!stream->isRunning());
            QCOMPARE(preview->picture(), stream->lastFrame());
            QCOMPARE(test::smpteMismatch(preview->picture()), QString());
        }
        QCOMPARE(preview->picture().size(), QSize(640, 480));
        pictures.append(preview->picture());

        // 4. The pointer over the upper part of the preview takes the frame along.
        QVERIFY(activate());
        QTest::mouseMove(ui.picture, c.framePlace);
        QTRY_COMPARE(ui.cropFrame->pos(), ui.picture->pos() + c.framePlace);
        QVERIFY(ui.cropFrame->isVisible());
        QTRY_COMPARE(ui.cropX->text(), QString::number(c.framePlace.x()));
        QTRY_COMPARE(ui.cropY->text(), QString::number(c.framePlace.y()));

        // A click inside the frame stores the portrait and posts the record.
        QTest::mouseClick(ui.cropFrame, Qt::LeftButton, {}, QPoint(60, 80));
        QVERIFY2(op.unexpected().isEmpty(), noSurprises());
        QVERIFY(op.takeMessages().isEmpty());
        QCOMPARE(form.dataset().state(), db::Dataset::State::Browse);
        QVERIFY(QFile::exists(QStringLiteral("clip.bmp")));
        QCOMPARE(tdb.rowCount(), int(n + 1));
    }

    // The rows as the server has them.
    QList<int> ids;
    {
        QSqlQuery query(tdb.admin());
        QVERIFY(query.exec(QStringLiteral("SELECT Id FROM EnrollData ORDER BY Id")));
        while (query.next())
            ids.append(query.value(0).toInt());
    }
    QCOMPARE(ids.size(), people.size());
    for (qsizetype n = 0; n < people.size(); ++n) {
        const QStringList values = fieldsOf(people[n]);
        for (qsizetype f = 0; f < kColumns.size(); ++f)
            QCOMPARE(tdb.value(ids[n], kColumns[f]).toString(), values[f]);

        const QByteArray photoBytes = tdb.value(ids[n], QStringLiteral("Photo")).toByteArray();
        QCOMPARE(photoBytes.size(), 54 + 120 * 160 * 4);
        QVERIFY(photoBytes.startsWith("BM"));
        const QImage portrait = photo::readBmp(photoBytes);
        QCOMPARE(portrait.size(), QSize(widgets::kFrameWidth, widgets::kFrameHeight));
        QVERIFY(isBlackOutline(portrait));
        // Inside the outline lie the preview's pixels under the frame.
        for (const QPoint p : {QPoint(1, 1), QPoint(60, 80), QPoint(118, 158)})
            QCOMPARE(portrait.pixel(p), pictures[n].pixel(people[n].framePlace + p));
        if (n == people.size() - 1) {
            QFile clip(QStringLiteral("clip.bmp"));
            QVERIFY(clip.open(QIODevice::ReadOnly));
            QCOMPARE(clip.readAll(), photoBytes);
        }
    }

    // 5. Seats for rooms of two.
    QVERIFY(activate());
    ui.roomSize->clear();
    QVERIFY(typeInto(ui.roomSize, QStringLiteral("2")));
    QTest::mouseClick(ui.assignSeats, Qt::LeftButton);
    QVERIFY2(op.unexpected().isEmpty(), noSurprises());
    QCOMPARE(op.takeMessages(), QStringList{QStringLiteral("本操作成功完成")});
    QSet<QPair<int, int>> seats;
    for (qsizetype n = 0; n < ids.size(); ++n) {
        const int room = tdb.value(ids[n], QStringLiteral("ExamRoom")).toInt();
        const int chair = tdb.value(ids[n], QStringLiteral("ExamChair")).toInt();
        seats.insert({room, chair});
        QCOMPARE(tdb.value(ids[n], QStringLiteral("ExamNumber")).toString(),
                 people[n].examYear + QStringLiteral("000") + QString::number(room) + QStringLiteral("000")
                     + QString::number(chair));
    }
    QCOMPARE(seats, (QSet<QPair<int, int>>{{1, 1}, {1, 2}, {2, 1}}));

    // The exam time.
    QVERIFY(activate());
    QVERIFY(typeInto(ui.examTime, kExamTime));
    QCOMPARE(ui.examTime->text(), kExamTime);
    QTest::mouseClick(ui.stampExamTime, Qt::LeftButton);
    QVERIFY2(op.unexpected().isEmpty(), noSurprises());
    QCOMPARE(op.takeMessages(), QStringList{QStringLiteral("本操作成功完成")});
    for (const int id : ids)
        QCOMPARE(tdb.value(id, QStringLiteral("ExamTime")).toString(), kExamTime);

    // One college through the substring search.
    QVERIFY(activate());
    QVERIFY(typeInto(ui.substringSearch.college, kSearchedCollege));
    QTest::mouseClick(ui.searchSubstring, Qt::LeftButton);
    QVERIFY2(op.unexpected().isEmpty(), noSurprises());
    QCOMPARE(op.takeMessages(), QStringList{QStringLiteral("本操作成功完成")});
    QCOMPARE(form.dataset().recordCount(), 2);
    for (form.dataset().first(); !form.dataset().eof(); form.dataset().next())
        QVERIFY(form.dataset().fieldValue(u"College").toString().contains(kSearchedCollege));

    // 6. The tickets of that result, printed from the preview through its printer's PDF output.
    bool printed = false;
    op.onPreview([&](widgets::PrintPreviewWindow *window) {
        QPrinter *printer = window->printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdfPath);
        window->print();
        printed = true;
    });
    QVERIFY(activate());
    QTest::mouseClick(ui.printSubstring, Qt::LeftButton);
    QVERIFY2(op.unexpected().isEmpty(), noSurprises());
    QVERIFY(printed);
    QVERIFY(!g_ticketPreview->previewWindow());
    QVERIFY(op.takeMessages().isEmpty());

    QFile pdf(pdfPath);
    QVERIFY2(pdf.open(QIODevice::ReadOnly), qPrintable(pdfPath));
    const QByteArray pdfBytes = pdf.readAll();
    QVERIFY(pdfBytes.startsWith("%PDF-"));
    // Qt writes each page object with an uncompressed "/Type /Page" entry.
    const QString pdfText = QString::fromLatin1(pdfBytes);
    QCOMPARE(pdfText.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))), qsizetype(1));

    if (const QString pdfinfo = popplerTool("pdfinfo"); !pdfinfo.isEmpty()) {
        const QString info = QString::fromUtf8(runTool(pdfinfo, {pdfPath}));
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
    }
    if (const QString pdffonts = popplerTool("pdffonts"); !pdffonts.isEmpty()) {
        const QString fonts = QString::fromUtf8(runTool(pdffonts, {pdfPath}));
        QVERIFY2(fonts.contains(QStringLiteral("WenQuanYi"), Qt::CaseInsensitive), qPrintable(fonts));
    }
    if (const QString pdftoppm = popplerTool("pdftoppm"); !pdftoppm.isEmpty()) {
        const QString prefix = m_dir->filePath(QStringLiteral("page-%1").arg(server));
        runTool(pdftoppm, {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                           pdfPath, prefix});
        const QImage page(prefix + QStringLiteral(".png"));
        QVERIFY2(!page.isNull(), "pdftoppm gave no page");
        QVERIFY(page.width() > page.height()); // landscape
        // The heading of each ticket: 21 mm into its band, 38 mm down, 90 x 9 mm, at 50 dpi.
        const double px = 50.0 / 25.4;
        for (const double bandLeft : {10.0, 151.0}) {
            const QRect heading(qRound((bandLeft + 21.17) * px), qRound((10.0 + 38.10) * px), qRound(90.49 * px),
                                qRound(9.26 * px));
            QVERIFY2(inkIn(page, heading) > 50, qPrintable(QStringLiteral("heading at %1 mm").arg(bandLeft)));
        }
    }

    if (const QString shot = qEnvironmentVariable("TOLVANE_E2E_SCREENSHOT");
        !shot.isEmpty() && tdb.backend() == Backend::Sqlite)
        QVERIFY(form.grab().save(shot));
}

int main(int argc, char **argv)
{
    app::Application application(argc, argv);
    app::setApplicationTitle();
    QTEST_SET_MAIN_SOURCE_PATH
    TestRoad test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_road.moc"
