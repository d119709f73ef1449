/*
 * Assembles the widgets, table and data source that card and invoice windows have in common, and
 * runs the steps they share around a record. A window first opens its cursor and data source here,
 * then hangs the navigator, search combo and picture menu on them. Nothing is kept between calls:
 * state lives in the table, in the widgets and in the small handlers installed on them, which
 * outlast the call that made them. Steps that move the cursor or store a record check typed text
 * first, and errors travel as exceptions, so callers need a guard around them.
 */
#include "cards/windowparts.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

#include <memory>

#include "books/cardrules.h"
#include "controls/datasource.h"
#include "controls/dbcontrols.h"
#include "controls/dialogs.h"
#include "controls/editcheck.h"
#include "controls/form.h"
#include "controls/forms.h"
#include "controls/guard.h"
#include "controls/keys.h"
#include "data/table.h"

using namespace Qt::StringLiterals;

namespace WindowParts {

// The quotes are doubled before the outer pair is added, so only those inside the text are
// affected: field Kod with O'Neil gives [Kod]='O''Neil*'.
QString beginsWithFilter(const QString& field, QString text)
{
    text.replace(u'\'', u"''"_s);
    return u"["_s + field + u"]='"_s + text + u"*'"_s;
}

void filterOn(Table* table, const QString& filter)
{
    // Runs before the filter is touched: if the check throws, the cursor keeps the filter it had.
    checkEdits(table);
    table->setFilter(filter);
    if (!table->Filtered())
        table->setFiltered(true);
}

void filterOff(Table* table, const QString& filter)
{
    checkEdits(table);
    // Filtering goes off before the text is replaced; the other way round, a cursor still filtered
    // would first be filtered by a text that is not to apply.
    table->setFiltered(false);
    table->setFilter(filter);
}

QComboBox* addModeCombo(QToolBar* bar, const QStringList& items, int width,
                        const std::function<void()>& changed)
{
    auto* combo = new QComboBox(bar);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Typing into the combo means "no mode", not a completed item.
    combo->setCompleter(nullptr);
    combo->addItems(items);
    // QComboBox selects the first item added, so the selection is taken off again. This has to
    // precede setEditText, because index -1 empties the text box.
    combo->setCurrentIndex(-1);
    combo->setEditText(u"Kod"_s);
    // Qt picks the item the text matches when the combo's edit takes Enter or loses the
    // focus; here typed text means no mode, so leaving the combo must not change it.
    QLineEdit* line = combo->lineEdit();
    QObject::disconnect(line, &QLineEdit::editingFinished, combo, nullptr);
    QObject::disconnect(line, &QLineEdit::returnPressed, combo, nullptr);
    combo->setFixedWidth(width);
    bar->addWidget(combo);

    // Set while typed text takes the combo off its item: that is no mode change of its own.
    auto syncing = std::make_shared<bool>(false);
    // Connected only after the combo is filled, so that setting it up does not run `changed`.
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [syncing, changed] {
        if (!*syncing)
            guarded(changed);
    });
    QObject::connect(line, &QLineEdit::textEdited, combo,
                     [combo, line, syncing, changed](const QString& text) {
                         // Typing with item 1 selected: the index goes from 1 to -1 with `syncing`
                         // set, so the handler above stays quiet, and `changed` runs once below,
                         // when the combo already reports no item.
                         if (combo->currentIndex() >= 0) {
                             const int cursor = line->cursorPosition();
                             *syncing = true;
                             combo->setCurrentIndex(-1);
                             // Dropping the item emptied the text box, so the typed text and
                             // cursor position are put back. setText does not emit textEdited, so
                             // this handler is not entered again.
                             line->setText(text);
                             line->setCursorPosition(cursor);
                             *syncing = false;
                         }
                         guarded(changed);
                     });
    return combo;
}

void openTable(Form* owner, const QString& tableName, int filterOptions, Table*& table,
               DataSource*& source)
{
    table = new Table(owner);
    table->setObjectName(u"Table1"_s);
    table->setDatabaseName(owner->forms().dataDir());
    table->setTableName(tableName);
    table->setFilterOptions(filterOptions);
    source = new DataSource(owner);
    source->setObjectName(u"DataSource1"_s);
    source->setDataSet(table);
    // Opened last: if this throws, both of the caller's pointers are already set and the objects
    // belong to `owner`.
    table->Open();
}

DBNavigator* addNavigator(QToolBar* bar, DataSource* source,
                          const QList<DBNavigator::Button>& buttons, const QStringList& hints)
{
    auto* navigator = new DBNavigator(bar);
    navigator->setObjectName(u"DBNavigator1"_s);
    navigator->setDataSource(source);
    navigator->setVisibleButtons(buttons);
    if (!hints.isEmpty())
        navigator->setHints(hints);
    navigator->setShowHint(!hints.isEmpty());
    navigator->setConfirmDelete(true);
    // A click on a button leaves the focus in the edit, so DBEdit::focusOutEvent does not run
    // because of it. Kinds without a button are skipped.
    for (int b = DBNavigator::nbFirst; b <= DBNavigator::nbRefresh; ++b)
        if (QToolButton* button = navigator->button(DBNavigator::Button(b)))
            button->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(navigator);
    return navigator;
}

