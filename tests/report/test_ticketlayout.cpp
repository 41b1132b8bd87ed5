// The ticket report's geometry: page, columns, band places per ticket, and the element table.

#include "report/ticketlayout.h"
#include "report/ticketpainter.h"

#include <QTest>

using tolvane::report::ElementKind;
using tolvane::report::TicketElement;
using tolvane::report::TicketLayout;

// Pins the numbers of the ticket report's layout without painting anything. Qt Test runs each
// _data slot first and then calls the slot of the same name once per table row, so a failure is
// reported under its row's name. The slots share no state: where a layout is needed, it is built
// on the spot. Positions inside a ticket are millimetres from the band's top-left corner, and
// bandOrigin moves them to the page. ElementKind is registered as a metatype so that it can stand
// in a table column and be fetched again.
Q_DECLARE_METATYPE(ElementKind)

class TestTicketLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pageGeometry_data();
    void pageGeometry();
    void ticketPlace_data();
    void ticketPlace();
    void pageCount_data();
    void pageCount();
    void elements_data();
    void elements();
    void printOrder();
    void captionsHaveSixBlanks_data();
    void captionsHaveSixBlanks();
    void naturalPhotoSize_data();
    void naturalPhotoSize();
    void fonts();
    void textBoxes_data();
    void textBoxes();
    void checkInCodeBox();
};

// The layout is asked while the table is built, so every row carries an actual and an expected
// number and the slot that checks them needs no layout.
void TestTicketLayout::pageGeometry_data()
{
    QTest::addColumn<double>("actual");
    QTest::addColumn<double>("expected");
    const TicketLayout layout;
    // A4 landscape: the long side of 297 mm across.
    QTest::newRow("page width") << layout.pageSize().width() << 297.0;
    QTest::newRow("page height") << layout.pageSize().height() << 210.0;
    QTest::newRow("margin") << layout.margin() << 10.0;
    // (297 - 10 - 10 - 5) / 2 columns.
    QTest::newRow("column width") << layout.columnWidth() << 136.0;
    QTest::newRow("left column starts at the margin") << layout.columnLeft(0) << 10.0;
    // 10 + 136 + 5.
    QTest::newRow("right column") << layout.columnLeft(1) << 151.0;
    QTest::newRow("band width is the column width") << layout.bandSize().width() << 136.0;
    QTest::newRow("band height") << layout.bandSize().height() << 189.18;
    // 210 - 10 - 10 = 190 mm: room for exactly one 189.18 mm band.
    QTest::newRow("usable column height") << layout.usableHeight() << 190.0;
    // The columns hold doubles and Qt Test insists on the exact column type, hence the conversion
    // of the whole number. With 190 / 189.18 = 1.004 there is only 0.82 mm to spare: a taller band
    // or a wider margin soon leaves no room for a ticket.
    QTest::newRow("bands per column") << double(layout.bandsPerColumn()) << 1.0;
    // Two columns with one band each.
    QTest::newRow("tickets per page") << double(layout.ticketsPerPage()) << 2.0;
}

void TestTicketLayout::pageGeometry()
{
    QFETCH(double, actual);
    QFETCH(double, expected);
    // The tolerance is absolute, because sums of decimal fractions may differ in their last bits.
    // The message prints six significant digits, so a smaller deviation fails while the printed
    // number looks right.
    QVERIFY2(qAbs(actual - expected) < 1e-9, qPrintable(QString::number(actual)));
}

// Indexes count from 0, while the row names count records and pages from 1.
void TestTicketLayout::ticketPlace_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("column");
    QTest::addColumn<QPointF>("origin");
    // Two tickets a page: even tickets on the left at the margin, odd ones at 151 mm; the
    // band always starts at the top margin.
    QTest::newRow("record 1: page 1 left") << 0 << 0 << 0 << QPointF(10, 10);
    QTest::newRow("record 2: page 1 right") << 1 << 0 << 1 << QPointF(151, 10);
    QTest::newRow("record 3: page 2 left") << 2 << 1 << 0 << QPointF(10, 10);
    QTest::newRow("record 4: page 2 right") << 3 << 1 << 1 << QPointF(151, 10);
    // 999 / 2 = 499 with remainder 1: page index 499, right column.
    QTest::newRow("record 1000: page 500 right") << 999 << 499 << 1 << QPointF(151, 10);
}

