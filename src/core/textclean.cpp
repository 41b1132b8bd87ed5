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

} // namespace tolvane::core
