#include "mainwindow.h"

#include "controltable.h"
#include "messages.h"

#include "core/command.h"
#include "core/enrolfields.h"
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
#include "photo/photostorage.h"
#include "photo/saneacquisition.h"
#include "photo/videosource.h"
#include "photo/videostream.h"
#include "widgets/acquisitionlibrary.h"
#include "widgets/cropframe.h"
#include "widgets/dbedit.h"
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
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScopeGuard>
#include <QShowEvent>

namespace tolvane::app {

namespace {

// A decoration line: a black one-pixel shape that takes no input.
QWidget *makeLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Qt::black);
    line->setPalette(palette);
    // Its own role: otherwise it would take the window's button-face role and fill with that.
    line->setBackgroundRole(QPalette::Window);
    line->setAutoFillBackground(true);
    line->setFocusPolicy(Qt::NoFocus);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    return line;
}

QWidget *makeControl(const ControlRow &row, QWidget *parent, db::DataSource *source)
{
    const QString caption = QString::fromUtf8(row.caption);
    switch (row.kind) {
    case ControlKind::Group:
        return new QGroupBox(caption, parent);
    case ControlKind::Label: {
        auto *label = new QLabel(caption, parent);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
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
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tolvane"));
    // Dialog frame: fixed size, no minimise or maximise button, close in the system menu.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(655, 488);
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
    new widgets::IdCardWarning(control<widgets::DBEdit>("DBEdit4"));
    setTabOrderChain();
    connectCommands();
    clearStartTexts();
}

MainWindow::~MainWindow() = default;

QString MainWindow::preferredInputMethod()
{
    return QStringLiteral("王码五笔型输入法86版");
}

void MainWindow::createComponents()
{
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

template <class Widget>
Widget *MainWindow::control(const char *name) const
{
    return qobject_cast<Widget *>(m_controls.value(QLatin1StringView(name)));
}

QLineEdit *MainWindow::edit(const char *name) const
{
    return control<QLineEdit>(name);
}

QStringList MainWindow::texts(std::initializer_list<const char *> editNames) const
{
    QStringList out;
    for (const char *name : editNames)
        out << edit(name)->text();
    return out;
}

void MainWindow::createControls()
{
    for (const ControlRow &row : mainWindowControls()) {
        QWidget *parent = m_controls.value(QLatin1StringView(row.parent), this);
        QWidget *widget = makeControl(row, parent, m_dataSource.get());
        widget->setObjectName(QLatin1StringView(row.name));
        widget->setGeometry(row.rect);
        m_controls.insert(widget->objectName(), widget);
    }

    edit("Edit2")->setEchoMode(QLineEdit::Password);
    widgets::maskWithAsterisks(edit("Edit2"));
    control<QPushButton>("Button2")->setDefault(true);
    control<QLabel>("Label1")->setBuddy(control<QWidget>("DBImage1"));
    control<QLabel>("Label8")->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_cropTracker = std::make_unique<widgets::CropTracker>(control<QWidget>("Shape1"), control<QWidget>("QRShape2"),
                                                           control<QLabel>("Label7"), control<QLabel>("Label8"));

    // Every edit, bound or not, names its preferred input method. Qt has no per-widget
    // keyboard-layout switch, so the name is kept where a platform integration can read it.
    for (QLineEdit *lineEdit : findChildren<QLineEdit *>()) {
        lineEdit->setProperty(kInputMethodProperty, preferredInputMethod());
        lineEdit->setInputMethodHints(Qt::ImhNone);
    }
}

QList<QWidget *> MainWindow::tabOrder() const
{
    static const char *const order[] = {
        "DBImage1", "Button1",
        "Edit1", "Edit2", "Edit15", "Edit16", "Button2",
        "DBEdit1", "DBEdit2", "DBEdit3", "DBEdit4", "DBEdit5", "DBEdit6", "DBEdit7", "DBEdit8",
        "Button3", "Button4", "Button5", "Button6", "Button7",
        "Button8", "Button9", "Button10", "Button11",
        "Button12",
        "Edit3", "Button13", "Edit14", "Button18",
        "Edit9", "Edit10", "Edit11", "Edit12", "Edit13", "Button16", "Button17",
        "Edit4", "Edit5", "Edit6", "Edit7", "Edit8", "Button14", "Button15",
        "Button19"};
    QList<QWidget *> widgets;
    for (const char *name : order)
        widgets << control<QWidget>(name);
    return widgets;
}

void MainWindow::setTabOrderChain()
{
    const QList<QWidget *> order = tabOrder();
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void MainWindow::connectCommands()
{
    const struct
    {
        const char *button;
        void (MainWindow::*command)();
    } commands[] = {
        {"Button2", &MainWindow::connectToServer},
        {"Button8", &MainWindow::firstRecord},
        {"Button9", &MainWindow::previousRecord},
        {"Button10", &MainWindow::nextRecord},
        {"Button11", &MainWindow::lastRecord},
        {"Button3", &MainWindow::addRecord},
        {"Button4", &MainWindow::saveRecord},
        {"Button5", &MainWindow::cancelRecord},
        {"Button6", &MainWindow::deleteRecord},
        {"Button7", &MainWindow::refreshRecords},
        {"Button14", &MainWindow::searchExact},
        {"Button16", &MainWindow::searchSubstring},
        {"Button19", &MainWindow::selectCamera},
        {"Button1", &MainWindow::takePicture},
        {"Button12", &MainWindow::loadPictureFile},
        {"Button13", &MainWindow::assignSeats},
        {"Button18", &MainWindow::stampExamTime},
        // Both groups print the current result set.
        {"Button15", &MainWindow::printFoundTickets},
        {"Button17", &MainWindow::printFoundTickets},
    };
    for (const auto &[button, command] : commands) {
        // A statement may keep the window waiting for the server: the busy cursor shows until the
        // command returns, and is gone before the box of its error.
        connect(control<QPushButton>(button), &QPushButton::clicked, this, [this, command = command] {
            core::runCommand([&] {
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
                const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
                (this->*command)();
            });
        });
    }

    auto *photoView = control<widgets::PhotoView>("DBImage1");
    auto *preview = control<widgets::PreviewImage>("Image1");
    auto *frame = control<widgets::CropFrame>("Shape1");
    connect(photoView, &widgets::PhotoView::clicked, this, core::guarded(this, &MainWindow::loadRecordPhoto));
    // The view reads its value inside the dataset's notifications; the box comes after them.
    connect(photoView, &widgets::PhotoView::decodeFailed, this, core::guarded(this, &MainWindow::showPhotoError),
            Qt::QueuedConnection);
    // A notice comes in the middle of a save; its box follows the command.
    connect(m_dataset.get(), &db::Dataset::notice, this, core::guarded(this, &MainWindow::showNotice),
            Qt::QueuedConnection);
    connect(preview, &widgets::PreviewImage::mouseMoved, this, core::guarded(this, &MainWindow::moveCropFrame));
    connect(frame, &widgets::CropFrame::released, this, core::guarded(this, &MainWindow::captureCrop));
    connect(preview, &widgets::PreviewImage::otherButtonReleased, frame, &widgets::CropFrame::routeRelease);
    preview->follow(m_videoStream);
    // A stream that stops by itself (unplugged, ended, refused) tells why in the error box.
    connect(m_videoStream, &photo::VideoStream::failed, this, core::guarded(this, &MainWindow::showPhotoError));
}

void MainWindow::clearStartTexts()
{
    control<QWidget>("QRShape2")->setVisible(false);
    for (const char *name : {"Edit14", "Edit4", "Edit5", "Edit6", "Edit7", "Edit8", "Edit9", "Edit10", "Edit11",
                             "Edit12", "Edit13", "Edit1", "Edit2", "Edit15", "Edit16"})
        edit(name)->setText(QString());
    control<QLabel>("Label7")->setText(QString());
    control<QLabel>("Label8")->setText(QString());
}

void MainWindow::setPictureChooser(std::unique_ptr<photo::PictureChooser> chooser)
{
    m_pictureChooser = std::move(chooser);
}

void MainWindow::setAcquisition(photo::Acquisition *library)
{
    m_acquisition = library;
}

void MainWindow::setTicketPreview(widgets::TicketPreview *preview)
{
    m_ticketPreview = preview;
}

photo::Acquisition &MainWindow::acquisition() const
{
    // The window takes the library as an object, not through its two flat entries, so that
    // a test can put in a library of its own; the default object is the one the entries use.
    return m_acquisition ? *m_acquisition : widgets::defaultAcquisition();
}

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
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        edit("Edit1")->setFocus();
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
    const db::Login login{.user = edit("Edit1")->text(), .password = edit("Edit2")->text(),
                          .address = edit("Edit15")->text(), .port = edit("Edit16")->text()};
    db::ensureClientAlias(login.address, login.port);
    messages().information(texts::aliasConfigured());
    db::openEnrolment(*m_connection, *m_dataset, login, db::readServerSettings());
    for (const char *name : {"Edit1", "Edit2", "Edit15", "Edit16"})
        edit(name)->setText(QString());
}

void MainWindow::firstRecord()
{
    m_dataset->first();
}

void MainWindow::previousRecord()
{
    m_dataset->prior();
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
    m_dataset->close();
    m_dataset->open();
}

void MainWindow::searchExact()
{
    db::runSearch(*m_dataset, texts({"Edit4", "Edit5", "Edit6", "Edit7", "Edit8"}), db::SearchKind::Exact);
    messages().information(texts::done());
}

void MainWindow::searchSubstring()
{
    db::runSearch(*m_dataset, texts({"Edit9", "Edit10", "Edit11", "Edit12", "Edit13"}), db::SearchKind::Substring);
    messages().information(texts::done());
}

void MainWindow::loadRecordPhoto()
{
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
            control<widgets::PreviewImage>("Image1")->setPicture(*picture);
        return;
    }
    m_videoStream->stop();
    if (const auto picture = photo::takePicture(acquisition(), this))
        control<widgets::PreviewImage>("Image1")->setPicture(*picture);
}

void MainWindow::loadPictureFile()
{
    m_videoStream->stop(); // the frame shown stays unless a file replaces it
    if (const auto picture = photo::loadPreviewFromFile(*m_pictureChooser, this))
        control<widgets::PreviewImage>("Image1")->setPicture(*picture);
}

void MainWindow::moveCropFrame(int x, int y)
{
    m_cropTracker->move(x, y);
}

void MainWindow::captureCrop()
{
    m_videoStream->stop(); // the frame under the crop frame is the one stored
    photo::storeCapture(widgets::grabUnder(control<QWidget>("QRShape2")), *m_dataset);
}

void MainWindow::assignSeats()
{
    exam::assignSeats(*m_dataset, edit("Edit3")->text());
    messages().information(texts::done());
}

void MainWindow::stampExamTime()
{
    exam::stampExamTime(*m_dataset, edit("Edit14")->text());
    messages().information(texts::done());
}

void MainWindow::printFoundTickets()
{
    if (m_ticketPreview)
        m_ticketPreview->preview();
}

} // namespace tolvane::app