void TestTicketLayout::ticketPlace()
{
    QFETCH(int, index);
    QFETCH(int, page);
    QFETCH(int, column);
    QFETCH(QPointF, origin);
    const TicketLayout layout;
    QCOMPARE(layout.pageOf(index), page);
    QCOMPARE(layout.columnOf(index), column);
    // The origin is relative to the ticket's own page, so indexes 1, 3 and 999 share the same one.
    const QPointF actual = layout.bandOrigin(index);
    QVERIFY(qAbs(actual.x() - origin.x()) < 1e-9);
    QVERIFY(qAbs(actual.y() - origin.y()) < 1e-9);
}

// Tickets are paired and a single one left over takes a page of its own: 3 tickets need 2 pages,
// 10000 need 5000. Zero is the exception, as plain rounding up would give no page.
void TestTicketLayout::pageCount_data()
{
    QTest::addColumn<int>("tickets");
    QTest::addColumn<int>("pages");
    // An empty report still prints one page with a blank ticket.
    QTest::newRow("empty") << 0 << 1;
    QTest::newRow("one ticket") << 1 << 1;
    QTest::newRow("two fill a page") << 2 << 1;
    QTest::newRow("three spill onto a second page") << 3 << 2;
    QTest::newRow("ten thousand") << 10000 << 5000;
}

void TestTicketLayout::pageCount()
{
    QFETCH(int, tickets);
    QFETCH(int, pages);
    QCOMPARE(TicketLayout().pageCount(tickets), pages);
}

