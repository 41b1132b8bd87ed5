#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringView>

namespace tolvane::core {

/// What a look at an identity-card number finds.
enum class IdCardIssue {
    Malformed,      ///< neither 17 digits and a check character nor the 15 digits of an old card
    CheckCharacter, ///< the 18th character is not the check character of the first 17
    BirthDate,      ///< the birth date inside the number is not a real date
    SexDigit,       ///< the sex digit's parity disagrees with the record's sex
    OldNumber,      ///< a 15-digit number of a first-generation card: worth a notice only
};

/// Whether @p issue is a fault of the number (every issue but the old-number notice).
bool isFailure(IdCardIssue issue);

/// The ISO 7064 MOD 11-2 check character of 17 digits: '0' … '9', or 'X' for 10.
/// A null QChar when @p digits are not exactly 17 ASCII digits.
QChar idCardCheckCharacter(QStringView digits);

/// Everything wrong with @p number, in the order of the enum; empty for a good number and
/// for an empty one. The sex digit is compared only when @p sex is "男" or "女"
/// (odd digit for "男", even for "女"). The check is exact: blanks or a lower-case "x" make
/// the number malformed.
QList<IdCardIssue> checkIdCard(QStringView number, QStringView sex = {});

/// The problems of @p number as one sentence for the operator; empty when it has none.
QString describeIdCard(QStringView number, QStringView sex = {});

/// @p number as it is stored: surrounding blanks (full-width ones too) removed, full-width digits
/// made ASCII and "x" made "X". Anything else is left as it stands, for the checks to judge.
QString normaliseIdCard(QStringView number);

/// Whether @p text is written the way a spreadsheet shows a number it holds: digits with a
/// decimal point or an exponent ("1.10105E+17", "1.1E+017", "110105199003071239.0"). Such a
/// text has lost digits on its way, and cannot be an identity-card number.
bool hasNumberForm(QStringView text);

/// The birth year of an 18-character number whose first 17 characters are digits; 0 for any other.
int idCardBirthYear(QStringView number);

/// The first year a candidate can have been born in.
inline constexpr int kEarliestBirthYear = 1900;

} // namespace tolvane::core
