#include "ticketlayout.h"

#include <QPageSize>

#include <algorithm>
#include <cmath>

namespace tolvane::report {

namespace {

constexpr double kCaptionPoints = 15.0;
constexpr double kHeadingPoints = 22.0;

// The check-in code's square, quiet zone included: it fits between the heading's last character
// and the frame, and holds a symbol of at least 14 mm with four modules of quiet zone round it.
constexpr double kCodeBoxSide = 19.6;
// Clear of the frame's line (0.26 mm, centred on the frame's edge).
constexpr double kCodeBoxInset = 0.3;

TicketElement shape(const char *name, QRectF rect)
{
    TicketElement e;
    e.name = QString::fromLatin1(name);
    e.kind = ElementKind::Shape;
    e.rect = rect;
    return e;
}

TicketElement label(const char *name, const QString &text, QRectF rect, double points = kCaptionPoints,
                    bool bold = false)
{
    TicketElement e;
    e.name = QString::fromLatin1(name);
    e.kind = ElementKind::Label;
    e.text = text;
    e.rect = rect;
    e.pointSize = points;
    e.bold = bold;
    return e;
}

TicketElement dataText(const char *name, const char *field, QRectF rect)
{
    TicketElement e;
    e.name = QString::fromLatin1(name);
    e.kind = ElementKind::DataText;
    e.field = QString::fromLatin1(field);
    e.rect = rect;
    e.pointSize = kCaptionPoints;
    e.underline = true;
    return e;
}

TicketElement dataImage(const char *name, const char *field, QRectF rect)
{
    TicketElement e;
    e.name = QString::fromLatin1(name);
    e.kind = ElementKind::DataImage;
    e.field = QString::fromLatin1(field);
    e.rect = rect;
    return e;
}

} // namespace

TicketLayout::TicketLayout()
{
    const auto spaced = [](const char16_t *two) { return spacedCaption(QStringView(two)); };
    const QString plain4 = QStringLiteral("准考证号");
    // Print order: the frame first so that everything else stands on its white fill.
    m_elements = {
        shape("QRShape1", {8.47, 21.17, 118.80, 148.43}),
        label("QRLabel1", QStringLiteral("国家英语四级考试准考证"), {21.17, 38.10, 90.49, 9.26}, kHeadingPoints, true),
        label("QRLabel2", plain4, {21.17, 29.63, 21.43, 6.61}),
        label("QRLabel3", spaced(u"姓名"), {19.05, 76.20, 20.37, 6.61}),
        label("QRLabel4", spaced(u"性别"), {19.05, 86.78, 20.37, 6.61}),
        label("QRLabel5", QStringLiteral("身份证号"), {19.05, 97.37, 21.43, 6.61}),
        label("QRLabel6", spaced(u"学院"), {19.05, 114.30, 20.37, 6.61}),
        label("QRLabel7", spaced(u"专业"), {19.05, 122.77, 20.37, 6.61}),
        label("QRLabel8", spaced(u"年级"), {19.05, 131.23, 20.37, 6.61}),
        label("QRLabel9", spaced(u"考场"), {19.05, 139.70, 20.37, 6.61}),
        label("QRLabel10", spaced(u"座位"), {19.05, 148.17, 20.37, 6.61}),
        label("QRLabel11", QStringLiteral("考试时间"), {19.05, 156.63, 21.43, 6.61}),
        dataText("QRDBText1", "ExamNumber", {44.45, 29.63, 31.22, 6.35}),
        dataText("QRDBText2", "Name", {46.57, 76.20, 13.76, 6.35}),
        dataText("QRDBText3", "Sex", {46.57, 86.78, 9.00, 6.35}),
        dataText("QRDBText4", "IDCard", {46.57, 97.37, 16.93, 6.35}),
        dataText("QRDBText5", "Phone", {46.57, 105.83, 14.82, 6.35}),
        dataText("QRDBText6", "College", {46.57, 114.30, 17.73, 6.35}),
        dataText("QRDBText7", "Major", {46.57, 122.77, 13.49, 6.35}),
        dataText("QRDBText8", "Grade", {46.57, 131.23, 15.08, 6.35}),
        dataText("QRDBText9", "ExamRoom", {46.57, 139.70, 26.99, 6.35}),
        dataText("QRDBText10", "ExamChair", {46.57, 148.17, 25.40, 6.35}),
        label("QRLabel12", spaced(u"电话"), {19.05, 105.83, 20.37, 6.61}),
        dataText("QRDBText11", "ExamTime", {46.57, 156.63, 24.61, 6.35}),
        dataImage("QRDBImage1", "Photo", {80.70, 51.06, 31.75, 42.33}),
    };
}

QPageLayout TicketLayout::pageLayout() const
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                       QMarginsF(m_margin, m_margin, m_margin, m_margin), QPageLayout::Millimeter);
}

