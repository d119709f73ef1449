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

namespace GuardDetail {
/// Calls a handler with the signal's arguments when it takes them, else without them.
template <typename F, typename... A> void call(const F& f, A&... args)
{
    if constexpr (std::is_invocable_v<const F&, A&...>)
        f(args...);
    else
        f();
}
} // namespace GuardDetail

/// Wraps a handler so that it runs inside guarded(); for connect(). The handler gets the
/// signal's arguments when it takes them, and is called without them when it takes none.
/// The wrapper's return type says what it can be called with, so that connect() can probe the
/// argument count without instantiating a call that does not fit.
template <typename F> auto guard(F f)
{
    return
        [f](auto&&... args) -> std::enable_if_t<std::is_invocable_v<const F&, decltype(args)&...> ||
                                                std::is_invocable_v<const F&>> {
            guarded([&] { GuardDetail::call(f, args...); });
        };
}
