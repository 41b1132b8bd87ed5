/*
 * Holds the fixed table of enrolment fields and resolves names and spreadsheet headings to
 * positions in it. The position is the shared key: the lookups return it and the heading functions
 * take it back as a plain array index, so a -1 must be caught before it is passed on. A heading is
 * tried as a field name first and only then against captions and variants.
 */
#include "enrolfields.h"

namespace tolvane::core {

const std::array<FieldDef, kFieldCount> &enrolFields()
{
    // Order matters: kPhotoField is the literal 3 and must keep pointing at the Blob row.
    static const std::array<FieldDef, kFieldCount> fields = {{
        {"Name", FieldKind::Text, 6, "姓名"},
        {"Sex", FieldKind::Text, 2, "性别"},
        {"IDCard", FieldKind::Text, 50, "身份证号", {"身份证号码", "证件号码", "身份证"}},
        {"Photo", FieldKind::Blob, 0, "相片"},
        {"College", FieldKind::Text, 20, "学院", {"院系"}},
        {"Major", FieldKind::Text, 20, "专业"},
        {"Grade", FieldKind::Text, 10, "年级"},
        {"Phone", FieldKind::Text, 50, "电话", {"手机", "手机号", "联系电话", "电话号码"}},
        {"ExamRoom", FieldKind::Integer, 0, nullptr, {"考场", "考场号"}},
        {"ExamChair", FieldKind::Integer, 0, nullptr, {"座位", "座位号"}},
        {"ExamNumber", FieldKind::Text, 50, nullptr, {"准考证号"}},
        {"ExamTime", FieldKind::Text, 50, nullptr, {"考试时间"}},
        {"ExamYear", FieldKind::Text, 10, "考试年份"},
    }};
    return fields;
}

int fieldIndex(QStringView name)
{
    const auto &fields = enrolFields();
    // Callers mostly spell the name as declared; the exact compare is much cheaper.
    for (int i = 0; i < kFieldCount; ++i) {
        if (name == QLatin1StringView(fields[i].name))
            return i;
    }
    for (int i = 0; i < kFieldCount; ++i) {
        if (name.compare(QLatin1StringView(fields[i].name), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString fieldHeading(int index)
{
    const FieldDef &field = enrolFields()[index];
    return field.caption ? QString::fromUtf8(field.caption) : QString::fromLatin1(field.name);
}

int fieldIndexByHeading(QStringView heading)
{
    const int byName = fieldIndex(heading);
    if (byName >= 0)
        return byName;
    // Captions and variants must match exactly. "座位号" is no caption, yet it stands among the
    // variants of ExamChair and gives 9.
    for (int i = 0; i < kFieldCount; ++i) {
        // The name was compared above, without regard to case.
        if (fieldHeadings(i).sliced(1).contains(heading))
            return i;
    }
    return -1;
}

QStringList fieldHeadings(int index)
{
    const FieldDef &field = enrolFields()[index];
    QStringList headings{QString::fromLatin1(field.name)};
    if (field.caption)
        headings << QString::fromUtf8(field.caption);
    // A null slot would become an empty string here, and a blank column heading would then match a
    // field.
    for (const char *variant : field.variants) {
        if (variant)
            headings << QString::fromUtf8(variant);
    }
    return headings;
}

bool isIgnoredHeading(QStringView heading)
{
    return heading == u"序号";
}

} // namespace tolvane::core
