#include "mainwindow.h"

#include "controltable.h"
#include "messages.h"

#include "core/command.h"
#include "core/enrolfields.h"
#include "core/error.h"
#include "core/texts.h"
#include "db/connect.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "db/search.h"
#include "db/serversettings.h"
#include "exam/seatassignment.h"
#include "photo/acquisition.h"
#include "photo/capturecommands.h"
#include "photo/photochecks.h"
#include "photo/photostorage.h"
#include "photo/saneacquisition.h"
#include "photo/videosource.h"
#include "photo/videostream.h"
#include "widgets/acquisitionlibrary.h"
#include "widgets/cropframe.h"
#include "widgets/dbedit.h"
#include "widgets/faceframing.h"
#include "widgets/fixedwindow.h"
#include "widgets/framegrab.h"
#include "widgets/idcardwarning.h"
#include "widgets/passwordmask.h"
#include "widgets/photoview.h"
#include "widgets/picturedialog.h"
#include "widgets/previewimage.h"
#include "widgets/ticketpreview.h"

#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QShowEvent>

namespace tolvane::app {

namespace {

// A decoration line: a black one-pixel shape that takes no input.
QWidget *makeLine(QWidget *parent)
{
    // A QFrame has no frame shape by default, so the black background is all that is painted and
    // the row's rectangle gives the line its length and thickness.
    auto *line = new QFrame(parent);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Qt::black);
    line->setPalette(palette);
    // Its own role: otherwise it would take the window's button-face role and fill with that.
    line->setBackgroundRole(QPalette::Window);
    // Without this a child widget leaves its background to the parent, and the line would not
    // show.
    line->setAutoFillBackground(true);
    line->setFocusPolicy(Qt::NoFocus);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    return line;
}

// Makes the widget for one row; the Qt parent owns it. The data source matters just to the bound
// edit and the photo view. The switch has no default, so a compiler can warn about a kind left
// out. Such a kind would end at the null return, which createControls() does not expect, so a new
// ControlKind needs its case here.
QWidget *makeControl(const ControlRow &row, QWidget *parent, db::DataSource *source)
{
    const QString caption = QString::fromUtf8(row.caption);
    switch (row.kind) {
    case ControlKind::Group:
        return new QGroupBox(caption, parent);
    case ControlKind::Label: {
        auto *label = new QLabel(caption, parent);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Keeps Qt from guessing that a text which looks like markup is rich text.
        label->setTextFormat(Qt::PlainText);
        return label;
    }
    case ControlKind::Edit:
        return new QLineEdit(caption, parent);
    case ControlKind::BoundEdit: {
        auto *edit = new widgets::DBEdit(parent);
        edit->setDataField(QString::fromLatin1(row.field));
        edit->setDataSource(source);
        return edit;
    }
    case ControlKind::Button:
        return new QPushButton(caption, parent);
    case ControlKind::PhotoView: {
        auto *view = new widgets::PhotoView(parent);
        view->setDataSource(source);
        return view;
    }
    case ControlKind::PreviewImage:
        return new widgets::PreviewImage(parent);
    case ControlKind::Line:
        return makeLine(parent);
    case ControlKind::CropFrame:
        return new widgets::CropFrame(parent);
    case ControlKind::CaptureShape:
        return new widgets::CaptureShape(parent);
    }
    return nullptr;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QLatin1StringView(kMainWindowName));
    setWindowTitle(QStringLiteral("Tolvane"));
    // Dialog frame: fixed size, no minimise or maximise button, close in the system menu.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(655, 488);
    new widgets::FixedWindowGuard(this); // where a platform's title bar offers maximise anyway (Wayland)
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    QFont font;
    // The designed face first; the fallbacks carry the Chinese captions where it is missing.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSize(8);
    setFont(font);

    createComponents();
    createControls();
    new widgets::IdCardWarning(m_ui.record.idCard);
    setTabOrderChain();
    connectCommands();
    clearStartTexts();
    createFaceFraming();
}

// Defined here, where the headers above give the complete types that the std::unique_ptr members
// need for deleting their objects.
MainWindow::~MainWindow() = default;

