#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace tolvane::core {

/// Kinds the enrolment dataset knows for its fields.
enum class FieldKind { Text, Integer, Blob };

/// @brief One persistent field of the enrolment dataset: column name, kind and byte width.
struct FieldDef
{
    const char *name;
    FieldKind kind;
    int width; ///< GB18030 bytes for text; 0 otherwise
    const char *caption = nullptr; ///< UTF-8 caption of the window's label beside its edit; null without one
    /// Other headings offices' spreadsheets give the column (UTF-8); unused entries are null.
    std::array<const char *, 4> variants{};
};

inline constexpr int kFieldCount = 13;

/// Index of the photo, the one blob field, in enrolFields().
inline constexpr int kPhotoField = 3;

/// The thirteen fields in the order the dataset declares them.
const std::array<FieldDef, kFieldCount> &enrolFields();

/// Index of the field named @p name (case-insensitive), or -1.
int fieldIndex(QStringView name);

/// What a column of a spreadsheet calls field @p index: the window's caption, or the field's
/// name where the window has no caption for it.
QString fieldHeading(int index);

/// Index of the field a spreadsheet heading names, by field name (case-insensitive), by
/// the window's caption or by one of its usual variants; -1 for any other heading.
int fieldIndexByHeading(QStringView heading);

/// Every heading that names field @p index: its name, the window's caption, then the variants.
QStringList fieldHeadings(int index);

/// Whether a spreadsheet heading names a column that is known and left out on purpose: the
/// running number ("序号") a list starts with.
bool isIgnoredHeading(QStringView heading);

inline constexpr const char *kEnrolTable = "EnrollData";
inline constexpr const char *kCatalog = "Kavrel";
inline constexpr const char *kKeyColumn = "Id";
inline constexpr const char *kDefaultStatement = "select * from EnrollData";

} // namespace tolvane::core
