#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace tolvane::db {

/// How a connection to a network server is protected, as libpq names the modes.
enum class TlsMode {
    Disable,    ///< plain text only
    Prefer,     ///< encrypted when the server offers it, verified never (libpq's default)
    Require,    ///< encrypted always, the server not verified
    VerifyCa,   ///< encrypted, the server's certificate signed by the root certificate
    VerifyFull, ///< as verify-ca, and the certificate names the address connected to
};

/// The mode @p text names, exactly as libpq spells it ("disable" … "verify-full"); nothing for another text.
std::optional<TlsMode> tlsModeFromText(const QString &text);
/// The mode as libpq spells it.
QString tlsModeText(TlsMode mode);

/// The sentence that leads a refused connection's reason under @p mode; empty for the modes
/// that never refuse for want of encryption (disable, prefer).
QString tlsRefusalSentence(TlsMode mode);

/// A value quoted by libpq's connection-string rules: in single quotes, with "\" and "'"
/// led by a backslash.
QString quoteLibpqValue(const QString &value);

/// The TLS part of PostgreSQL's connect options, led by ";": sslmode, and sslrootcert when
/// @p rootCert is given. Throws when the path holds ";", which Qt's driver turns into a blank.
QString postgresTlsOptions(TlsMode mode, const QString &rootCert);

/// The TLS keywords and values of a libpq connection of the program's own: sslmode, and
/// sslrootcert when @p rootCert is given. Keywords need no quoting, so any path is taken as it is.
QList<QPair<QByteArray, QByteArray>> postgresTlsKeywords(TlsMode mode, const QString &rootCert);

/// The ODBC attribute that asks FreeTDS for @p mode, led by ";": Encryption=off, request or
/// require (FreeTDS knows no other values; the verify modes add a configuration file).
QString freeTdsEncryptionAttribute(TlsMode mode);

/// The FreeTDS configuration that verifies the server under a verify mode: a global section with
/// the root certificate and whether the host name is checked. Empty for the other modes. Throws
/// for a verify mode without a root certificate, and for a path that the file cannot hold as it is.
QString freeTdsConfiguration(TlsMode mode, const QString &rootCert);

/// Writes @p configuration to a private file (0600) in the user's Tolvane data folder and
/// points FreeTDS at it (FREETDSCONF); an empty configuration points it nowhere of ours.
/// Throws when the file cannot be written.
void useFreeTdsConfiguration(const QString &configuration);

} // namespace tolvane::db
