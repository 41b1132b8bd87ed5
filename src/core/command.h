#pragma once

#include <exception>
#include <utility>

namespace tolvane::core {

/// Where a command's error goes. The application installs its error box; without one the
/// error is logged.
using CommandErrorReporter = void (*)(const std::exception_ptr &error);

/// Installs @p reporter; nullptr goes back to logging. Returns the previous one.
CommandErrorReporter setCommandErrorReporter(CommandErrorReporter reporter);

/// Hands @p error to the reporter in use. A reporter that fails itself is logged.
void reportCommandError(const std::exception_ptr &error) noexcept;

/// Runs the body of a command and reports any error it raises, so that no exception
/// crosses Qt's signal and slot machinery. The command ends at the failing step.
template <typename Body>
void runCommand(Body &&body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (...) {
        reportCommandError(std::current_exception());
    }
}

/// A functor for connect() that runs member @p command of @p object through runCommand().
template <typename Object, typename... Args>
auto guarded(Object *object, void (Object::*command)(Args...))
{
    return [object, command](Args... args) { runCommand([&] { (object->*command)(args...); }); };
}

} // namespace tolvane::core
