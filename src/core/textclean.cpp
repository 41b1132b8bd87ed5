#include "textclean.h"

namespace tolvane::core {

namespace {

bool isPairedAt(const QString &text, qsizetype i)
{
    return text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
}

} // namespace

QString cleanText(const QString &text)
{
    bool damaged = false;
    for (qsizetype i = 0; i < text.size() && !damaged; ++i) {
        if (isPairedAt(text, i))
            ++i;
        else
            damaged = text.at(i).isNull() || text.at(i).isSurrogate();
    }
    // Returned as it is, so that an empty text stays empty and a null one stays null.
    if (!damaged)
        return text;

    // Starts empty rather than null, so that a text of NULs alone does not come back as a null
    // string.
    QString clean = QStringLiteral("");
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (isPairedAt(text, i)) {
            clean += ch;
            clean += text.at(++i);
        } else if (ch.isSurrogate()) {
            clean += QChar(QChar::ReplacementCharacter);
        } else if (!ch.isNull()) {
            clean += ch;
        }
    }
    return clean;
}

namespace {

/// A character a reader cannot see or tell from a blank: formats (zero-width ones, the byte-order
/// mark, direction marks), spaces other than the plain one, and the line and paragraph separators.
bool invisible(char16_t unit)
{
    switch (QChar::category(char32_t(unit))) {
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    case QChar::Separator_Space:
        return unit != u' ';
    default:
        return false;
    }
}

} // namespace

QString echoValue(QStringView value)
{
    QString shown;
    shown.reserve(qMin(value.size(), echoLength * 2) + 8);
    qsizetype characters = 0;
    qsizetype i = 0;
    for (; i < value.size() && characters < echoLength; ++i, ++characters) {
        const char16_t unit = value[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
            shown += value[i];
            shown += value[++i];
        } else if (QChar::isSurrogate(unit)) {
            shown += QChar(QChar::ReplacementCharacter);
        } else if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) {
            static constexpr char hex[] = "0123456789ABCDEF";
            shown += QLatin1String("\\x");
            shown += QLatin1Char(hex[unit >> 4]);
            shown += QLatin1Char(hex[unit & 0xF]);
        } else if (invisible(unit)) {
            shown += QStringLiteral("U+%1").arg(uint(unit), 4, 16, QLatin1Char('0')).toUpper();
        } else {
            shown += value[i];
        }
    }
    if (i < value.size())
        shown += QChar(0x2026);
    return shown;
}

} // namespace tolvane::core
