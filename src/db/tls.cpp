#include "tls.h"

#include "core/error.h"
#include "core/textclean.h"

#include <libpq-fe.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

#include <libintl.h>

namespace tolvane::db {

namespace {

struct ModeName
{
    TlsMode mode;
    const char *text;
};

// Both lookups scan this table, so a new mode needs a row: without one its text would be refused
// and its name would come out empty.
constexpr ModeName kModes[] = {
    {TlsMode::Disable, "disable"},   {TlsMode::Prefer, "prefer"},         {TlsMode::Require, "require"},
    {TlsMode::VerifyCa, "verify-ca"}, {TlsMode::VerifyFull, "verify-full"},
};

bool verifies(TlsMode mode)
{
    return mode == TlsMode::VerifyCa || mode == TlsMode::VerifyFull;
}

} // namespace

bool allowsPlainText(TlsMode mode)
{
    return mode == TlsMode::Disable || mode == TlsMode::Prefer;
}

bool verifiesServer(TlsMode mode)
{
    return verifies(mode);
}

QString defaultRootCert(const QString &home, const QString &pgSslRootCert)
{
    const QString path = !pgSslRootCert.isEmpty() ? pgSslRootCert
        : home.isEmpty()                          ? QString()
                                                  : home + QStringLiteral("/.postgresql/root.crt");
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

QString effectiveRootCert(const QString &configured)
{
    if (!configured.isEmpty())
        return configured;
    return defaultRootCert(QDir::homePath(), qEnvironmentVariable("PGSSLROOTCERT"));
}

bool isLocalSocketAddress(const QString &address)
{
    const QString host = address.trimmed();
    return host.startsWith(u'/') || host.startsWith(u'@');
}

QList<TlsMode> tlsAttempts(TlsMode mode, bool localSocket)
{
    if (mode != TlsMode::Prefer)
        return {mode};
    if (localSocket)
        return {TlsMode::Disable};
    return {TlsMode::Require, TlsMode::Disable};
}

bool serverLacksTls(const QString &reason)
{
    static constexpr const char *kText = "server does not support SSL, but SSL was required";
    if (reason.contains(QLatin1StringView(kText)))
        return true;
    // libpq translates its reasons under the user's locale, in a text domain named for its version.
    static const QString translated = [] {
        const QByteArray domain = "libpq5-" + QByteArray::number(PQlibVersion() / 10000);
        const char *text = dgettext(domain.constData(), kText);
        return text == kText ? QString() : QString::fromLocal8Bit(text).trimmed();
    }();
    return !translated.isEmpty() && reason.contains(translated);
}

QString plainTextNotice(TlsMode mode)
{
    return QStringLiteral("connected without encryption (tls=%1)").arg(tlsModeText(mode));
}

QString tlsRefusalText(TlsRefusal refusal, TlsMode mode, const QString &address, RefusalSurface surface)
{
    const bool commandLine = surface == RefusalSurface::CommandLine;
    switch (refusal) {
    case TlsRefusal::None:
        return {};
    case TlsRefusal::NoRootCertificate:
        return commandLine
            ? QStringLiteral("No root certificate for %1: put the site's certificate in ~/.postgresql/root.crt or name "
                             "it with --tls-root-cert, or choose --tls disable to connect without encryption.")
                  .arg(tlsModeText(mode))
            : QStringLiteral("No root certificate for %1: put the site's certificate in ~/.postgresql/root.crt, or set "
                             "tlsRootCert (or tls=disable) in the [server] group of Tolvane.ini.")
                  .arg(tlsModeText(mode));
    case TlsRefusal::LocalSocket:
        return (commandLine ? QStringLiteral("The server address \"%1\" names a local socket, which carries no "
                                             "encryption (tls=%2): give the server's host name, or choose --tls prefer "
                                             "or --tls disable.")
                            : QStringLiteral("The server address \"%1\" names a local socket, which carries no "
                                             "encryption (tls=%2): give the server's host name, or set tls=prefer (or "
                                             "tls=disable) in the [server] group of Tolvane.ini."))
            .arg(core::echoValue(address.trimmed()), tlsModeText(mode));
    }
    return {};
}

std::optional<TlsMode> tlsModeFromText(const QString &text)
{
    for (const ModeName &entry : kModes) {
        if (text == QLatin1StringView(entry.text))
            return entry.mode;
    }
    return std::nullopt;
}

QString tlsModeText(TlsMode mode)
{
    for (const ModeName &entry : kModes) {
        if (entry.mode == mode)
            return QString::fromLatin1(entry.text);
    }
    return {};
}

QString tlsRefusalSentence(TlsMode mode)
{
    switch (mode) {
    case TlsMode::Disable:
        return {};
    case TlsMode::Prefer: // its encrypted attempt, the one that can fail on the certificate
        return QStringLiteral("An encrypted connection could not be made (prefer): ");
    case TlsMode::Require:
        return QStringLiteral("An encrypted connection could not be made (require): ");
    case TlsMode::VerifyCa:
        return QStringLiteral("The server's identity could not be verified (verify-ca): ");
    case TlsMode::VerifyFull:
        return QStringLiteral("The server's identity could not be verified (verify-full): ");
    }
    return {};
}

QString quoteLibpqValue(const QString &value)
{
    QString quoted = value;
    // Backslashes must be doubled before the quotes are escaped; the other way round, the
    // backslash added for a quote would itself be doubled and the quote would end the value. With
    // this order a\b'c becomes 'a\\b\'c'.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + quoted + u'\'';
}

QString postgresTlsOptions(TlsMode mode, const QString &rootCert)
{
    QString options = QStringLiteral(";sslmode=") + tlsModeText(mode);
    if (rootCert.isEmpty())
        return options;
    // The path itself stays out of the message: it names the site's key material.
    if (rootCert.contains(u';'))
        throw Error(QStringLiteral("The TLS root certificate's path holds \";\", which the PostgreSQL driver "
                                   "cannot pass on: move the file to a path without it"));
    return options + QStringLiteral(";sslrootcert=") + quoteLibpqValue(rootCert);
}

QList<QPair<QByteArray, QByteArray>> postgresTlsKeywords(TlsMode mode, const QString &rootCert)
{
    QList<QPair<QByteArray, QByteArray>> keywords{{"sslmode", tlsModeText(mode).toLatin1()}};
    if (!rootCert.isEmpty())
        keywords.append({"sslrootcert", QFile::encodeName(rootCert)});
    return keywords;
}

QString freeTdsEncryptionAttribute(TlsMode mode)
{
    switch (mode) {
    case TlsMode::Disable:
        return QStringLiteral(";Encryption=off");
    case TlsMode::Prefer:
        return QStringLiteral(";Encryption=request");
    case TlsMode::Require:
    case TlsMode::VerifyCa:
    case TlsMode::VerifyFull:
        break;
    }
    // Leaving the switch leads to the strictest value, so a mode without a case of its own would
    // still demand encryption.
    return QStringLiteral(";Encryption=require");
}

QString freeTdsConfiguration(TlsMode mode, const QString &rootCert)
{
    if (!verifies(mode))
        return {};
    // This test also protects front() and back() below, which need a text that is not empty.
    if (rootCert.isEmpty())
        throw Error(QStringLiteral("SQL Server can only be verified (%1) against a root certificate: set tlsRootCert "
                                   "in Tolvane.ini, TOLVANE_TLS_ROOT_CERT or --tls-root-cert")
                        .arg(tlsModeText(mode)));
    // A value runs to the end of its line and loses its outer blanks; a line that starts with
    // ";" or "#" is a comment. Such a path cannot be written as it is.
    const bool blanksAround = rootCert.front().isSpace() || rootCert.back().isSpace();
    // A line break anywhere in the path would end the value early and make the rest a line of its
    // own in the file.
    const bool controls = std::any_of(rootCert.cbegin(), rootCert.cend(), [](QChar c) { return c.unicode() < 0x20; });
    if (blanksAround || controls || rootCert.contains(u';') || rootCert.contains(u'#'))
        throw Error(QStringLiteral("The TLS root certificate's path holds a character FreeTDS cannot read back "
                                   "(\";\", \"#\", a line break, or blanks around it): move the file to a plain path"));
    // Both places are filled in one pass, so a "%2" in the path stays as it is. Under verify-ca,
    // /etc/ca.pem gives "ca file = /etc/ca.pem" and a host name check of "no".
    return QStringLiteral("[global]\n\tencryption = require\n\tca file = %1\n\tcheck certificate hostname = %2\n")
        .arg(rootCert, mode == TlsMode::VerifyFull ? QStringLiteral("yes") : QStringLiteral("no"));
}

void useFreeTdsConfiguration(const QString &configuration)
{
    if (configuration.isEmpty()) {
        qunsetenv("FREETDSCONF");
        return;
    }
    // Beside the embedded database, in the user's own folder, which is created private.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tolvane");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/freetds.conf");
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
        || file.write(configuration.toUtf8()) < 0 || !file.flush() || !file.commit())
        throw Error(QStringLiteral("The FreeTDS settings for a verified connection could not be written: %1")
                        .arg(file.errorString()));
    qputenv("FREETDSCONF", QFile::encodeName(path));
}

} // namespace tolvane::db