QToolButton* captionButton(QWidget* parent, const QString& name, const QString& caption)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QLabel* boldLabel(const QString& text, QWidget* parent, bool italic)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setItalic(italic);
    label->setFont(font);
    return label;
}

QMenu* pictureMenu(Form* owner, DBImage* image, QAction*& add, QAction*& remove, QAction*& show)
{
    auto* menu = new QMenu(owner);
    menu->setObjectName(u"PopupMenu1"_s);
    add = menu->addAction(u"Resim Ekle"_s);
    add->setObjectName(u"ResimEkle1"_s);
    remove = menu->addAction(u"Resim Sil"_s);
    remove->setObjectName(u"ResimSil1"_s);
    show = menu->addAction(u"Göster"_s);
    show->setObjectName(u"Gster1"_s);
    image->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the picture box's coordinates, while popup wants screen coordinates.
    QObject::connect(image, &QWidget::customContextMenuRequested, menu,
                     [menu, image](const QPoint& at) { menu->popup(image->mapToGlobal(at)); });
    return menu;
}

void attachPicture(QWidget* parent, Table* table, QString& lastFile)
{
    // The record enters edit before the dialog opens and stays there when no file is chosen; if
    // nothing else changed, askToKeepRecord later cancels that edit without a question.
    table->Edit();
    const QString file = Dialogs::current().openPicture(parent, lastFile);
    if (file.isEmpty()) {
        Dialogs::current().error(u"Dikkat"_s, u"Resim Seçilmedi!"_s);
        return;
    }
    lastFile = file;
    table->FieldByName(u"Resim"_s)->LoadFromFile(file);
}

void removePicture(Table* table)
{
    Field* picture = table->FieldByName(u"Resim"_s);
    // Nothing to remove: no record needs to go into edit for it.
    if (table->state() == Table::dsBrowse && picture->IsNull())
        return;
    table->Edit();
    picture->Clear();
}

// Decodes the field's bytes anew, at full size, since the pixmap in the box is scaled to fit it.
// Bytes that cannot be decoded give a null pixmap and no message.
QPixmap shownPicture(const DBImage* image)
{
    const Field* f = image->field();
    return f && f->kind() == FieldKind::Picture ? DBImage::pictureOf(f->AsBytes()) : QPixmap();
}

GridColumn gridColumn(const QString& field, const QString& title, int width)
{
    GridColumn column;
    column.fieldName = field;
    column.title = title;
    column.width = width;
    return column;
}

void withControlsDisabled(Table* table, const std::function<void()>& body)
{
    table->DisableControls();
    try {
        body();
    } catch (...) {
        // The line after the try block is not reached when `body` throws, so the views are
        // switched on here before the error goes on.
        table->EnableControls();
        throw;
    }
    table->EnableControls();
}

bool askToKeepRecord(QWidget* window, Table* table)
{
    if (!table || !table->Active() || table->state() == Table::dsBrowse)
        return true;
    // This also drops a new record in which nothing was entered.
    if (!table->Modified()) {
        table->Cancel(); // an edit with nothing in it
        return true;
    }
    switch (Dialogs::current().yesNoCancel(u"Değişiklikler kaydedilsin mi?"_s)) {
    case Dialogs::Answer::Yes:
        // Text that a DBEdit could not read is not in its field, which still holds the earlier
        // value; posting without this check would store that value. An exception from here or from
        // Post goes to the caller in place of a result.
        checkEdits(window);
        table->Post();
        return true;
    case Dialogs::Answer::No:
        table->Cancel();
        return true;
    // The record stays in edit, with its changes.
    default:
        return false;
    }
}

void requireOwnCode(Table* table, const QString& titleField, QWidget* codeEdit)
{
    const QPointer<QWidget> edit(codeEdit);
    // Takes the place of any BeforePost handler set earlier. The edit is held by a QPointer
    // because the table may outlive it.
    table->BeforePost = [titleField, edit](Table& cards) {
        try {
            CardRules::checkCode(cards, titleField);
        } catch (const CardCodeError&) {
            if (edit) {
                // The record can be posted while the card window is hidden; it is shown first, so
                // that the focus lands where the user sees it.
                if (!edit->window()->isVisible())
                    showForm(edit->window());
                edit->setFocus(Qt::OtherFocusReason);
            }
            throw;
        }
    };
}

void addCardKeys(QList<Shortcut>& keys, Form* window, DBNavigator* navigator, QWidget* first)
{
    const QPointer<QWidget> firstEdit(first);
    // Replaces any OnClick the navigator had. Only Insert moves the focus.
    navigator->OnClick = [firstEdit](DBNavigator&, DBNavigator::Button b) {
        if (b == DBNavigator::nbInsert && firstEdit)
            firstEdit->setFocus(Qt::ShortcutFocusReason);
    };
    keys << Shortcut{{QKeySequence(Qt::Key_Escape)},
                     u"Pencereyi kapat"_s,
                     [window] { window->close(); },
                     nullptr,
                     nullptr};
}

} // namespace WindowParts
