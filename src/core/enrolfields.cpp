#include "enrolfields.h"

namespace tolvane::core {

const std::array<FieldDef, kFieldCount> &enrolFields()
{
    static const std::array<FieldDef, kFieldCount> fields = {{
        {"Name", FieldKind::Text, 6, "姓名"},
        {"Sex", FieldKind::Text, 2, "性别"},
        {"IDCard", FieldKind::Text, 50, "身份证号"},
        {"Photo", FieldKind::Blob, 0, "相片"},
        {"College", FieldKind::Text, 20, "学院"},
        {"Major", FieldKind::Text, 20, "专业"},
        {"Grade", FieldKind::Text, 10, "年级"},
        {"Phone", FieldKind::Text, 50, "电话"},
        {"ExamRoom", FieldKind::Integer, 0, nullptr},
        {"ExamChair", FieldKind::Integer, 0, nullptr},
        {"ExamNumber", FieldKind::Text, 50, nullptr},
        {"ExamTime", FieldKind::Text, 50, nullptr},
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
    const auto &fields = enrolFields();
    for (int i = 0; i < kFieldCount; ++i) {
        if (fields[i].caption && heading == QString::fromUtf8(fields[i].caption))
            return i;
    }
    return -1;
}

} // namespace tolvane::core
