/*
 * Turns the texts a record could not show into one line per record and keeps tallies for a closing
 * summary. The PDF run clears it first, then counts each ticket that has texts and passes its
 * problems to add(), so the total checked includes records without a line.
 */
#include "unshowntexts.h"

namespace tolvane::report {

QString UnshownTexts::recordName(const QString &name, const QString &card)
{
    // Both values go in at one pass, so a name containing "%2" stays as typed.
    return QStringLiteral("%1 (%2)").arg(name, card);
}

QString UnshownTexts::describe(const UnshownText &text)
{
    if (text.cut && text.missing.isEmpty())
        return text.field + QStringLiteral(" shrunk to the 5 pt floor and cut");
    QStringList characters;
    // Padding only widens: 0xF40 gives U+0F40, while 0x20000 keeps its five digits.
    for (const char32_t c : text.missing)
        characters << QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
    QString part = text.field + u' ' + characters.join(u' ');
    if (text.cut)
        part += QStringLiteral(", shrunk to the 5 pt floor and cut");
    return part;
}

void UnshownTexts::add(const QString &name, const QString &card, const QList<UnshownText> &texts)
{
    if (texts.isEmpty())
        return;
    QStringList parts;
    bool missing = false;
    bool cut = false;
    for (const UnshownText &text : texts) {
        parts << describe(text);
        missing = missing || !text.missing.isEmpty();
        cut = cut || text.cut;
    }
    m_lines << recordName(name, card) + QStringLiteral(": ") + parts.join(QStringLiteral("; "));
    // Counted per record, not per text: two cut texts add 1, and a record with both problems adds
    // 1 to each tally, so together they can exceed count().
    m_missing += missing ? 1 : 0;
    m_cut += cut ? 1 : 0;
}

QString UnshownTexts::summary(const QString &noun) const
{
    return QStringLiteral("%1 of %2 %3 cannot show every character: %4 with characters no installed font covers, "
                          "%5 with a text cut")
        .arg(count())
        .arg(m_records)
        .arg(noun)
        .arg(m_missing)
        .arg(m_cut);
}

void UnshownTexts::clear()
{
    *this = UnshownTexts();
}

} // namespace tolvane::report
