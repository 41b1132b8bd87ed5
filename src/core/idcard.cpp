/*
 * Tidies, checks and describes identity-card numbers, working on the text alone. normaliseIdCard
 * has to run before checkIdCard, which accepts neither blanks nor a lower-case "x" nor full-width
 * digits. checkIdCard picks the 18- or 15-character layout and gathers the issues, and
 * describeIdCard turns them into operator text. The digit helpers work on ASCII digits only, so
 * the characters are tested with allDigits before a value is computed from them.
 */
#include "idcard.h"

#include "texts.h"

#include <QDate>
#include <QStringList>

namespace tolvane::core {

namespace {

constexpr int kNewLength = 18;
constexpr int kOldLength = 15;

bool allDigits(QStringView text)
{
    for (QChar c : text) {
        // QChar::isDigit would also accept full-width and other Unicode digits, which the
        // subtraction of '0' in digitsValue cannot read.
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

int digitsValue(QStringView text)
{
    int value = 0;
    for (QChar c : text)
        value = value * 10 + (c.unicode() - u'0');
    return value;
}

bool realDate(int year, int month, int day)
{
    return QDate(year, month, day).isValid();
}

/// Odd sex digit for a man, even for a woman; no comparison for any other sex text.
bool sexDisagrees(QChar digit, QStringView sex)
{
    const bool odd = (digit.unicode() - u'0') % 2 == 1;
    if (sex == u"男")
        return !odd;
    if (sex == u"女")
        return odd;
    return false;
}

} // namespace

bool isFailure(IdCardIssue issue)
{
    return issue != IdCardIssue::OldNumber;
}

QChar idCardCheckCharacter(QStringView digits)
{
    if (digits.size() != kNewLength - 1 || !allDigits(digits))
        return {};
    // Weights are 2^(17-i) mod 11 for the i-th digit counted from 0.
    static constexpr int weights[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < kNewLength - 1; ++i)
        sum += (digits[i].unicode() - u'0') * weights[i];
    static constexpr char16_t checks[] = u"10X98765432";
    // For 11010519900307123 the sum is 190, the remainder 3, and checks[3] is '9'; a remainder of
    // 2 gives 'X'.
    return QChar(checks[sum % 11]);
}

QList<IdCardIssue> checkIdCard(QStringView number, QStringView sex)
{
    QList<IdCardIssue> issues;
    if (number.isEmpty())
        return issues;
    // An 18-character number with a letter among its first 17 skips this branch and ends as
    // Malformed at the bottom.
    if (number.size() == kNewLength && allDigits(number.first(kNewLength - 1))) {
        const QChar last = number[kNewLength - 1];
        if (last != u'X' && !allDigits(number.last(1))) {
            issues << IdCardIssue::Malformed;
            return issues;
        }
        if (last != idCardCheckCharacter(number.first(kNewLength - 1)))
            issues << IdCardIssue::CheckCharacter;
        // Characters 6 to 13, counted from 0, hold year, month and day: 19900307 is read as 1990,
        // 3 and 7.
        if (!realDate(digitsValue(number.sliced(6, 4)), digitsValue(number.sliced(10, 2)),
                      digitsValue(number.sliced(12, 2))))
            issues << IdCardIssue::BirthDate;
        if (sexDisagrees(number[16], sex))
            issues << IdCardIssue::SexDigit;
        return issues;
    }
    if (number.size() == kOldLength && allDigits(number)) {
        // First-generation cards: a two-digit year of the 1900s and the sex in the last digit.
        if (!realDate(1900 + digitsValue(number.sliced(6, 2)), digitsValue(number.sliced(8, 2)),
                      digitsValue(number.sliced(10, 2))))
            issues << IdCardIssue::BirthDate;
        if (sexDisagrees(number[14], sex))
            issues << IdCardIssue::SexDigit;
        // Added even to a sound old number, so a non-empty list does not by itself mean a fault;
        // isFailure tells them apart.
        issues << IdCardIssue::OldNumber;
        return issues;
    }
    issues << IdCardIssue::Malformed;
    return issues;
}

QString describeIdCard(QStringView number, QStringView sex)
{
    QStringList parts;
    for (IdCardIssue issue : checkIdCard(number, sex)) {
        switch (issue) {
        case IdCardIssue::Malformed:
            parts << texts::idCardMalformed();
            break;
        case IdCardIssue::CheckCharacter:
            // This issue is raised only for 18 characters that start with 17 digits, so first()
            // stays in range and the expected character is not null.
            parts << texts::idCardCheckCharacter(idCardCheckCharacter(number.first(kNewLength - 1)));
            break;
        case IdCardIssue::BirthDate:
            parts << texts::idCardBirthDate();
            break;
        case IdCardIssue::SexDigit:
            parts << texts::idCardSexDigit();
            break;
        case IdCardIssue::OldNumber:
            parts << texts::idCardOldNumber();
            break;
        }
    }
    return parts.join(QStringLiteral("；"));
}

QString normaliseIdCard(QStringView number)
{
    // QChar::isSpace covers the ideographic blank U+3000 an input method types.
    qsizetype begin = 0;
    qsizetype end = number.size();
    while (begin < end && number[begin].isSpace())
        ++begin;
    // The bound at begin stops the trim when the text is nothing but blanks, which leaves an empty
    // result.
    while (end > begin && number[end - 1].isSpace())
        --end;
    QString result = number.sliced(begin, end - begin).toString();
    for (QChar &c : result) {
        if (c >= u'\uFF10' && c <= u'\uFF19')
            c = QChar(u'0' + (c.unicode() - 0xFF10));
        else if (c == u'x')
            c = u'X';
    }
    return result;
}

bool hasNumberForm(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= u'0' && text[i] <= u'9')
            ++digits;
        else if (text[i] == u'.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return false;
    // Plain digits give false here, so a full number such as 110105199003071239 is not taken for a
    // damaged one; "12.0" gives true.
    if (i == text.size())
        return point;
    if (text[i] != u'e' && text[i] != u'E')
        return false;
    ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    const qsizetype exponentStart = i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
        ++i;
    // The exponent needs at least one digit and must end the text: "1.1E+017" passes, "1E+" and
    // "1E5x" do not.
    return i == text.size() && i > exponentStart;
}

int idCardBirthYear(QStringView number)
{
    // Month, day and check character are not looked at, so a year comes back even from a number
    // that checkIdCard faults.
    if (number.size() != kNewLength || !allDigits(number.first(kNewLength - 1)))
        return 0;
    return digitsValue(number.sliced(6, 4));
}

} // namespace tolvane::core
