#pragma once

#include "refusalsurface.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace tolvane::db {

/// How a connection to a network server is protected, as libpq names the modes.
enum class TlsMode {
    Disable,    ///< plain text only
    Prefer,     ///< encrypted when the server offers it, verified never
    Require,    ///< encrypted always, the server not verified
    VerifyCa,   ///< encrypted, the server's certificate signed by the root certificate
    VerifyFull, ///< as verify-ca, and the certificate names the address connected to
};

/// The mode of a connection for which none is named: encrypted, the server's certificate signed by
/// the root certificate and naming the address connected to.
inline constexpr TlsMode kDefaultTlsMode = TlsMode::VerifyFull;

/// Whether @p mode lets a connection go without encryption (disable, and prefer when the server
/// offers none).
bool allowsPlainText(TlsMode mode);
/// Whether @p mode checks the server's certificate against a root certificate (verify-ca, verify-full).
bool verifiesServer(TlsMode mode);

/// The root certificate libpq reads when none is set: @p pgSslRootCert (PGSSLROOTCERT) when given,
/// else root.crt in the .postgresql folder of @p home; empty when that file is not there.
QString defaultRootCert(const QString &home, const QString &pgSslRootCert);
/// The root certificate a connection verifies against: @p configured when set, else
/// defaultRootCert() for the user's home folder and PGSSLROOTCERT.
QString effectiveRootCert(const QString &configured);

/// Whether @p address names a local socket as libpq reads a host: a folder's path (it starts with
/// "/") or an abstract socket (it starts with "@"). No encryption crosses a local socket.
bool isLocalSocketAddress(const QString &address);

/// The modes a connect tries in turn. Under prefer the program builds the fallback itself, since
/// libpq's own prefer tries again in plain text after any failed handshake: require first, then
/// disable, which is tried only when the first fails because the server does not support SSL
/// (serverLacksTls). Over a local socket, which carries no encryption, prefer is disable at once.
/// Any other mode is tried alone.
QList<TlsMode> tlsAttempts(TlsMode mode, bool localSocket);

/// Whether @p reason, a failed connect's reason as libpq gives it (through any driver, in English
/// or in libpq's translation), says that the server does not support SSL.
bool serverLacksTls(const QString &reason);

/// The notice for a connection made without encryption under @p mode: "connected without
/// encryption (tls=MODE)".
QString plainTextNotice(TlsMode mode);

/// Why a connection is refused before anything is sent.
enum class TlsRefusal {
    None,
    NoRootCertificate, ///< a verifying mode with no root certificate set and none in libpq's place
    LocalSocket, ///< a local socket's address under a mode that requires encryption
};

/// The text of @p refusal under @p mode for @p surface; @p address is the one refused (echoed).
QString tlsRefusalText(TlsRefusal refusal, TlsMode mode, const QString &address, RefusalSurface surface);

/// The mode @p text names, exactly as libpq spells it ("disable" … "verify-full"); nothing for another text.
std::optional<TlsMode> tlsModeFromText(const QString &text);
/// The mode as libpq spells it.
QString tlsModeText(TlsMode mode);

/// The sentence that leads a refused connection's reason under @p mode (for prefer, when its
/// encrypted attempt failed); empty for disable, which never refuses for want of encryption.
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