// Holds one row for each of the 25 names that printOrder expects. The lookup goes by name, so an
// element added to the layout goes unnoticed here and shows up in printOrder instead.
void TestTicketLayout::elements_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<ElementKind>("kind");
    QTest::addColumn<QString>("content"); // caption of a label, column of a data element
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("underline");

    const QString six(6, QLatin1Char(' '));
    // Builds a caption of two characters held apart by six blanks, eight characters in all. The
    // blanks are part of the printed text, not a matter of position.
    const auto spaced = [&](const char16_t *a, const char16_t *b) {
        return QString::fromUtf16(a) + six + QString::fromUtf16(b);
    };
    // Values copied from the band's design: millimetres from the band's top-left corner.
    QTest::newRow("frame") << "QRShape1" << ElementKind::Shape << QString() << QRectF(8.47, 21.17, 118.80, 148.43)
                           << 0.0 << false << false;
    QTest::newRow("heading, the only bold 22 pt text")
        << "QRLabel1" << ElementKind::Label << QStringLiteral("国家英语四级考试准考证")
        << QRectF(21.17, 38.10, 90.49, 9.26) << 22.0 << true << false;
    // Four characters fill the caption without blanks; its box is 21.43 mm wide against 20.37 mm
    // for the spaced captions.
    QTest::newRow("exam number caption, four characters without blanks")
        << "QRLabel2" << ElementKind::Label << QStringLiteral("准考证号") << QRectF(21.17, 29.63, 21.43, 6.61) << 15.0
        << false << false;
    QTest::newRow("name caption") << "QRLabel3" << ElementKind::Label << spaced(u"姓", u"名")
                                  << QRectF(19.05, 76.20, 20.37, 6.61) << 15.0 << false << false;
    QTest::newRow("sex caption") << "QRLabel4" << ElementKind::Label << spaced(u"性", u"别")
                                 << QRectF(19.05, 86.78, 20.37, 6.61) << 15.0 << false << false;
    QTest::newRow("id card caption") << "QRLabel5" << ElementKind::Label << QStringLiteral("身份证号")
                                     << QRectF(19.05, 97.37, 21.43, 6.61) << 15.0 << false << false;
    QTest::newRow("college caption") << "QRLabel6" << ElementKind::Label << spaced(u"学", u"院")
                                     << QRectF(19.05, 114.30, 20.37, 6.61) << 15.0 << false << false;
    QTest::newRow("major caption") << "QRLabel7" << ElementKind::Label << spaced(u"专", u"业")
                                   << QRectF(19.05, 122.77, 20.37, 6.61) << 15.0 << false << false;
    QTest::newRow("grade caption") << "QRLabel8" << ElementKind::Label << spaced(u"年", u"级")
                                   << QRectF(19.05, 131.23, 20.37, 6.61) << 15.0 << false << false;
    QTest::newRow("room caption") << "QRLabel9" << ElementKind::Label << spaced(u"考", u"场")
                                  << QRectF(19.05, 139.70, 20.37, 6.61) << 15.0 << false << false;
    QTest::newRow("seat caption") << "QRLabel10" << ElementKind::Label << spaced(u"座", u"位")
                                  << QRectF(19.05, 148.17, 20.37, 6.61) << 15.0 << false << false;
    QTest::newRow("exam time caption") << "QRLabel11" << ElementKind::Label << QStringLiteral("考试时间")
                                       << QRectF(19.05, 156.63, 21.43, 6.61) << 15.0 << false << false;
    // By position this row belongs between the identity card (97.37) and the college (114.30),
    // although printOrder has it near the end.
    QTest::newRow("telephone caption") << "QRLabel12" << ElementKind::Label << spaced(u"电", u"话")
                                       << QRectF(19.05, 105.83, 20.37, 6.61) << 15.0 << false << false;
    // For data elements the content is the column name, the same key under which a ticket's texts
    // are stored for painting. Data texts are the underlined elements. This one starts at 44.45
    // mm, the other values at 46.57 mm.
    QTest::newRow("exam number") << "QRDBText1" << ElementKind::DataText << "ExamNumber"
                                 << QRectF(44.45, 29.63, 31.22, 6.35) << 15.0 << false << true;
    QTest::newRow("name") << "QRDBText2" << ElementKind::DataText << "Name" << QRectF(46.57, 76.20, 13.76, 6.35)
                          << 15.0 << false << true;
    QTest::newRow("sex") << "QRDBText3" << ElementKind::DataText << "Sex" << QRectF(46.57, 86.78, 9.00, 6.35) << 15.0
                         << false << true;
    QTest::newRow("id card") << "QRDBText4" << ElementKind::DataText << "IDCard" << QRectF(46.57, 97.37, 16.93, 6.35)
                             << 15.0 << false << true;
    QTest::newRow("phone") << "QRDBText5" << ElementKind::DataText << "Phone" << QRectF(46.57, 105.83, 14.82, 6.35)
                           << 15.0 << false << true;
    QTest::newRow("college") << "QRDBText6" << ElementKind::DataText << "College"
                             << QRectF(46.57, 114.30, 17.73, 6.35) << 15.0 << false << true;
    QTest::newRow("major") << "QRDBText7" << ElementKind::DataText << "Major" << QRectF(46.57, 122.77, 13.49, 6.35)
                           << 15.0 << false << true;
    QTest::newRow("grade") << "QRDBText8" << ElementKind::DataText << "Grade" << QRectF(46.57, 131.23, 15.08, 6.35)
                           << 15.0 << false << true;
    QTest::newRow("room") << "QRDBText9" << ElementKind::DataText << "ExamRoom" << QRectF(46.57, 139.70, 26.99, 6.35)
                          << 15.0 << false << true;
    QTest::newRow("seat") << "QRDBText10" << ElementKind::DataText << "ExamChair"
                          << QRectF(46.57, 148.17, 25.40, 6.35) << 15.0 << false << true;
    QTest::newRow("exam time") << "QRDBText11" << ElementKind::DataText << "ExamTime"
                               << QRectF(46.57, 156.63, 24.61, 6.35) << 15.0 << false << true;
    // The top edge, 51.06, is also where the heading's text box ends in textBoxes_data, so moving
    // the photo changes that row too.
    QTest::newRow("photo box") << "QRDBImage1" << ElementKind::DataImage << "Photo"
                               << QRectF(80.70, 51.06, 31.75, 42.33) << 0.0 << false << false;
}

