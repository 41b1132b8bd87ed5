#pragma once

#include "app/messages.h"
#include "exam/random.h"
#include "photo/picturechooser.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace tolvane::test {

/// @brief Keeps the texts as the boxes would show them, so tests can read them instead of blocking.
class RecordingMessageSink : public app::MessageSink
{
public:
    void information(const QString &text) override { m_informations.append(text); }
    void error(const QString &text) override { m_errors.append(app::withFullStop(text)); }

    const QStringList &informations() const { return m_informations; }
    /// Error texts as the error box shows them (full stop applied).
    const QStringList &errors() const { return m_errors; }
    void clear()
    {
        m_informations.clear();
        m_errors.clear();
    }

private:
    QStringList m_informations;
    QStringList m_errors;
};

/// @brief Hands out a fixed list of draws in order, for tests that need an exact arrangement.
class FixedDraws : public exam::RandomSource
{
public:
    explicit FixedDraws(QList<int> draws)
        : m_draws(std::move(draws))
    {
    }

    /// Throws std::out_of_range once the list is used up, so a surplus draw cannot pass unnoticed.
    int draw() override
    {
        if (m_next >= m_draws.size())
            throw std::out_of_range("FixedDraws: no draw left");
        return m_draws.at(m_next++);
    }
    int drawsMade() const { return m_next; }

private:
    QList<int> m_draws;
    int m_next = 0;
};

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
