#include "textwidth.h"

#include <QList>
#include <QStringEncoder>

namespace tolvane::core {

namespace {

// Width of one code point in GB18030: ASCII takes one byte, the characters GBK
// knows take two, everything else (rare CJK, supplementary planes) four.
int codePointWidth(char32_t cp)
{
    if (cp < 0x80)
        return 1;
    if (cp > 0xFFFF)
        return 4;
    thread_local QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
    const QChar ch(static_cast<char16_t>(cp));
    const QByteArray bytes = encoder.encode(QStringView(&ch, 1));
    return int(bytes.size());
}

} // namespace

int gbByteLength(QStringView text)
{
    int total = 0;
    for (char32_t cp : text.toUcs4())
        total += codePointWidth(cp);
    return total;
}

QString cutToWidth(const QString &text, int width)
{
    int used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t cp = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        const int w = codePointWidth(cp);
        if (used + w > width)
            break;
        used += w;
        i += pair ? 2 : 1;
    }
    return i == text.size() ? text : text.left(i);
}

} // namespace tolvane::core