QString MainWindow::preferredInputMethod()
{
    return QStringLiteral("王码五笔型输入法86版");
}

void MainWindow::createComponents()
{
    // Each of the three objects is given a raw pointer to the one before it: connection, dataset,
    // data source. The statement is only set here; the connection is opened by connectToServer().
    m_connection = std::make_unique<db::Connection>();
    m_connection->setObjectName(QStringLiteral("ADOConnection1"));
    m_dataset = std::make_unique<db::Dataset>(m_connection.get());
    m_dataset->setObjectName(QStringLiteral("ADOQuery1"));
    m_dataset->setStatement(QString::fromLatin1(core::kDefaultStatement));
    m_dataSource = std::make_unique<db::DataSource>(m_dataset.get());
    m_dataSource->setObjectName(QStringLiteral("DataSource1"));
    m_pictureChooser = std::make_unique<widgets::FilePictureChooser>();
    m_videoStream = new photo::VideoStream(this);
    m_videoStream->setObjectName(QStringLiteral("VideoStream1"));
}

void MainWindow::createControls()
{
    QHash<QString, QWidget *> parents; // the rows made so far, by object name
    for (const ControlRow &row : mainWindowControls()) {
        // "Form1" is never put in the hash, so top-level rows get the window through the default
        // value. Label2 finds GroupBox1 because that row came earlier; a misspelt or later parent
        // would also end up on the window, without any error.
        QWidget *parent = parents.value(QLatin1StringView(row.parent), this);
        QWidget *widget = makeControl(row, parent, m_dataSource.get());
        widget->setObjectName(QLatin1StringView(row.name));
        widget->setGeometry(row.rect);
        parents.insert(widget->objectName(), widget);
    }
    // Must follow the loop, since the controls are looked up in the finished window. Everything
    // below uses these pointers.
    m_ui = findMainWindowControls(*this);

    m_ui.password->setEchoMode(QLineEdit::Password);
    widgets::maskWithAsterisks(m_ui.password);
    // A QDialog clicks its default button on Enter, so a user can type the login and press Enter
    // to connect.
    m_ui.connect->setDefault(true);
    m_ui.photoCaption->setBuddy(m_ui.recordPhoto);
    m_ui.cropY->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_cropTracker = std::make_unique<widgets::CropTracker>(m_ui.cropFrame, m_ui.captureShape, m_ui.cropX, m_ui.cropY);

    // Every edit, bound or not, names its preferred input method. Qt has no per-widget
    // keyboard-layout switch, so the name is kept where a platform integration can read it.
    for (QLineEdit *lineEdit : findChildren<QLineEdit *>()) {
        lineEdit->setProperty(kInputMethodProperty, preferredInputMethod());
        lineEdit->setInputMethodHints(Qt::ImhNone);
    }
}

QList<QWidget *> MainWindow::tabOrder() const
{
    // The table's order serves stacking, so the keyboard order is kept apart from it here. A new
    // control that takes the focus has to be added to this list as well.
    const MainWindowControls &c = m_ui;
    QList<QWidget *> order{c.recordPhoto, c.takePicture, c.user, c.password, c.address, c.port, c.connect};
    for (widgets::DBEdit *edit : c.record.all())
        order << edit;
    order << c.addRecord << c.saveRecord << c.cancelRecord << c.deleteRecord << c.refreshRecords << c.firstRecord
          << c.previousRecord << c.nextRecord << c.lastRecord << c.loadPictureFile << c.roomSize << c.assignSeats
          << c.examTime << c.stampExamTime;
    const auto addGroup = [&order](const SearchEdits &edits, QPushButton *search, QPushButton *print) {
        order << edits.name << edits.idCard << edits.college << edits.major << edits.grade << search << print;
    };
    // The substring group comes before the exact one.
    addGroup(c.substringSearch, c.searchSubstring, c.printSubstring);
    addGroup(c.exactSearch, c.searchExact, c.printExact);
    order << c.selectCamera;
    return order;
}

