#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace tolvane::core {

/// What a spreadsheet or a copy from a web page leaves in a number typed as text.
enum class Artefact {
    Wrapper,    ///< Excel's `="…"` around a number kept as text
    Apostrophe, ///< a leading apostrophe that keeps a number as text
    Blank,      ///< a blank: ASCII, no-break (U+00A0) or ideographic (U+3000)
    Tab,
    ZeroWidth,  ///< the zero-width space U+200B
    ByteOrder,  ///< the byte-order mark U+FEFF, pasted in the middle of a text
    Format,     ///< any other format character (Unicode category Cf): joiners, direction marks
};
inline constexpr int kArtefactKinds = 7;

/// @brief A text with its artefacts taken out, and how many of each kind went.
struct CleanedText
{
    QString text;
    std::array<qint64, kArtefactKinds> removed{};
    bool changed() const;
};

/// @p text as a number field (identity card, exam number, phone) takes it: a `="…"` wrapper and
/// one leading apostrophe taken off, every blank, tab and format character removed.
CleanedText cleanNumberText(const QString &text);
/// @p text as any other text field takes it: format characters removed, and blanks and tabs at
/// either end; blanks inside stay ("王 伟" is a name as typed).
CleanedText cleanFieldText(const QString &text);

/// @brief Counts of removed artefacts, by kind, summed over many texts of one field.
struct ArtefactCounts
{
    std::array<qint64, kArtefactKinds> removed{};
    void add(const CleanedText &cleaned);
    bool isEmpty() const;
    /// The notice for field @p field: "IDCard: 3 blanks and 1 zero-width space removed".
    QString notice(const QString &field) const;
};

} // namespace tolvane::core
