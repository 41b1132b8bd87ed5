#include "localetext.h"

#include "core/error.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <iconv.h>
#include <langinfo.h>
#endif

#include <cerrno>

namespace tolvane::cli {

namespace {

QString g_charset = QStringLiteral("UTF-8");
bool g_converts = false;

bool isGbSet(const QString &name)
{
    const QString upper = name.toUpper();
    return upper == u"GB18030" || upper == u"GBK" || upper == u"GB2312" || upper == u"EUC-CN";
}

bool passesAsUtf8(const QString &name)
{
    const QString upper = name.toUpper();
    return upper == u"UTF-8" || upper == u"UTF8" || upper == u"ANSI_X3.4-1968" || upper == u"ASCII" || upper == u"US-ASCII";
}

#ifdef Q_OS_UNIX
/// @brief One iconv conversion, closed on every way out.
class Converter
{
public:
    Converter(const QByteArray &to, const QByteArray &from)
        : m_cd(iconv_open(to.constData(), from.constData()))
    {
    }
    ~Converter()
    {
        if (m_cd != iconv_t(-1))
            iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    bool isValid() const { return m_cd != iconv_t(-1); }

    /// Converts all of @p in; false at the first byte sequence that is not valid or cannot be
    /// written, with @p done holding how many input bytes went before it.
    bool convert(const QByteArray &in, QByteArray &out, qsizetype &done)
    {
        out.clear();
        QByteArray input = in;
        char *source = input.data();
        size_t left = size_t(input.size());
        char buffer[4096];
        while (left > 0) {
            char *target = buffer;
            size_t room = sizeof buffer;
            const size_t result = iconv(m_cd, &source, &left, &target, &room);
            out.append(buffer, qsizetype(target - buffer));
            if (result == size_t(-1) && errno != E2BIG) {
                done = qsizetype(source - input.data());
                return false;
            }
        }
        done = input.size();
        return true;
    }

private:
    iconv_t m_cd;
};
#endif

} // namespace

QString LocaleText::setUp()
{
#ifdef Q_OS_UNIX
    g_charset = QString::fromLatin1(nl_langinfo(CODESET));
#endif
    g_converts = isGbSet(g_charset);
    if (g_converts || passesAsUtf8(g_charset))
        return {};
    return QStringLiteral("tolvane: the locale's character set %1 is not supported; use a UTF-8 locale "
                          "(for example LC_ALL=C.UTF-8) or a GB18030 one")
        .arg(g_charset);
}

QString LocaleText::charset()
{
    return g_charset;
}

bool LocaleText::converts()
{
    return g_converts;
}

QString LocaleText::decode(const QByteArray &bytes, bool *ok)
{
    if (ok)
        *ok = true;
    if (!g_converts)
        return QString::fromUtf8(bytes);
#ifdef Q_OS_UNIX
    Converter converter("UTF-8", g_charset.toLatin1());
    QByteArray utf8;
    qsizetype done = 0;
    if (converter.isValid() && converter.convert(bytes, utf8, done))
        return QString::fromUtf8(utf8);
#endif
    if (ok)
        *ok = false;
    return {};
}

QStringList LocaleText::arguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        bool ok = false;
        const QString argument = decode(QByteArray(argv[i]), &ok);
        if (!ok)
            throw Error(QStringLiteral("tolvane: argument %1 is not %2 text; type it again, or use a UTF-8 locale").arg(i).arg(g_charset));
        arguments << argument;
    }
    return arguments;
}

QByteArray LocaleText::encode(const QString &text)
{
    if (!g_converts)
        return text.toUtf8();
#ifdef Q_OS_UNIX
    Converter converter(g_charset.toLatin1(), "UTF-8");
    if (converter.isValid()) {
        QByteArray out;
        QByteArray encoded;
        // Character by character only where the set cannot hold one (GBK, GB2312): it is named.
        const QByteArray all = text.toUtf8();
        qsizetype done = 0;
        if (converter.convert(all, out, done))
            return out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool pair = text[i].isHighSurrogate() && i + 1 < text.size();
            const QString one = pair ? text.mid(i, 2) : text.mid(i, 1);
            Converter single(g_charset.toLatin1(), "UTF-8");
            if (single.convert(one.toUtf8(), out, done))
                encoded += out;
            else
                encoded += QStringLiteral("U+%1").arg(pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode(), 4, 16, QLatin1Char('0')).toUpper().toLatin1();
            i += pair ? 1 : 0;
        }
        return encoded;
    }
#endif
    return text.toUtf8();
}

} // namespace tolvane::cli