void MainWindow::setTabOrderChain()
{
    // Each call links one pair, so the chain is built from front to back: for A, B, C it sets A to
    // B, then B to C. Starting at 1 also means that a list of fewer than two widgets does nothing.
    const QList<QWidget *> order = tabOrder();
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void MainWindow::connectCommands()
{
    // One row ties a button to its command, and all commands share the signature without
    // arguments, so one loop can connect them.
    const struct
    {
        QPushButton *button;
        void (MainWindow::*command)();
    } commands[] = {
        {m_ui.connect, &MainWindow::connectToServer},
        {m_ui.firstRecord, &MainWindow::firstRecord},
        {m_ui.previousRecord, &MainWindow::previousRecord},
        {m_ui.nextRecord, &MainWindow::nextRecord},
        {m_ui.lastRecord, &MainWindow::lastRecord},
        {m_ui.addRecord, &MainWindow::addRecord},
        {m_ui.saveRecord, &MainWindow::saveRecord},
        {m_ui.cancelRecord, &MainWindow::cancelRecord},
        {m_ui.deleteRecord, &MainWindow::deleteRecord},
        {m_ui.refreshRecords, &MainWindow::refreshRecords},
        {m_ui.searchExact, &MainWindow::searchExact},
        {m_ui.searchSubstring, &MainWindow::searchSubstring},
        {m_ui.selectCamera, &MainWindow::selectCamera},
        {m_ui.takePicture, &MainWindow::takePicture},
        {m_ui.loadPictureFile, &MainWindow::loadPictureFile},
        {m_ui.assignSeats, &MainWindow::assignSeats},
        {m_ui.stampExamTime, &MainWindow::stampExamTime},
        // Both groups print the current result set.
        {m_ui.printExact, &MainWindow::printFoundTickets},
        {m_ui.printSubstring, &MainWindow::printFoundTickets},
    };
    // The table is gone once this function returns, while the handlers live on, so the lambda
    // keeps its own copy of the member pointer.
    for (const auto &[button, command] : commands) {
        // A statement may keep the window waiting for the server: the busy cursor shows until the
        // command returns, and is gone before the box of its error.
        connect(button, &QPushButton::clicked, this, [this, command = command] {
            core::runCommand([&] {
                // Override cursors form a stack, so each one set must be restored once. The scope
                // guard does that on a normal return and also while an exception leaves the inner
                // lambda, before core::runCommand() deals with it.
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
                const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
                (this->*command)();
            });
        });
    }

    auto *photoView = m_ui.recordPhoto;
    auto *preview = m_ui.picture;
    auto *frame = m_ui.cropFrame;
    connect(photoView, &widgets::PhotoView::clicked, this, core::guarded(this, &MainWindow::loadRecordPhoto));
    // The view reads its value inside the dataset's notifications; the box comes after them.
    connect(photoView, &widgets::PhotoView::decodeFailed, this, core::guarded(this, &MainWindow::showPhotoError),
            Qt::QueuedConnection);
    // A notice comes in the middle of a save; its box follows the command.
    connect(m_dataset.get(), &db::Dataset::notice, this, core::guarded(this, &MainWindow::showNotice),
            Qt::QueuedConnection);
    // Cropping runs over these connections: mouse moves on the preview shift the crop frame, and a
    // release on the frame stores the capture. A release that the preview reports through
    // otherButtonReleased is routed to the frame, so the frame's own signal stays the one place
    // that leads to captureCrop().
    connect(preview, &widgets::PreviewImage::mouseMoved, this, core::guarded(this, &MainWindow::moveCropFrame));
    connect(frame, &widgets::CropFrame::released, this, core::guarded(this, &MainWindow::captureCrop));
    connect(preview, &widgets::PreviewImage::otherButtonReleased, frame, &widgets::CropFrame::routeRelease);
    preview->follow(m_videoStream);
    // A stream that stops by itself (unplugged, ended, refused) tells why in the error box.
    connect(m_videoStream, &photo::VideoStream::failed, this, core::guarded(this, &MainWindow::showPhotoError));
}

void MainWindow::createFaceFraming()
{
    // The photo checks' own label, in the free column between the record's edits and the photo view:
    // it covers no control of the original and never the preview or the frame.
    auto *checks = new QLabel(this);
    checks->setObjectName(QLatin1StringView(kPhotoChecksName));
    checks->setGeometry(kPhotoChecksRect);
    checks->setTextFormat(Qt::PlainText);
    checks->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    checks->setWordWrap(true);
    QFont small = font();
    small.setPixelSize(10); // three Chinese characters fit the column's width
    checks->setFont(small);
    checks->setAccessibleDescription(QStringLiteral("相片检查"));

    photo::PhotoThresholds limits;
    QString settingsError;
    try {
        limits = photo::readPhotoThresholds();
    } catch (const Error &error) {
        settingsError = error.message();
    }
    m_faceFraming = std::make_unique<widgets::FaceFraming>(m_ui.picture, m_ui.cropFrame, m_ui.captureShape,
                                                           m_cropTracker.get(), checks, limits);
    m_faceFraming->followLive(m_videoStream);
    if (!settingsError.isEmpty()) {
        // A threshold that cannot be taken is refused and the defaults kept; the box comes once the window runs.
        QMetaObject::invokeMethod(this, [settingsError] { messages().error(settingsError); }, Qt::QueuedConnection);
    }

    auto *store = new QShortcut(QKeySequence(Qt::Key_F2), this);
    store->setObjectName(QStringLiteral("StorePhotoKey"));
    connect(store, &QShortcut::activated, this, core::guarded(this, &MainWindow::storeCropByKey));
}

void MainWindow::showStillPicture(const QImage &picture)
{
    m_ui.picture->setPicture(picture);
    m_faceFraming->stillPictureShown();
}

void MainWindow::clearStartTexts()
{
    const MainWindowControls &c = m_ui;
    // The shape is never meant to be seen; captureCrop() uses it to say which part of the window
    // to grab.
    c.captureShape->setVisible(false);
    // The room size is not in this list, so it keeps the starting text from the control table.
    for (QLineEdit *edit : {c.examTime, c.exactSearch.name, c.exactSearch.idCard, c.exactSearch.college,
                            c.exactSearch.major, c.exactSearch.grade, c.substringSearch.name, c.substringSearch.idCard,
                            c.substringSearch.college, c.substringSearch.major, c.substringSearch.grade, c.user,
                            c.password, c.address, c.port})
        edit->setText(QString());
    c.cropX->setText(QString());
    c.cropY->setText(QString());
}

void MainWindow::setPictureChooser(std::unique_ptr<photo::PictureChooser> chooser)
{
    // The previous chooser is destroyed here. The new one must not be null, because the photo and
    // file commands use it without a check.
    m_pictureChooser = std::move(chooser);
}

void MainWindow::setAcquisition(photo::Acquisition *library)
{
    // The window does not own the library, so it must outlive its use here. Null brings back the
    // default library.
    m_acquisition = library;
}

void MainWindow::setTicketPreview(widgets::TicketPreview *preview)
{
    // Not owned either. Until one is set, or after null, the print buttons do nothing.
    m_ticketPreview = preview;
}

photo::Acquisition &MainWindow::acquisition() const
{
    // The window takes the library as an object, not through its two flat entries, so that
    // a test can put in a library of its own; the default object is the one the entries use.
    return m_acquisition ? *m_acquisition : widgets::defaultAcquisition();
}

// QDialog hides itself in reject(), which Escape would trigger. The empty body keeps the window
// open, and the title bar's close button still works because closeEvent() accepts the event
// without calling this.
void MainWindow::reject()
{
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing never asks: a record being edited or inserted is simply dropped with the window.
    event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape is consumed before QDialog can treat it as a request to cancel. Other keys go on to
    // the base class, which among other things handles Enter for the default button.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. The focus is then left where the user had it.
    if (!event->spontaneous())
        m_ui.user->setFocus();
}

void MainWindow::showPhotoError(const QString &message)
{
    messages().error(message);
}

void MainWindow::showNotice(const QString &text)
{
    messages().information(text);
}

// ---- Commands -------------------------------------------------------------

void MainWindow::connectToServer()
{
    const db::Login login{.user = m_ui.user->text(), .password = m_ui.password->text(),
                          .address = m_ui.address->text(), .port = m_ui.port->text()};
    // The alias is set up before the connection is opened, and its message appears even if opening
    // then fails.
    db::ensureClientAlias(login.address, login.port);
    messages().information(texts::aliasConfigured());
    db::openEnrolment(*m_connection, *m_dataset, login, db::readServerSettings());
    // Reached only when the connection was opened. After an error the typed login stays in the
    // edits, so the user can correct it and try again.
    for (QLineEdit *edit : {m_ui.user, m_ui.password, m_ui.address, m_ui.port})
        edit->setText(QString());
}

void MainWindow::firstRecord()
{
    m_dataset->first();
}

void MainWindow::previousRecord()
{
    m_dataset->prior();
    // Read after the move, so the message answers this press and not the position before it.
    if (m_dataset->bof())
        messages().information(texts::atFirstRecord());
}

void MainWindow::nextRecord()
{
    m_dataset->next();
    if (m_dataset->eof())
        messages().information(texts::atLastRecord());
}

void MainWindow::lastRecord()
{
    m_dataset->last();
}

void MainWindow::addRecord()
{
    m_dataset->insert();
}

void MainWindow::saveRecord()
{
    m_dataset->post();
}

void MainWindow::cancelRecord()
{
    m_dataset->cancel();
}

void MainWindow::deleteRecord()
{
    m_dataset->remove();
}

void MainWindow::refreshRecords()
{
    // Reopening fetches the records anew with the statement the dataset holds, instead of moving
    // within the set already loaded.
    m_dataset->close();
    m_dataset->open();
}

void MainWindow::searchExact()
{
    // Both kinds of search work on the one dataset, which is why either print button prints the
    // latest result. If the search throws, the message below is skipped.
    db::runSearch(*m_dataset, m_ui.exactSearch.texts(), db::SearchKind::Exact);
    messages().information(texts::done());
}

void MainWindow::searchSubstring()
{
    db::runSearch(*m_dataset, m_ui.substringSearch.texts(), db::SearchKind::Substring);
    messages().information(texts::done());
}

void MainWindow::loadRecordPhoto()
{
    // An empty result means that no file was chosen, and the record is left alone.
    if (const auto path = m_pictureChooser->choose(this))
        photo::loadRecordPhotoFromFile(*m_dataset, *path);
}

void MainWindow::selectCamera()
{
    m_videoStream->stop();
    const QString message = photo::sourceSelectionMessage(acquisition().selectSource(this));
    if (!message.isEmpty())
        messages().information(message);
}

void MainWindow::takePicture()
{
    if (const auto video = photo::chosenVideoSource(photo::rememberedDevice())) {
        // The first press starts the stream; the next freezes the frame shown, and that is the take.
        if (const auto picture = photo::takeVideoPicture(*m_videoStream, *video))
            showStillPicture(*picture);
        return;
    }
    m_videoStream->stop();
    if (const auto picture = photo::takePicture(acquisition(), this))
        showStillPicture(*picture);
}

void MainWindow::loadPictureFile()
{
    m_videoStream->stop(); // the frame shown stays unless a file replaces it
    if (const auto picture = photo::loadPreviewFromFile(*m_pictureChooser, this))
        showStillPicture(*picture);
}

void MainWindow::moveCropFrame(int x, int y)
{
    m_cropTracker->move(x, y);
}

void MainWindow::captureCrop()
{
    m_videoStream->stop(); // the frame under the crop frame is the one stored
    // The grab follows the hidden shape, which the crop tracker handles together with the visible
    // frame. The pixels go straight into the dataset passed here.
    photo::storeCapture(widgets::grabUnder(m_ui.captureShape), *m_dataset);
}

void MainWindow::storeCropByKey()
{
    if (m_ui.cropFrame->isVisible())
        captureCrop();
}

void MainWindow::assignSeats()
{
    // The room size is passed as typed, and checking it is left to the called function. An error
    // thrown there skips the closing message.
    exam::assignSeats(*m_dataset, m_ui.roomSize->text());
    messages().information(texts::done());
}

void MainWindow::stampExamTime()
{
    exam::stampExamTime(*m_dataset, m_ui.examTime->text());
    messages().information(texts::done());
}

void MainWindow::printFoundTickets()
{
    if (m_ticketPreview)
        m_ticketPreview->preview();
}

} // namespace tolvane::app
