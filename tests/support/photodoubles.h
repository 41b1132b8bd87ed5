#pragma once

#include "photo/picturechooser.h"

#include <QString>

#include <optional>

namespace tolvane::test {

/// @brief A picture chooser that answers without asking: a fixed path, or a cancel.
class FixedPictureChooser : public photo::PictureChooser
{
public:
    explicit FixedPictureChooser(const std::optional<QString> &answer = std::nullopt) { setAnswer(answer); }
    void setAnswer(const std::optional<QString> &answer)
    {
        // Kept as a flag and a path: GCC warns falsely about a moved-from optional<QString> member.
        m_chosen = answer.has_value();
        m_path = answer.value_or(QString());
    }
    std::optional<QString> choose(QWidget *) override
    {
        return m_chosen ? std::optional<QString>(m_path) : std::nullopt;
    }

private:
    bool m_chosen = false;
    QString m_path;
};

} // namespace tolvane::test