void TestTicketLayout::elements()
{
    QFETCH(QString, name);
    QFETCH(ElementKind, kind);
    QFETCH(QString, content);
    QFETCH(QRectF, rect);
    QFETCH(double, points);
    QFETCH(bool, bold);
    QFETCH(bool, underline);

    const TicketLayout layout;
    const TicketElement *element = layout.element(name);
    // A failed QVERIFY leaves the slot, so the lines below do not dereference a null pointer.
    QVERIFY(element);
    QCOMPARE(element->kind, kind);
    // The condition covers both comparisons: a shape or label is checked by its text, a data text
    // or image by its field. For the frame this means that its text must be empty.
    QCOMPARE(kind == ElementKind::Shape || kind == ElementKind::Label ? element->text : element->field, content);
    QCOMPARE(element->rect, rect);
    // QCOMPARE allows doubles a tiny relative difference, which shrinks to nothing at zero: the
    // frame and the photo must have exactly 0 points.
    QCOMPARE(element->pointSize, points);
    QCOMPARE(element->bold, bold);
    QCOMPARE(element->underline, underline);
}

void TestTicketLayout::printOrder()
{
    // The frame comes first so the texts stand on its white fill; the telephone caption is
    // printed after the seat value, the exam time value after it, the photo last.
    const TicketLayout layout;
    QStringList names;
    for (const TicketElement &e : layout.elements())
        names << e.name;
    // Comparing the whole list catches a missing, doubled or additional element as well as a moved
    // one.
    const QStringList expected{
        "QRShape1",  "QRLabel1",  "QRLabel2",  "QRLabel3",  "QRLabel4",   "QRLabel5",   "QRLabel6",
        "QRLabel7",  "QRLabel8",  "QRLabel9",  "QRLabel10", "QRLabel11",  "QRDBText1",  "QRDBText2",
        "QRDBText3", "QRDBText4", "QRDBText5", "QRDBText6", "QRDBText7",  "QRDBText8",  "QRDBText9",
        "QRDBText10", "QRLabel12", "QRDBText11", "QRDBImage1"};
    QCOMPARE(names, expected);
}

