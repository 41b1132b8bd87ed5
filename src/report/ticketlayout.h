#pragma once

#include <QList>
#include <QPageLayout>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace tolvane::report {

/// What an element of the ticket band draws.
enum class ElementKind {
    Shape,     ///< the ticket's frame rectangle
    Label,     ///< a fixed caption
    DataText,  ///< the display text of one column of the current record
    DataImage, ///< the photo of the current record
};

/// @brief One element of the ticket band: its name, kind, content, place (mm from the band's top-left) and font.
struct TicketElement
{
    QString name;        ///< designer name, e.g. "QRLabel3"
    ElementKind kind = ElementKind::Label;
    QString text;        ///< caption of a label
    QString field;       ///< column of a data text or data image
    QRectF rect;         ///< design rectangle in millimetres; texts grow to their text at print time
    double pointSize = 0; ///< 0 for the frame and the photo
    bool bold = false;
    bool underline = false;
};

/// @brief Geometry of the admission-ticket report: A4 landscape page, two columns, one detail band per column.
///
/// All lengths are millimetres. Ticket k (0-based) goes to page k / 2, left column
/// for even k and right column for odd k. The element table lists the band's
/// elements in the order they are printed.
class TicketLayout
{
public:
    TicketLayout();

    QSizeF pageSize() const { return {m_pageWidth, m_pageHeight}; }
    /// The paper of the report: A4 landscape with its margins.
    QPageLayout pageLayout() const;
    double margin() const { return m_margin; }
    int columns() const { return m_columns; }
    double columnSpacing() const { return m_columnSpacing; }
    double columnWidth() const;
    /// Left edge of column @p column, measured from the page's left edge.
    double columnLeft(int column) const;
    QSizeF bandSize() const { return {columnWidth(), m_bandHeight}; }
    /// Height one column offers to bands: page height less top and bottom margins.
    double usableHeight() const { return m_pageHeight - 2 * m_margin; }
    /// Bands stacked in one column (one for the ticket band).
    int bandsPerColumn() const;
    int ticketsPerPage() const { return m_columns * bandsPerColumn(); }

    /// 0-based page of ticket @p index.
    int pageOf(int index) const;
    /// 0-based column of ticket @p index.
    int columnOf(int index) const;
    /// Top-left of ticket @p index's band, from the page's top-left corner.
    QPointF bandOrigin(int index) const;
    /// Pages needed for @p tickets tickets; an empty report still prints one blank ticket.
    int pageCount(int tickets) const;

    const QList<TicketElement> &elements() const { return m_elements; }
    /// The element named @p name, or nullptr.
    const TicketElement *element(QStringView name) const;
    /// The ticket's frame (the shape element), in millimetres from the band's top-left.
    QRectF frame() const;
    /// The check-in code's square with its quiet zone, in millimetres from the band's top-left:
    /// the frame's top-right corner beside the heading, which no text's ink reaches.
    QRectF checkInCodeBox() const;
    /// The fields the check-in code holds, in order, joined by ";".
    static QStringList checkInCodeFields();
    /// Where text element @p element may draw, in millimetres from the band's top-left: from its
    /// own top-left corner to the frame's right edge, and down to the top of the nearest element
    /// below that its width could reach (the frame's bottom edge when there is none). A box that
    /// reaches the check-in code's square stops at its left edge, so text wraps before the code.
    QRectF textBox(const TicketElement &element) const;

    /// The face list of every text: the design face first, then the faces that carry it on
    /// systems without it, the last one holding the Chinese glyphs.
    static QStringList fontFamilies(bool bold = false);
    /// A two-character caption: the characters with six blanks between them.
    static QString spacedCaption(QStringView twoCharacters);

private:
    double m_pageWidth = 297.0;
    double m_pageHeight = 210.0;
    double m_margin = 10.0;
    int m_columns = 2;
    double m_columnSpacing = 5.0;
    double m_bandHeight = 189.18;
    QList<TicketElement> m_elements;
};

} // namespace tolvane::report
