#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "controls/dbgrid.h"
#include "controls/dbnavigator.h"
#include "controls/shortcuts.h"

class DataSource;
class DBImage;
class Form;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPixmap;
class QToolBar;
class QToolButton;
class QWidget;
class Table;

/// Building blocks that the card windows, the stock finder and the invoice windows share.
namespace WindowParts {

// --- searches ------------------------------------------------------------------------------

/// "[Field]='text*'" with the quotes of the text doubled, so that it is searched literally.
QString beginsWithFilter(const QString& field, QString text);
/// Sets the filter text and switches filtering on with one re-filter of the cursor: switching
/// on a filter that is on already would only filter the same records again.
void filterOn(Table* table, const QString& filter);
/// Leaves the filter text set and filtering off; the same as switching it on and off again.
void filterOff(Table* table, const QString& filter);

/// The search-mode combo of a tool bar: editable, with `items`, showing "Kod" with no item
/// selected. `changed` runs when the user picks an item or types into the combo's own text box;
/// typed text selects no item (the mode is none) and stays as typed, and neither Enter nor
/// leaving the combo picks the item the text matches.
QComboBox* addModeCombo(QToolBar* bar, const QStringList& items, int width,
                        const std::function<void()>& changed);

// --- window parts --------------------------------------------------------------------------

/// Opens a window's own cursor on a table of the data directory, with its data source.
void openTable(Form* owner, const QString& tableName, int filterOptions, Table*& table,
               DataSource*& source);

/// A record navigator on `bar` over `source`: the buttons shown, one hint per button kind
/// (none: no hints shown), delete asks first. Its buttons take no focus.
DBNavigator* addNavigator(QToolBar* bar, DataSource* source,
                          const QList<DBNavigator::Button>& buttons, const QStringList& hints);

/// A flat tool button showing its caption only; it takes no focus.
QToolButton* captionButton(QWidget* parent, const QString& name, const QString& caption);

QLabel* boldLabel(const QString& text, QWidget* parent, bool italic = false);

// --- a card window's record ----------------------------------------------------------------

/// Asks "Değişiklikler kaydedilsin mi?" when `table` holds a record in edit with changes:
/// Yes stores it (after the window's checks of typed text), No drops it. False when the user
/// keeps the window (Cancel, or a store that failed).
bool askToKeepRecord(QWidget* window, Table* table);
/// Cards of `table` are stored only with a code of their own (the focus goes to `codeEdit`
/// when one is refused); `titleField` names the other card in the message.
void requireOwnCode(Table* table, const QString& titleField, QWidget* codeEdit);
/// The keys every card window has beside its navigator's: Esc closes the window (asking about
/// a record in edit), and a new record puts the focus on `first`.
void addCardKeys(QList<Shortcut>& keys, Form* window, DBNavigator* navigator, QWidget* first);

/// The picture box's context menu: "Resim Ekle", "Resim Sil", "Göster".
QMenu* pictureMenu(Form* owner, DBImage* image, QAction*& add, QAction*& remove, QAction*& show);

// --- pictures ------------------------------------------------------------------------------

/// Attach: puts the card into edit, runs the open-picture dialog from `lastFile` and loads the
/// chosen file's bytes into the card's Resim field. No file chosen: "Resim Seçilmedi!" and the
/// picture stays. The file chosen becomes `lastFile`, also when it cannot be read.
void attachPicture(QWidget* parent, Table* table, QString& lastFile);
/// Remove: blanks the card's Resim field, putting the card into edit first; a card without a
/// picture (or no card at all) is left as it is.
void removePicture(Table* table);
/// The picture the card's picture box shows; null when none.
QPixmap shownPicture(const DBImage* image);

/// A grid column over a field, with its title and width in pixels (-1: the field's width).
GridColumn gridColumn(const QString& field, const QString& title, int width);

// --- cursors -------------------------------------------------------------------------------

/// Runs `body` with the views no longer following `table`; they follow again afterwards,
/// also when `body` fails.
void withControlsDisabled(Table* table, const std::function<void()>& body);

} // namespace WindowParts
