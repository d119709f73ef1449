/*
 * Turns an exception from a handler into one error box, so that it never reaches the Qt code that
 * called; guarded() returns true only when the handler ran to its end.
 */
#include "controls/guard.h"

#include <exception>

#include "controls/dialogs.h"
#include "data/errors.h"

using namespace Qt::StringLiterals;

bool guarded(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const VeltraError& e) {
        showError(e.message());
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    } catch (...) {
        showError(u"An unexpected error occurred"_s);
    }
    return false;
}

QString errorDisplayText(const QString& message)
{
    // Compared by character code: "Disk full" gets its full stop, while "(x)" stays as it is,
    // since ")" sorts before ".".
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void showError(const QString& message)
{
    // The error display itself must never throw back into the caller's Qt frames.
    try {
        Dialogs::current().error(u"Veltra"_s, errorDisplayText(message));
    } catch (...) {
    }
}
