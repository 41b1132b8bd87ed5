#include "textwidth.h"

#include <QList>
#include <QStringEncoder>
#include <QTextBoundaryFinder>

namespace tolvane::core {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Width of one code point in GB18030: ASCII takes one byte, the characters GBK
// knows take two, everything else (rare CJK, supplementary planes) four.
int codePointWidth(char32_t cp)
{
    if (cp < 0x80)
        return 1;
    if (cp > 0xFFFF)
        return 4;
    // A lone surrogate is stored as U+FFFD; the encoder would give it no bytes at all.
    if (QChar::isSurrogate(cp))
        cp = kReplacement;
    thread_local QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
    const QChar ch(static_cast<char16_t>(cp));
    const QByteArray bytes = encoder.encode(QStringView(&ch, 1));
    return int(bytes.size());
}

bool isRegionalIndicator(char32_t cp)
{
    return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}

// The code point that starts at @p i, and the one that ends just before it; a lone surrogate stands for itself.
char32_t codePointAt(QStringView text, qsizetype i)
{
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[i], text[i + 1]);
    return text[i].unicode();
}

qsizetype codePointStartBefore(QStringView text, qsizetype i)
{
    if (i >= 2 && text[i - 1].isLowSurrogate() && text[i - 2].isHighSurrogate())
        return i - 2;
    return i - 1;
}

// Whether a break at @p i would split a flag: Qt's finder breaks between the two regional
// indicators of a flag that follows a pictograph, which the grapheme rules forbid.
bool splitsFlag(QStringView text, qsizetype i)
{
    if (!isRegionalIndicator(codePointAt(text, i)))
        return false;
    int before = 0;
    for (qsizetype p = i; p > 0;) {
        p = codePointStartBefore(text, p);
        if (!isRegionalIndicator(codePointAt(text, p)))
            break;
        ++before;
    }
    return before % 2 == 1;
}

} // namespace

int gbByteLength(QStringView text)
{
    int total = 0;
    for (qsizetype i = 0; i < text.size();) {
        const char32_t cp = codePointAt(text, i);
        total += codePointWidth(cp);
        i += cp > 0xFFFF ? 2 : 1;
    }
    return total;
}

QString cutToWidth(const QString &text, int width)
{
    // Most texts fit: only a text that is too wide needs its character boundaries.
    if (gbByteLength(text) <= width)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int used = 0;
    qsizetype kept = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        if (end < text.size() && splitsFlag(text, end))
            continue;
        used += gbByteLength(QStringView(text).sliced(kept, end - kept));
        if (used > width)
            break;
        kept = end;
    }
    return kept == text.size() ? text : text.left(kept);
}

} // namespace tolvane::core