QRectF TicketLayout::frame() const
{
    for (const TicketElement &e : m_elements) {
        if (e.kind == ElementKind::Shape)
            return e.rect;
    }
    return QRectF(QPointF(), bandSize());
}

QRectF TicketLayout::checkInCodeBox() const
{
    const QRectF outline = frame();
    return QRectF(outline.right() - kCodeBoxInset - kCodeBoxSide, outline.top() + kCodeBoxInset, kCodeBoxSide,
                  kCodeBoxSide);
}

QStringList TicketLayout::checkInCodeFields()
{
    return {QStringLiteral("ExamNumber"), QStringLiteral("IDCard")};
}

QRectF TicketLayout::textBox(const TicketElement &element) const
{
    const QRectF outline = frame();
    const double left = element.rect.left();
    const double top = element.rect.top();
    double bottom = outline.bottom();
    for (const TicketElement &other : m_elements) {
        if (other.kind == ElementKind::Shape)
            continue;
        const bool below = other.rect.top() > top;
        const bool reachable = other.rect.right() > left && other.rect.left() < outline.right();
        if (below && reachable)
            bottom = std::min(bottom, other.rect.top());
    }
    double right = outline.right();
    const QRectF code = checkInCodeBox();
    if (code.left() > left && code.top() < bottom && code.bottom() > top)
        right = code.left();
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

double TicketLayout::columnWidth() const
{
    return (m_pageWidth - 2 * m_margin - (m_columns - 1) * m_columnSpacing) / m_columns;
}

double TicketLayout::columnLeft(int column) const
{
    return m_margin + column * (columnWidth() + m_columnSpacing);
}

int TicketLayout::bandsPerColumn() const
{
    // At least one band per column: a band taller than the column still prints, one per column.
    return std::max(1, static_cast<int>(std::floor(usableHeight() / m_bandHeight)));
}

int TicketLayout::pageOf(int index) const
{
    return index / ticketsPerPage();
}

int TicketLayout::columnOf(int index) const
{
    // Bands fill a column from the top before the next column starts.
    return (index % ticketsPerPage()) / bandsPerColumn();
}

QPointF TicketLayout::bandOrigin(int index) const
{
    const int row = (index % ticketsPerPage()) % bandsPerColumn();
    return {columnLeft(columnOf(index)), m_margin + row * m_bandHeight};
}

int TicketLayout::pageCount(int tickets) const
{
    if (tickets <= 0)
        return 1;
    return (tickets + ticketsPerPage() - 1) / ticketsPerPage();
}

const TicketElement *TicketLayout::element(QStringView name) const
{
    for (const TicketElement &e : m_elements) {
        if (e.name == name)
            return &e;
    }
    return nullptr;
}

QStringList TicketLayout::fontFamilies(bool bold)
{
    // Arial where installed, else its metric twin; the Chinese glyphs come from a CJK face.
    // Bold text takes a face with a real bold weight, since a PDF gets no synthetic bold.
    // Regular text keeps WenQuanYi: Noto's shared radical glyphs would make a PDF's text
    // read back as radicals ("生" as "⽣") when copied or searched.
    if (bold)
        return {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans CJK SC"),
                QStringLiteral("WenQuanYi Zen Hei")};
    return {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("WenQuanYi Zen Hei")};
}

QString TicketLayout::spacedCaption(QStringView twoCharacters)
{
    return twoCharacters.left(1).toString() + QString(6, QLatin1Char(' ')) + twoCharacters.mid(1).toString();
}

} // namespace tolvane::report
