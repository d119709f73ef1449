#pragma once

#include <QChar>
#include <Qt>
#include <functional>

class QWidget;

/// Key press: the typed character by reference; setting it to QChar(0) swallows it.
/// Enter arrives as QChar(13).
using KeyPressHandler = std::function<void(QWidget* sender, QChar& key)>;
/// Key down, before the control acts: the virtual key (Qt::Key) by reference; 0 swallows it.
using KeyDownHandler = std::function<void(QWidget* sender, int& key, Qt::KeyboardModifiers mods)>;
/// Key up.
using KeyUpHandler = std::function<void(QWidget* sender, int& key, Qt::KeyboardModifiers mods)>;

/// Moves the focus from `from` to the next control of its window's tab order (Enter as Tab).
void focusNextControl(QWidget* from);

/// The character a key event types, as the key handlers see it (Enter/Return give 13,
/// Escape 27, Backspace 8); QChar(0) when the key types nothing.
QChar typedChar(int key, const QString& text);

/// Shows a window without blocking and brings it to the front; a visible window only comes
/// to the front.
void showForm(QWidget* window);
/// Shows a window modally through Dialogs::runModal. A window that is already visible cannot
/// be made modal: raises "Cannot make a visible window modal".
void showModalForm(QWidget* window);