void TestTicketLayout::captionsHaveSixBlanks_data()
{
    QTest::addColumn<QString>("name");
    // These are the eight two-character captions. The heading and the three four-character
    // captions, QRLabel2, QRLabel5 and QRLabel11, have no blanks and are left out.
    for (const char *name : {"QRLabel3", "QRLabel4", "QRLabel6", "QRLabel7", "QRLabel8", "QRLabel9", "QRLabel10",
                             "QRLabel12"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestTicketLayout::captionsHaveSixBlanks()
{
    QFETCH(QString, name);
    // The text is copied within this statement, while the temporary layout still exists.
    const QString text = TicketLayout().element(name)->text;
    // Two characters with exactly six blanks between them: eight characters, blanks in 1..6.
    QCOMPARE(text.size(), 8);
    // Only the plain blank passes. An ideographic space would look similar but have another width.
    QCOMPARE(text.mid(1, 6), QString(6, QLatin1Char(' ')));
    QVERIFY(!text.at(0).isSpace());
    QVERIFY(!text.at(7).isSpace());
}

void TestTicketLayout::naturalPhotoSize_data()
{
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<QSizeF>("mm");
    // One pixel is 1/96 inch = 25.4 / 96 mm.
    QTest::newRow("portrait fills the box") << QSize(120, 160) << QSizeF(31.75, 42.3333);
    QTest::newRow("96 pixels are one inch") << QSize(96, 96) << QSizeF(25.4, 25.4);
    // 240 * 25.4 / 96 = 63.5 and 320 * 25.4 / 96 = 84.6667, twice the box each way: the function
    // does not limit the size, and clipping is left to the painting.
    QTest::newRow("larger picture stands out of the box") << QSize(240, 320) << QSizeF(63.5, 84.6667);
}

void TestTicketLayout::naturalPhotoSize()
{
    QFETCH(QSize, pixels);
    QFETCH(QSizeF, mm);
    const QSizeF actual = tolvane::report::naturalPhotoSize(pixels);
    // The tolerance is wider than elsewhere because the expected values are rounded to four
    // decimals: 160 pixels are 42.33333... mm, not 42.3333.
    QVERIFY(qAbs(actual.width() - mm.width()) < 1e-3);
    QVERIFY(qAbs(actual.height() - mm.height()) < 1e-3);
}

void TestTicketLayout::fonts()
{
    // Arial first; the last face carries the Chinese glyphs where Arial has none.
    const QStringList families = TicketLayout::fontFamilies();
    QCOMPARE(families.first(), QStringLiteral("Arial"));
    QVERIFY(families.contains(QStringLiteral("WenQuanYi Zen Hei")));
    // Passing true asks for the bold list. The heading is the bold element, so its font must carry
    // this list and not the default one.
    QVERIFY(TicketLayout::fontFamilies(true).contains(QStringLiteral("Noto Sans CJK SC")));
    // The temporary layout lives until the end of the statement, so the element stays valid while
    // fontFor reads it.
    const QFont heading = tolvane::report::TicketPainter::fontFor(*TicketLayout().element(u"QRLabel1"));
    QCOMPARE(heading.families(), TicketLayout::fontFamilies(true));
    QCOMPARE(heading.pointSizeF(), 22.0);
    QVERIFY(heading.bold());
}

// Boxes are written as two corners, so each number can be compared directly with the edge that
// sets it. The code's square reaches from 21.47 to 41.07 mm down: the heading at 38.10 and the
// exam number at 29.63 stand beside it, while texts from 76.20 on pass below it and use the full
// width.
void TestTicketLayout::textBoxes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRectF>("box");
    // Every text reaches the frame's right edge (8.47 + 118.80); its bottom is the top of the
    // nearest element below that it could run into, else the frame's bottom (21.17 + 148.43).
    // Texts beside the check-in code stop at its left edge: 127.27 - 0.3 - 19.6.
    QTest::newRow("heading stops at the photo and the code")
        << "QRLabel1" << QRectF(QPointF(21.17, 38.10), QPointF(107.37, 51.06));
    QTest::newRow("exam number stops at the heading and the code")
        << "QRDBText1" << QRectF(QPointF(44.45, 29.63), QPointF(107.37, 38.10));
    // Only what lies below limits the height. The name's value on the same row and the photo,
    // whose top at 51.06 is higher than this caption, do not shorten the box, though it runs
    // across both.
    QTest::newRow("name caption stops at the sex caption")
        << "QRLabel3" << QRectF(QPointF(19.05, 76.20), QPointF(127.27, 86.78));
    QTest::newRow("college stops at the major") << "QRDBText6" << QRectF(QPointF(46.57, 114.30), QPointF(127.27, 122.77));
    // In the last row nothing follows, so the box ends at 21.17 + 148.43 = 169.60.
    QTest::newRow("exam time stops at the frame")
        << "QRDBText11" << QRectF(QPointF(46.57, 156.63), QPointF(127.27, 169.60));
}

void TestTicketLayout::textBoxes()
{
    QFETCH(QString, name);
    QFETCH(QRectF, box);
    const TicketLayout layout;
    const QRectF actual = layout.textBox(*layout.element(name));
    // All four edges are checked at once and the message prints the actual ones, since a bare
    // failure would not tell which edge moved.
    QVERIFY2(qAbs(actual.left() - box.left()) < 1e-6 && qAbs(actual.top() - box.top()) < 1e-6
                 && qAbs(actual.right() - box.right()) < 1e-6 && qAbs(actual.bottom() - box.bottom()) < 1e-6,
             qPrintable(QStringLiteral("%1,%2 .. %3,%4").arg(actual.left()).arg(actual.top()).arg(actual.right()).arg(actual.bottom())));
}

void TestTicketLayout::checkInCodeBox()
{
    const TicketLayout layout;
    const QRectF box = layout.checkInCodeBox();
    // In the frame's top-right corner, clear of its line, and above the photo.
    QVERIFY(layout.frame().contains(box));
    // 127.27 - 0.3 = 126.97. The text boxes beside the code depend on this edge as well: they end
    // one box width to its left.
    QCOMPARE(box.right(), layout.frame().right() - 0.3);
    QCOMPARE(box.top(), layout.frame().top() + 0.3);
    // With a side of 19.6 mm the square ends at 41.07, about 10 mm above the photo at 51.06.
    QVERIFY(box.bottom() < layout.element(u"QRDBImage1")->rect.top());
    // The smallest symbol (21 modules) with four modules of quiet zone each side is still 14 mm.
    QVERIFY(box.width() * 21 / (21 + 8) >= 14.0);
    // The size check above looks at the width alone, 19.6 * 21 / 29 = 14.19 mm; being square
    // carries it over to the height.
    QCOMPARE(box.width(), box.height());
}

// Creates the application object before any slot runs, which the QFont in fonts() needs.
QTEST_MAIN(TestTicketLayout)
#include "test_ticketlayout.moc"
