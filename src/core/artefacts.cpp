#include "artefacts.h"

#include <QStringList>

#include <algorithm>

namespace tolvane::core {

namespace {

bool isBlank(char16_t c)
{
    return c == u' ' || c == 0x00A0 || c == 0x3000;
}

/// The kind of artefact @p c is, or -1 when it is a character of the value.
int artefactOf(char16_t c)
{
    if (isBlank(c))
        return int(Artefact::Blank);
    if (c == u'\t')
        return int(Artefact::Tab);
    if (c == 0x200B)
        return int(Artefact::ZeroWidth);
    if (c == 0xFEFF)
        return int(Artefact::ByteOrder);
    if (QChar::category(c) == QChar::Other_Format)
        return int(Artefact::Format);
    return -1;
}

QString countText(Artefact kind, qint64 count)
{
    const bool one = count == 1;
    switch (kind) {
    case Artefact::Wrapper:
        return QStringLiteral("%1 =\"…\" wrapper%2").arg(count).arg(one ? "" : "s");
    case Artefact::Apostrophe:
        return QStringLiteral("%1 leading apostrophe%2").arg(count).arg(one ? "" : "s");
    case Artefact::Blank:
        return QStringLiteral("%1 blank%2").arg(count).arg(one ? "" : "s");
    case Artefact::Tab:
        return QStringLiteral("%1 tab%2").arg(count).arg(one ? "" : "s");
    case Artefact::ZeroWidth:
        return QStringLiteral("%1 zero-width space%2").arg(count).arg(one ? "" : "s");
    case Artefact::ByteOrder:
        return QStringLiteral("%1 byte-order mark%2").arg(count).arg(one ? "" : "s");
    case Artefact::Format:
        return QStringLiteral("%1 invisible format character%2").arg(count).arg(one ? "" : "s");
    }
    return {};
}

} // namespace

bool CleanedText::changed() const
{
    return std::any_of(removed.begin(), removed.end(), [](qint64 n) { return n > 0; });
}

/// Whether @p text holds nothing that either cleaning takes out: the usual case, kept cheap.
static bool isClean(QStringView text, bool number)
{
    if (text.isEmpty())
        return true;
    if (number && (text.front() == u'\'' || text.front() == u'='))
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 ? (u == u' ' || u == u'\t') : artefactOf(u) >= 0) {
            if (number)
                return false;
            // Elsewhere a blank inside is part of the value; only the ends and marks count.
            if (u != u' ' && u != 0x00A0 && u != 0x3000 && u != u'\t')
                return false;
        }
    }
    const auto edge = [](char16_t u) { return u == u' ' || u == u'\t' || u == 0x00A0 || u == 0x3000; };
    return number || (!edge(text.front().unicode()) && !edge(text.back().unicode()));
}

CleanedText cleanNumberText(const QString &text)
{
    CleanedText cleaned;
    if (isClean(text, true)) {
        cleaned.text = text; // shared, not copied
        return cleaned;
    }
    // The wrapper and the apostrophe are looked for behind any invisible characters in front.
    qsizetype lead = 0;
    while (lead < text.size() && artefactOf(text[lead].unicode()) >= 0)
        ++lead;
    qsizetype tail = text.size();
    while (tail > lead && artefactOf(text[tail - 1].unicode()) >= 0)
        --tail;
    QStringView body = QStringView(text).sliced(lead, tail - lead);
    QString prefix = text.first(lead);
    QString suffix = text.sliced(tail);
    if (body.size() >= 3 && body.startsWith(u"=\"") && body.endsWith(u'"') && !body.sliced(2, body.size() - 3).contains(u'"')) {
        body = body.sliced(2, body.size() - 3);
        ++cleaned.removed[int(Artefact::Wrapper)];
    } else if (body.startsWith(u'\'')) {
        body = body.sliced(1);
        ++cleaned.removed[int(Artefact::Apostrophe)];
    }
    const QString whole = prefix + body.toString() + suffix;
    cleaned.text.reserve(whole.size());
    for (const QChar c : whole) {
        const int kind = artefactOf(c.unicode());
        if (kind >= 0)
            ++cleaned.removed[kind];
        else
            cleaned.text += c;
    }
    return cleaned;
}

CleanedText cleanFieldText(const QString &text)
{
    CleanedText cleaned;
    if (isClean(text, false)) {
        cleaned.text = text; // shared, not copied
        return cleaned;
    }
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto edge = [](char16_t c) { return isBlank(c) || c == u'\t' || QChar::category(c) == QChar::Other_Format; };
    while (begin < end && edge(text[begin].unicode()))
        ++begin;
    while (end > begin && edge(text[end - 1].unicode()))
        --end;
    cleaned.text.reserve(end - begin);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool inside = i >= begin && i < end;
        const int kind = artefactOf(c);
        const bool format = kind == int(Artefact::ZeroWidth) || kind == int(Artefact::ByteOrder) || kind == int(Artefact::Format);
        if (inside && !format)
            cleaned.text += text[i];
        else
            ++cleaned.removed[kind];
    }
    return cleaned;
}

void ArtefactCounts::add(const CleanedText &cleaned)
{
    for (int i = 0; i < kArtefactKinds; ++i)
        removed[i] += cleaned.removed[i];
}

bool ArtefactCounts::isEmpty() const
{
    return std::all_of(removed.begin(), removed.end(), [](qint64 n) { return n == 0; });
}

QString ArtefactCounts::notice(const QString &field) const
{
    QStringList parts;
    for (int i = 0; i < kArtefactKinds; ++i) {
        if (removed[i] > 0)
            parts << countText(Artefact(i), removed[i]);
    }
    QString list = parts.join(QStringLiteral(", "));
    if (parts.size() > 1)
        list = QStringList(parts.mid(0, parts.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") + parts.last();
    return QStringLiteral("%1: %2 removed").arg(field, list);
}

} // namespace tolvane::core
