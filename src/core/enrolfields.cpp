#include "enrolfields.h"

namespace tolvane::core {

const std::array<FieldDef, kFieldCount> &enrolFields()
{
    static const std::array<FieldDef, kFieldCount> fields = {{
        {"Name", FieldKind::Text, 6},
        {"Sex", FieldKind::Text, 2},
        {"IDCard", FieldKind::Text, 50},
        {"Photo", FieldKind::Blob, 0},
        {"College", FieldKind::Text, 20},
        {"Major", FieldKind::Text, 20},
        {"Grade", FieldKind::Text, 10},
        {"Phone", FieldKind::Text, 50},
        {"ExamRoom", FieldKind::Integer, 0},
        {"ExamChair", FieldKind::Integer, 0},
        {"ExamNumber", FieldKind::Text, 50},
        {"ExamTime", FieldKind::Text, 50},
        {"ExamYear", FieldKind::Text, 10},
    }};
    return fields;
}

int fieldIndex(QStringView name)
{
    const auto &fields = enrolFields();
    for (int i = 0; i < kFieldCount; ++i) {
        if (name.compare(QLatin1StringView(fields[i].name), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace tolvane::core
