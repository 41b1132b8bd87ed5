#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tolvane::cli {

/// @brief The locale's character set as the command line meets it.
///
/// Qt 6 takes UTF-8 on Unix whatever the locale, and its converters know no GB18030: under a
/// Chinese national locale (GB18030, GBK, GB2312) the arguments are decoded and the output
/// encoded through iconv instead, so no text is ever read or shown as the wrong bytes. UTF-8 and
/// plain ASCII (the C locale) pass as they are; any other set is refused at start-up.
class LocaleText
{
public:
    /// Reads the locale's set (nl_langinfo(CODESET), after the application has set the locale).
    /// Returns the refusal to show when the set is not supported; empty when it is.
    static QString setUp();
    /// The set's name as the system gives it ("UTF-8", "GB18030").
    static QString charset();
    /// Whether text goes through iconv (a GB set), not through Qt's UTF-8.
    static bool converts();

    /// The program's arguments decoded from the set; throws tolvane::Error naming an argument
    /// that is not valid in it.
    static QStringList arguments(int argc, char **argv);
    /// @p text in the set, for the terminal; a character the set cannot hold (GBK, GB2312) is
    /// written as U+XXXX.
    static QByteArray encode(const QString &text);
    /// @p bytes of the set as text; empty and @p ok false when they are not valid in it.
    static QString decode(const QByteArray &bytes, bool *ok = nullptr);
};

} // namespace tolvane::cli
