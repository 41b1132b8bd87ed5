#include "tls.h"

#include "core/error.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace tolvane::db {

namespace {

struct ModeName
{
    TlsMode mode;
    const char *text;
};

constexpr ModeName kModes[] = {
    {TlsMode::Disable, "disable"},   {TlsMode::Prefer, "prefer"},         {TlsMode::Require, "require"},
    {TlsMode::VerifyCa, "verify-ca"}, {TlsMode::VerifyFull, "verify-full"},
};

bool verifies(TlsMode mode)
{
    return mode == TlsMode::VerifyCa || mode == TlsMode::VerifyFull;
}

} // namespace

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
    case TlsMode::Prefer:
        return {};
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
    return QStringLiteral(";Encryption=require");
}

QString freeTdsConfiguration(TlsMode mode, const QString &rootCert)
{
    if (!verifies(mode))
        return {};
    if (rootCert.isEmpty())
        throw Error(QStringLiteral("SQL Server can only be verified (%1) against a root certificate: set tlsRootCert "
                                   "in Tolvane.ini, TOLVANE_TLS_ROOT_CERT or --tls-root-cert")
                        .arg(tlsModeText(mode)));
    // A value runs to the end of its line and loses its outer blanks; a line that starts with
    // ";" or "#" is a comment. Such a path cannot be written as it is.
    const bool blanksAround = rootCert.front().isSpace() || rootCert.back().isSpace();
    const bool controls = std::any_of(rootCert.cbegin(), rootCert.cend(), [](QChar c) { return c.unicode() < 0x20; });
    if (blanksAround || controls || rootCert.contains(u';') || rootCert.contains(u'#'))
        throw Error(QStringLiteral("The TLS root certificate's path holds a character FreeTDS cannot read back "
                                   "(\";\", \"#\", a line break, or blanks around it): move the file to a plain path"));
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
