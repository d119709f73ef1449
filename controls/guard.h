#pragma once

#include <QString>
#include <functional>
#include <type_traits>

class QWidget;

/// Runs a handler and shows any error it raises with the default error display: a message box
/// captioned "Veltra" with the error icon and one OK button. The handler stops at the failing
/// step and the program goes on. Returns false when an error was shown.
bool guarded(const std::function<void()>& handler);

/// The text the default error display shows for a message: a full stop is added when the last
/// character sorts after "." (a letter or a digit, for instance).
QString errorDisplayText(const QString& message);

/// Shows an error message through the default error display (the current Dialogs).
void showError(const QString& message);

/// Wraps a handler so that it runs inside guarded(); for connect(). The handler gets the
/// signal's arguments when it takes them, and is called without them when it takes none.
template <typename F> auto guard(F f)
{
    return [f](auto&&... args) {
        guarded([&] {
            if constexpr (std::is_invocable_v<const F&, decltype(args)&...>)
                f(args...);
            else
                f();
        });
    };
}
