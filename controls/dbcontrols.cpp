#include "controls/dbcontrols.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QImageReader>
#include <QKeyEvent>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QStandardItemModel>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

#include "controls/editcheck.h"
#include "controls/guard.h"
#include "data/errors.h"
#include "data/format.h"

using namespace Qt::StringLiterals;

namespace {

bool isEditing(const Table* t)
{
    return t && (t->state() == Table::dsEdit || t->state() == Table::dsInsert);
}

/// Puts the cursor into edit for a control whose text is already the user's: the state
/// change must not put the record's text back meanwhile.
bool startEditing(Table* t, bool& updating)
{
    // A record already in edit costs nothing, which lets the key handler and the text handler both
    // ask. Otherwise success needs two things: Edit must not throw, and the cursor must really be
    // in edit or insert afterwards.
    if (isEditing(t))
        return true;
    QScopedValueRollback<bool> busy(updating, true);
    return guarded([t] { t->Edit(); }) && isEditing(t);
}

/// A key that changes the text of an edit: it must first put the record into edit.
bool changesText(QKeyEvent* event, QChar typed)
{
    // With a modifier held only the shortcuts that alter text count, so copying with Ctrl+C leaves
    // the record in browse.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
               event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo) ||
               event->matches(QKeySequence::DeleteEndOfWord) ||
               event->matches(QKeySequence::DeleteStartOfWord);
    }
    if (event->key() == Qt::Key_Delete || typed == QChar(8))
        return true;
    // Codes below 32 are control characters and 127 is delete. A key without text arrives as a
    // null character and gives false here.
    return typed.unicode() >= 32 && typed.unicode() != 127;
}

/// Runs the control's key-press handler; false when the key was swallowed (or the control
/// went away meanwhile).
template <typename Control>
bool runKeyPress(Control* control, const KeyPressHandler& handler, QChar& typed)
{
    // The handler gets the character by reference and swallows the key by setting it to null. Keys
    // that carry no character skip the handler and count as not swallowed.
    if (typed.isNull() || !handler)
        return true;
    QPointer<QWidget> alive(control);
    guarded([&] { handler(control, typed); });
    return alive && !typed.isNull();
}

/// The first `length` characters of a text, one less when that would split a character
/// outside the basic plane in two.
QString wholeCharacters(const QString& text, qsizetype length)
{
    // For "a" followed by one character stored as a surrogate pair, the size is 3; a length of 2
    // would end on the high half, so only "a" is returned. A negative length gives an empty text.
    if (text.size() <= length)
        return text;
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(qMax<qsizetype>(0, length));
}

/// A typed character (or line break) with no room left for it in a memo.
bool typesIntoFullMemo(QKeyEvent* event, QChar typed, qsizetype room)
{
    if (room > 0 || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    return typed == QChar(13) || (typed.unicode() >= 32 && typed.unicode() != 127);
}

/// Characters that the Qt input mask language reads as commands: escaped when meant literally.
bool isQtMaskCommand(QChar c)
{
    return QStringView(u"AaNnXx90DdHhBb#><![]{}\\;").contains(c);
}

// Takes the first character of the date format that is not a letter: "dd.MM.yyyy" gives ".". A
// format of letters alone falls back to "/".
QString dateSeparator()
{
    for (const QChar c : Format::dateFormat()) {
        if (!c.isLetter())
            return QString(c);
    }
    return u"/"_s;
}

} // namespace

// --- FieldLink ----------------------------------------------------------------------------------

FieldLink::~FieldLink()
{
    // The connected lambdas hold this link by address, but their context object is the control, so
    // they are cut here instead of waiting for the control's own end.
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        QObject::disconnect(c);
}

void FieldLink::setDataSource(DataSource* source)
{
    m_source = source;
    bind(m_control);
    guarded([this] { refresh(); });
}

void FieldLink::setDataField(const QString& field)
{
    m_field = field;
    guarded([this] { refresh(); });
}

Table* FieldLink::table() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

// Looked up afresh on every call and not cached, so a closed or replaced cursor leaves no stale
// pointer behind. Callers must expect null: no source, no cursor, a closed cursor and an empty
// field name all give it.
Field* FieldLink::field() const
{
    Table* t = table();
    if (!t || !t->Active() || m_field.isEmpty())
        return nullptr;
    return t->FindField(m_field);
}

// Can be called again at any time, as the earlier connections are dropped first. The controls call
// it from their constructors, before a source is set; that call only remembers the control, and
// setDataSource makes the connections later.
void FieldLink::bind(QObject* control)
{
    m_control = control;
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        QObject::disconnect(c);
    m_connections.clear();
    if (!m_source || !control)
        return;
    auto again = guard([this] { refresh(); });
    m_connections << QObject::connect(m_source, &DataSource::stateChanged, control, again);
    m_connections << QObject::connect(m_source, &DataSource::dataSetChanged, control, again);
    m_connections << QObject::connect(m_source, &DataSource::scrolled, control, again);
    m_connections << QObject::connect(m_source, &DataSource::dataSetReplaced, control, again);
    m_connections << QObject::connect(
        m_source, &DataSource::recordChanged, control, [this, again](int index) {
            // A change of field 2 repaints a control on field 2 but not one on field 5, unless
            // field 5 is calculated. A negative index repaints the control whatever its field.
            Field* f = field();
            // A calculated field follows every change of the
            // record it is calculated from.
            if (index < 0 || !f || f->index() == index || f->kind() == FieldKind::Calculated)
                again();
        });
}

// --- DBEdit -------------------------------------------------------------------------------------

DBEdit::DBEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // textEdited is emitted for the user's changes only; the setText calls in refresh do not come
    // through here and so cannot put a record into edit.
    bind(this);
    connect(this, &QLineEdit::textEdited, this, [this] { onTextEdited(); });
}

void DBEdit::setDataSource(DataSource* source)
{
    FieldLink::setDataSource(source);
}

void DBEdit::setDataField(const QString& field)
{
    FieldLink::setDataField(field);
}

void DBEdit::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    guarded([this] { refresh(); });
}

void DBEdit::setMaxLength(int length)
{
    m_maxLength = length;
    applyFormat();
}

void DBEdit::setEditMask(const QString& mask)
{
    m_mask = mask;
    guarded([this] { refresh(); });
}

// Translates a Delphi-style edit mask into Qt's. With "." as the date separator, "!99/99/0000;1;_"
// becomes "00.00.9999;_": the "!" is dropped, each "/" becomes the separator, and 9 and 0 change
// places because in Qt 9 requires a digit and 0 merely permits one.
QString DBEdit::qtInputMask(const QString& editMask)
{
    if (editMask.isEmpty())
        return QString();
    // "body;literals stored;blank character"
    QString body;
    int i = 0;
    for (; i < editMask.size(); ++i) {
        const QChar c = editMask[i];
        // The backslash is copied together with the character after it, so an escaped ";" stays in
        // the body instead of ending it.
        if (c == u'\\' && i + 1 < editMask.size()) {
            body += c;
            body += editMask[++i];
        } else if (c == u';') {
            break;
        } else {
            body += c;
        }
    }
    QChar blank = u'_';
    const QStringList rest = editMask.mid(i + 1).split(u';');
    // The blank character is the second part after the body; "_" stands in when that part is
    // absent or empty. The first part, on storing literals, is not used.
    if (i < editMask.size() && rest.size() >= 2 && !rest[1].isEmpty())
        blank = rest[1].front();

    const QString dateSep = dateSeparator();
    QString out;
    auto literal = [&out](QChar c) {
        if (isQtMaskCommand(c))
            out += u'\\';
        out += c;
    };
    for (int k = 0; k < body.size(); ++k) {
        const QChar c = body[k];
        switch (c.unicode()) {
        case '!': // leading-blank trimming: Qt keeps blanks where they are typed
            break;
        case '\\':
            if (k + 1 < body.size())
                literal(body[++k]);
            break;
        case '<':
            // "<>" ends case conversion, which Qt writes as "!". It has to be tested before a lone
            // "<", or the pair would be read as lower case followed by upper case.
            if (k + 1 < body.size() && body[k + 1] == u'>') {
                out += u'!';
                ++k;
            } else {
                out += u'<';
            }
            break;
        case '>':
            out += u'>';
            break;
        case 'L':
            out += u'A';
            break;
        case 'l':
            out += u'a';
            break;
        case 'A':
            out += u'N';
            break;
        case 'a':
            out += u'n';
            break;
        case 'C':
            out += u'X';
            break;
        case 'c':
            out += u'x';
            break;
        case '0':
            out += u'9';
            break;
        case '9':
            out += u'0';
            break;
        case '#':
            out += u'#';
            break;
        case '/':
            for (const QChar s : dateSep)
                literal(s);
            break;
        case '_':
            out += u' ';
            break;
        default:
            literal(c);
        }
    }
    return out + u';' + blank;
}

// A control without a field is read-only too, so nothing can be typed that has nowhere to go. This
// is worked out on each call, since it changes with the cursor and the field.
bool DBEdit::effectiveReadOnly() const
{
    const Field* f = field();
    return m_readOnly || !f || f->def().readOnly || f->kind() == FieldKind::Calculated ||
           f->kind() == FieldKind::Picture;
}

void DBEdit::applyFormat()
{
    const Field* f = field();
    // The input mask is in place only while the user can type. At other times the edit shows
    // display text, which need not fit the mask.
    const bool editing = f && hasFocus() && !effectiveReadOnly();
    QString mask = m_mask;
    if (mask.isEmpty() && f) {
        mask = f->def().editMask;
        // The standard date mask is exchanged for the one that follows the date format in force;
        // other masks are taken as they are.
        if (f->kind() == FieldKind::Date && mask == u"!99/99/0000;1;_"_s)
            mask = Format::dateMaskText();
    }
    const QString qtMask = editing ? qtInputMask(mask) : QString();
    // Setting a mask moves the cursor, so it is done only when the mask differs from the one
    // applied last.
    if (qtMask != m_appliedMask) {
        m_appliedMask = qtMask;
        setInputMask(qtMask);
    }
    if (qtMask.isEmpty()) {
        int length = m_maxLength;
        // A length set on the control wins over the field's size. Without one, a text field of
        // size 20 allows 20 characters, and other fields allow 32767, the default of QLineEdit.
        // Under a mask the mask itself limits the text.
        if (length <= 0)
            length = f && f->kind() == FieldKind::Text && f->def().size > 0 ? f->def().size : 32767;
        QLineEdit::setMaxLength(length);
    }
    QLineEdit::setReadOnly(effectiveReadOnly());
}

void DBEdit::refresh()
{
    if (m_updating)
        return;
    // Text that does not read stays as typed while its record is edited: showing the field
    // again would hide it, and the next store would not find it.
    if (m_pendingText && isEditing(table()) && field())
        return;
    // From here the typing is given up: the pending error is forgotten and the next store takes a
    // new snapshot of the field. applyFormat must come before setText, because the mask and the
    // length limit act on the text being set.
    QScopedValueRollback<bool> busy(m_updating, true);
    m_pendingText = false;
    m_pendingError.clear();
    m_valueBeforeSet = false;
    applyFormat();
    const Field* f = field();
    if (!f) {
        setText(QString());
        return;
    }
    const bool editing = hasFocus() && !effectiveReadOnly();
    const QString text = editing ? f->EditText() : f->DisplayText();
    // setText puts the cursor at the end, so while the user is editing, an unchanged text is left
    // alone and the cursor stays in place.
    if (text != this->text() || !editing)
        setText(text);
}

// With the mask "00.00.9999;_" an untouched edit returns "..". Taking out the literal "." leaves
// nothing, so the result is empty and the field gets cleared. With "12" typed, digits remain and
// the text is returned whole, literals included.
QString DBEdit::fieldText() const
{
    const QString typed = text();
    if (m_appliedMask.isEmpty())
        return typed;
    // A mask holding nothing but its literals means a blank field.
    const QString body = m_appliedMask.left(m_appliedMask.lastIndexOf(u';'));
    QString rest = typed;
    for (int i = 0; i < body.size(); ++i) {
        if (body[i] == u'\\' && i + 1 < body.size())
            rest.remove(body[++i]);
        else if (!isQtMaskCommand(body[i]))
            rest.remove(body[i]);
    }
    return rest.trimmed().isEmpty() ? QString() : typed;
}

bool DBEdit::ensureEditing()
{
    Table* t = table();
    if (!t || !field() || effectiveReadOnly())
        return false;
    return startEditing(t, m_updating);
}

void DBEdit::storeText(bool raise)
{
    Field* f = field();
    if (!f || effectiveReadOnly() || !isEditing(table())) {
        m_pendingText = false;
        return;
    }
    const QString value = fieldText();
    QScopedValueRollback<bool> busy(m_updating, true);
    if (!m_valueBeforeSet) {
        m_valueBefore = f->Value();
        m_valueBeforeSet = true;
    }
    try {
        if (value.isEmpty())
            f->Clear();
        else
            f->setAsString(value);
        // What reads as the field's kind may still be refused (a tax number's check digits).
        if (TextCheck) {
            if (const QString refused = TextCheck(value); !refused.isEmpty())
                throw ConvertError(refused);
        }
        m_pendingText = false;
        m_pendingError.clear();
    } catch (const VeltraError& e) {
        // Half-typed numbers and dates wait for the control to be left; meanwhile the field
        // holds what it held before the typing, never a readable beginning ("1,2" of "1,2,3").
        m_pendingText = true;
        m_pendingError = e.message();
        if (f->Value() != m_valueBefore)
            f->setValue(m_valueBefore);
        if (raise)
            throw;
    }
}

QString DBEdit::textError() const
{
    return m_pendingText && isEditing(table()) ? m_pendingError : QString();
}

bool DBEdit::leavingRefused()
{
    // The message is shown and the focus stays, whichever way the edit was to be left.
    return m_pendingText && !guarded([this] { commit(); });
}

bool DBEdit::focusNextPrevChild(bool next)
{
    // Returning true tells Qt that the Tab key has been dealt with, so the focus does not move on.
    if (leavingRefused())
        return true;
    return QLineEdit::focusNextPrevChild(next);
}

void DBEdit::commit()
{
    if (m_pendingText)
        storeText(true);
}

void DBEdit::onTextEdited()
{
    if (m_updating)
        return;
    // Catches edits that did not come through keyPressEvent, such as a paste from the context
    // menu. If the record cannot go into edit, the field is shown again and the typed text is
    // lost.
    if (!ensureEditing()) {
        guarded([this] { refresh(); });
        return;
    }
    storeText(false);
}

// The order matters: OnKeyDown first, then the check of pending text on Enter, then OnKeyPress,
// then putting the record into edit, and QLineEdit last. Each stage can end the key, and after
// each handler the control may be gone.
void DBEdit::keyPressEvent(QKeyEvent* event)
{
    QPointer<DBEdit> alive(this);
    if (OnKeyDown) {
        // The handler receives a copy of the key code and swallows the key by setting it to 0.
        int key = event->key();
        guarded([&] { OnKeyDown(this, key, event->modifiers()); });
        if (!alive)
            return;
        if (key == 0) {
            event->accept();
            return;
        }
    }
    QChar typed = typedChar(event->key(), event->text());
    // Checked before OnKeyPress, whose handler may move the focus on Enter; text that does not
    // read must hold the focus first.
    if (typed == QChar(13) && leavingRefused()) {
        event->accept();
        return;
    }
    if (!runKeyPress(this, OnKeyPress, typed)) {
        if (alive)
            event->accept();
        return;
    }
    if (typed == QChar(13)) {
        // If the handler moved the focus away, focusOutEvent has already dealt with the text.
        if (hasFocus())
            guarded([this] { commit(); });
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The record must be in edit before QLineEdit changes the text, otherwise a refused edit would
    // leave a stray character in view. Keys on a read-only edit pass through, as QLineEdit turns
    // typing down itself.
    if (changesText(event, typed) && !effectiveReadOnly() && !ensureEditing()) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

namespace {

/// Another window or a popup took the focus for a while: the control is not left.
bool onlyAway(const QFocusEvent* event)
{
    return event->reason() == Qt::ActiveWindowFocusReason ||
           event->reason() == Qt::PopupFocusReason;
}

} // namespace

void DBEdit::focusInEvent(QFocusEvent* event)
{
    // The edit already has the focus here, so refresh swaps the display text for the edit text and
    // applies the mask. Pending text is kept when the user merely comes back from another window
    // or a popup.
    if (!(onlyAway(event) && m_pendingText))
        guarded([this] { refresh(); });
    QLineEdit::focusInEvent(event);
}

void DBEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    // A masked field takes what is typed at its first free place, wherever it was clicked:
    // typing from the middle of an empty telephone mask would store the digits in the wrong
    // places. A click into what was typed already still puts the cursor there.
    if (m_appliedMask.isEmpty() || hasSelectedText())
        return;
    // With "12.__.____" in view the first free place is 3: a click at 7 moves the cursor back to
    // 3, and a click at 1 leaves it there. A full mask gives -1 and the click stands.
    const int free = firstFreePosition();
    if (free >= 0 && cursorPosition() > free)
        setCursorPosition(free);
}

int DBEdit::firstFreePosition() const
{
    // Needs an applied mask that is not empty; its last character is the blank that qtInputMask
    // appended.
    const QChar blank = m_appliedMask.back();
    const QString shown = displayText();
    // The literals of the mask are never the blank character: a blank in view is a free place.
    for (int i = 0; i < shown.size(); ++i) {
        if (shown[i] == blank)
            return i;
    }
    return -1;
}

void DBEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (onlyAway(event))
        return;
    if (m_pendingText && isEditing(table())) {
        // When this reports true, the text stays pending and no message is shown from here.
        if (checkMovesFocus())
            return;
        // Not left while the text does not read: the focus comes back and the message says why.
        guarded([this] { storeText(false); });
        if (m_pendingText) {
            // Copied first, because setFocus runs focusInEvent and with it refresh, which can
            // clear m_pendingError.
            const QString error = m_pendingError;
            setFocus(Qt::OtherFocusReason);
            showError(error);
            return;
        }
    }
    // The commit must come before the refresh, which resets the pending state. By now the focus is
    // gone, so refresh removes the mask and shows the display text.
    guarded([this] { commit(); });
    guarded([this] { refresh(); });
}

// --- DBMemo -------------------------------------------------------------------------------------

DBMemo::DBMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
    bind(this);
    // textChanged is emitted for changes made by the program as well, so m_updating has to tell
    // the user's typing from refresh. When the record cannot go into edit, the field's text is put
    // back.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_updating || isReadOnly())
            return;
        if (!ensureEditing()) {
            guarded([this] { refresh(); });
            return;
        }
        guarded([this] { storeText(); });
    });
}

void DBMemo::setDataSource(DataSource* source)
{
    FieldLink::setDataSource(source);
}

void DBMemo::setDataField(const QString& field)
{
    FieldLink::setDataField(field);
}

void DBMemo::refresh()
{
    if (m_updating)
        return;
    QScopedValueRollback<bool> busy(m_updating, true);
    const Field* f = field();
    const QString text = wholeCharacters(f ? f->AsString() : QString(), maxLength);
    // setPlainText resets the cursor and the undo history, so it is skipped when the text is the
    // same, as after the memo's own store.
    if (toPlainText() != text)
        setPlainText(text);
}

bool DBMemo::ensureEditing()
{
    Table* t = table();
    if (!t || !field())
        return false;
    return startEditing(t, m_updating);
}

void DBMemo::storeText()
{
    Field* f = field();
    if (!f || !isEditing(table()))
        return;
    QScopedValueRollback<bool> busy(m_updating, true);
    const QString text = toPlainText();
    if (text.isEmpty())
        f->Clear();
    else
        f->setAsString(text);
}

void DBMemo::keyPressEvent(QKeyEvent* event)
{
    QChar typed = typedChar(event->key(), event->text());
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && !wantTabs) {
        // The editor's own focusNextPrevChild keeps the focus in an editable text; the window's
        // tab order is what Tab and Shift+Tab follow here.
        QWidget::focusNextPrevChild(event->key() == Qt::Key_Tab &&
                                    !(event->modifiers() & Qt::ShiftModifier));
        event->accept();
        return;
    }
    QPointer<DBMemo> alive(this);
    if (!runKeyPress(this, OnKeyPress, typed)) {
        if (alive)
            event->accept();
        return;
    }
    if (!isReadOnly() && changesText(event, typed) && !ensureEditing()) {
        event->accept();
        return;
    }
    if (!isReadOnly() && typesIntoFullMemo(event, typed, room())) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void DBMemo::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
}

// Selected text counts as free, because typing or pasting replaces it. With a maxLength of 100,
// 100 characters present and 10 of them selected, the room is 100 - (100 - 10) = 10.
qsizetype DBMemo::room() const
{
    const QTextCursor cursor = textCursor();
    const qsizetype length = document()->characterCount() - 1; // without the closing paragraph
    return qMax<qsizetype>(0, maxLength -
                                  (length - (cursor.selectionEnd() - cursor.selectionStart())));
}

void DBMemo::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText() || isReadOnly()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // Cut before the text reaches the widget: laying out the whole of it is what takes long.
    const QString text = wholeCharacters(source->text(), room());
    // With room for 10 characters, the first 10 of a pasted 25 are inserted. The insertion emits
    // textChanged, which puts the record into edit and stores the text as typing does.
    if (!text.isEmpty())
        insertPlainText(text);
}

// --- DBCheckBox ---------------------------------------------------------------------------------

DBCheckBox::DBCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent)
{
    bind(this);
    connect(this, &QCheckBox::toggled, this, [this](bool on) {
        if (m_updating)
            return;
        Table* t = table();
        Field* f = field();
        const bool ok = t && f && guarded([&] {
                            QScopedValueRollback<bool> busy(m_updating, true);
                            t->Edit();
                            f->setAsFloat(on ? 1 : 0);
                        });
        if (!ok)
            guarded([this] { refresh(); });
    });
}

void DBCheckBox::setDataSource(DataSource* source)
{
    FieldLink::setDataSource(source);
}

void DBCheckBox::setDataField(const QString& field)
{
    FieldLink::setDataField(field);
}

void DBCheckBox::refresh()
{
    if (m_updating)
        return;
    QScopedValueRollback<bool> busy(m_updating, true);
    const Field* f = field();
    setChecked(f && f->AsFloat() == 1);
}

void DBCheckBox::keyPressEvent(QKeyEvent* event)
{
    QChar typed = typedChar(event->key(), event->text());
    QPointer<DBCheckBox> alive(this);
    if (!runKeyPress(this, OnKeyPress, typed)) {
        if (alive)
            event->accept();
        return;
    }
    QCheckBox::keyPressEvent(event);
}

// --- DBComboBox ---------------------------------------------------------------------------------

DBComboBox::DBComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    bind(this);
    // Both signals come from the user only: textEdited for typing and textActivated for picking an
    // item. The changes refresh makes do not emit them.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) { storeText(t); });
    connect(this, &QComboBox::textActivated, this, [this](const QString& t) { storeText(t); });
    // Adding the first item selects it; the box must go on showing the field.
    connect(model(), &QAbstractItemModel::rowsInserted, this, guard([this] { refresh(); }));
}

void DBComboBox::setDataSource(DataSource* source)
{
    FieldLink::setDataSource(source);
}

void DBComboBox::setDataField(const QString& field)
{
    FieldLink::setDataField(field);
}

void DBComboBox::refresh()
{
    if (m_updating)
        return;
    QScopedValueRollback<bool> busy(m_updating, true);
    const Field* f = field();
    const QString text = f ? f->AsString() : QString();
    // A value missing from the items gives -1, which also empties the text box. The text is
    // therefore compared and set after the index, so the box shows the field's value whether or
    // not it is an item.
    const int item = findText(text, Qt::MatchExactly);
    if (item != currentIndex())
        setCurrentIndex(item);
    if (currentText() != text)
        setEditText(text);
}

void DBComboBox::storeText(const QString& text)
{
    if (m_updating)
        return;
    Table* t = table();
    Field* f = field();
    if (!t || !f)
        return;
    const bool ok = guarded([&] {
        // Held inside the guarded body, so it is released before the refresh below; a refresh
        // under the flag would return at once and leave the refused text in view.
        QScopedValueRollback<bool> busy(m_updating, true);
        t->Edit();
        if (text.isEmpty())
            f->Clear();
        else
            f->setAsString(text);
    });
    if (!ok)
        guarded([this] { refresh(); });
}

void DBComboBox::keyPressEvent(QKeyEvent* event)
{
    QChar typed = typedChar(event->key(), event->text());
    QPointer<DBComboBox> alive(this);
    if (!runKeyPress(this, OnKeyPress, typed)) {
        if (alive)
            event->accept();
        return;
    }
    // Enter would pick the typed text again and so put the record into edit: it does nothing.
    if (typed == QChar(13) && !view()->isVisible())
        return;
    // On the closed list the arrows pick nothing, so that moving through a window never
    // changes a record: Alt+Down (or F4) opens the list, where they move and Enter picks.
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (!(event->modifiers() & Qt::AltModifier)) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QComboBox::keyPressEvent(event);
}

void DBComboBox::wheelEvent(QWheelEvent* event)
{
    // Nor does a wheel turned over it.
    event->ignore();
}

// --- DBLookupComboBox ---------------------------------------------------------------------------

DBLookupComboBox::DBLookupComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(true);
    lineEdit()->setReadOnly(true);
    lineEdit()->installEventFilter(this);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setUniformItemSizes(true);
    bind(this);
    // Only a pick from the open list activates: leaving the box, or Enter in it, never
    // chooses the title its text happens to match.
    disconnect(lineEdit(), SIGNAL(editingFinished()), this, nullptr);
    disconnect(lineEdit(), SIGNAL(returnPressed()), this, nullptr);
    connect(this, &QComboBox::activated, this, [this](int item) {
        m_typedItem = -1;
        if (!m_updating)
            choose(item);
    });
}

DBLookupComboBox::~DBLookupComboBox()
{
    for (const QMetaObject::Connection& c : std::as_const(m_listConnections))
        disconnect(c);
}

void DBLookupComboBox::setDataSource(DataSource* source)
{
    FieldLink::setDataSource(source);
}

void DBLookupComboBox::setDataField(const QString& field)
{
    // Forgetting the last value makes the next refresh position the list cursor even if the new
    // field holds the same text.
    m_lastValueSet = false;
    FieldLink::setDataField(field);
}

void DBLookupComboBox::setListSource(DataSource* source)
{
    for (const QMetaObject::Connection& c : std::as_const(m_listConnections))
        disconnect(c);
    m_listConnections.clear();
    m_list = source;
    m_listDirty = true;
    if (source) {
        // A change in the list only marks it; the rows are read when the popup, a key or listItems
        // needs them. Moving the list cursor does not change the rows, so scrolled is not
        // connected.
        auto dirty = [this] { m_listDirty = true; };
        m_listConnections << connect(source, &DataSource::dataSetChanged, this, dirty);
        m_listConnections << connect(source, &DataSource::dataSetReplaced, this, dirty);
        m_listConnections << connect(source, &DataSource::recordChanged, this, dirty);
    }
    m_lastValueSet = false;
    guarded([this] { refresh(); });
}

void DBLookupComboBox::setKeyField(const QString& field)
{
    m_keyField = field;
    m_listDirty = true;
    m_lastValueSet = false;
    guarded([this] { refresh(); });
}

void DBLookupComboBox::setListField(const QString& field)
{
    m_listField = field;
    m_listDirty = true;
    guarded([this] { refresh(); });
}

QStringList DBLookupComboBox::listItems()
{
    if (m_listDirty)
        reloadList();
    QStringList out;
    out.reserve(count());
    for (int i = 0; i < count(); ++i)
        out << itemText(i);
    return out;
}

// Keeps items and m_keys in step: item i belongs to the key m_keys[i]. The dirty mark is cleared
// at the start because showValue, called at the end, matches no item while it is set. A closed
// list or an unknown field name leaves both empty.
void DBLookupComboBox::reloadList()
{
    m_listDirty = false;
    QScopedValueRollback<bool> busy(m_updating, true);
    clear();
    m_keys.clear();
    Table* list = m_list ? m_list->DataSet() : nullptr;
    if (list && list->Active()) {
        const int key = list->schema().indexOf(m_keyField);
        // Without a list field the key itself is shown.
        const int shown = m_listField.isEmpty() ? key : list->schema().indexOf(m_listField);
        if (key >= 0 && shown >= 0) {
            // Read the rows in view without moving the list cursor.
            const int rows = list->viewRowCount();
            QStringList texts;
            texts.reserve(rows);
            m_keys.reserve(rows);
            for (int row = 0; row < rows; ++row) {
                // The row of a record still being inserted is left out of both lists, which is why
                // row numbers and item numbers may differ.
                if (list->isInsertRow(row))
                    continue;
                texts << list->displayTextAt(row, shown);
                m_keys << list->valueAt(row, key);
            }
            addItems(texts);
        }
    }
    showValue();
}

void DBLookupComboBox::showValue()
{
    QScopedValueRollback<bool> busy(m_updating, true);
    const Field* f = field();
    const QVariant value = f ? f->Value() : QVariant();
    int item = -1;
    // m_keys may be out of date while the list is dirty, so nothing is matched then. Keys are
    // compared as text, so a number 5 finds the key "5"; with duplicate keys the first item wins.
    if (!m_listDirty && !value.isNull()) {
        const QString text = value.toString();
        for (int i = 0; i < m_keys.size() && item < 0; ++i) {
            if (m_keys[i].toString() == text)
                item = i;
        }
    }
    if (item != currentIndex())
        setCurrentIndex(item);
    // A value without an item is shown as it stands only where the list shows keys anyway. Where
    // it shows another field, the box is left blank instead of presenting a key as a title.
    const bool keyShown =
        m_listField.isEmpty() || m_listField.compare(m_keyField, Qt::CaseInsensitive) == 0;
    const QString text = item >= 0 ? itemText(item) : keyShown && f ? f->AsString() : QString();
    if (currentText() != text)
        setEditText(text);
}

void DBLookupComboBox::followValue()
{
    const Field* f = field();
    if (!f) {
        m_lastValueSet = false;
        return;
    }
    const QString value = f->AsString();
    // refresh runs for many notifications that leave this value unchanged. Without this test each
    // of them would pull the list cursor back to the record after something else had moved it.
    if (m_lastValueSet && value == m_lastValue)
        return;
    m_lastValue = value;
    m_lastValueSet = true;
    Table* list = m_list ? m_list->DataSet() : nullptr;
    // A blank value names no record of the list: the list cursor stays.
    if (list && list->Active() && !f->IsNull() && !m_keyField.isEmpty())
        list->Locate(m_keyField, f->Value());
}

void DBLookupComboBox::refresh()
{
    if (m_updating || m_typedItem >= 0)
        return;
    showValue();
    followValue();
}

void DBLookupComboBox::choose(int item)
{
    Table* t = table();
    Field* f = field();
    if (!t || !f || item < 0 || item >= m_keys.size())
        return;
    const QVariant key = m_keys[item];
    QPointer<DBLookupComboBox> alive(this);
    const bool ok = guarded([&] {
        {
            // The flag covers only the store. It is released before Locate and OnClick, so
            // refreshes they cause take effect. Recording the value here keeps followValue from
            // locating the same record again.
            QScopedValueRollback<bool> busy(m_updating, true);
            t->Edit();
            f->setValue(key);
            m_lastValue = f->AsString();
            m_lastValueSet = true;
        }
        Table* list = m_list ? m_list->DataSet() : nullptr;
        if (list && list->Active())
            list->Locate(m_keyField, key);
        if (OnClick)
            OnClick(*this);
    });
    // OnClick may have deleted the control, hence the check. After a failure the item picked is
    // replaced by what the field really holds.
    if (alive && !ok)
        guarded([this] { refresh(); });
}

void DBLookupComboBox::showPopup()
{
    // reloadList ends with showValue itself, so the other branch covers only a list that is up to
    // date.
    if (m_listDirty)
        reloadList();
    else
        showValue();
    QComboBox::showPopup();
}

bool DBLookupComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // The text cannot be typed into: a click on it opens the list, as on the arrow.
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && isEnabled()) {
        setFocus(Qt::MouseFocusReason);
        showPopup();
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

void DBLookupComboBox::keyPressEvent(QKeyEvent* event)
{
    QChar typed = typedChar(event->key(), event->text());
    QPointer<DBLookupComboBox> alive(this);
    if (!runKeyPress(this, OnKeyPress, typed)) {
        if (alive)
            event->accept();
        return;
    }
    // Enter picks nothing: the window's handler moves on.
    if (typed == QChar(13))
        return;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Alt+Down (and F4) opens the list, where the arrows move and Enter picks; on the
        // closed list the arrows pick nothing, so that moving through the window never
        // chooses.
        if (event->modifiers() & Qt::AltModifier) {
            if (m_listDirty)
                reloadList();
            QComboBox::keyPressEvent(event);
            return;
        }
        event->accept();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        event->accept();
        return;
    default:
        break;
    }
    if (typed.unicode() >= 32 && typed.unicode() != 127 &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Typing picks the next title beginning with what was typed, as in a plain list.
        if (m_listDirty)
            reloadList();
        view()->setCurrentIndex(model()->index(currentIndex(), modelColumn()));
        view()->keyboardSearch(event->text());
        const int found = view()->currentIndex().row();
        if (found >= 0 && found != currentIndex()) {
            QScopedValueRollback<bool> busy(m_updating, true);
            setCurrentIndex(found);
            // Chosen when the lookup is left with it (Enter moves on too).
            m_typedItem = found;
        }
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void DBLookupComboBox::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    if (event->reason() == Qt::PopupFocusReason)
        return;
    const bool typed = m_typedItem >= 0;
    settleTyping();
    if (typed)
        guarded([this] { refresh(); });
}

void DBLookupComboBox::settleTyping()
{
    const int typed = std::exchange(m_typedItem, -1);
    if (typed >= 0 && typed == currentIndex() && !m_updating)
        choose(typed);
}

void DBLookupComboBox::wheelEvent(QWheelEvent* event)
{
    // A wheel turned over the closed list chooses nothing.
    event->ignore();
}

// --- DBImage ------------------------------------------------------------------------------------

DBImage::DBImage(QWidget* parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::StrongFocus);
    // An ignored size hint keeps a large picture from stretching the window's layout; the layout
    // alone decides the size of the box.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setMinimumSize(1, 1);
    bind(this);
}

void DBImage::setDataSource(DataSource* source)
{
    FieldLink::setDataSource(source);
}

void DBImage::setDataField(const QString& field)
{
    FieldLink::setDataField(field);
}

namespace {

/// What a picture may take decoded, at four bytes a pixel; Qt's reader is allowed as much.
constexpr qint64 largestPicture = qint64(1) << 30;

// Assembled byte by byte, so neither alignment nor the machine's byte order matters: 36 00 00 00
// in hexadecimal gives 54. The caller must make sure that four bytes exist from `at` on.
quint32 le32(const QByteArray& b, int at)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

quint16 le16(const QByteArray& b, int at)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return quint16(p[0] | (p[1] << 8));
}

QString tooLarge(qint64 width, qint64 height)
{
    return u"Resim çok büyük (%1 × %2)."_s.arg(width).arg(height);
}

bool tooLargeToDecode(qint64 width, qint64 height)
{
    // The limit is 268,435,456 pixels: 9000 × 8000 is 72,000,000 and passes, 20000 × 15000 is
    // 300,000,000 and does not. Sizes from a bitmap header reach at most 2^31 each, so the product
    // fits in 64 bits.
    return width * height > largestPicture / 4;
}

/// Checks a Windows bitmap against its own header before it is decoded: the reader would
/// otherwise fill what is missing of a bitmap cut short with whatever it finds.
QString bitmapError(const QByteArray& data)
{
    const QString invalid = u"Bitmap image is not valid"_s;
    // 26 bytes are the 14-byte file header and the smallest information header of 12. The larger
    // kind needs 14 + 40 = 54, which is tested below before its fields are read.
    if (data.size() < 26)
        return invalid;
    const quint32 fileSize = le32(data, 2);
    const quint32 pixelsAt = le32(data, 10);
    const quint32 infoSize = le32(data, 14);
    qint64 width = 0, height = 0;
    int bits = 0;
    quint32 compression = 0, imageSize = 0;
    if (infoSize == 12) {
        width = le16(data, 18);
        height = le16(data, 20);
        bits = le16(data, 24);
    } else if (infoSize >= 40 && data.size() >= 54) {
        width = qint32(le32(data, 18));
        height = qint32(le32(data, 22));
        bits = le16(data, 28);
        compression = le32(data, 30);
        imageSize = le32(data, 34);
    } else {
        return invalid;
    }
    // A negative height marks a bitmap stored from the top row down; only the magnitude counts for
    // the size.
    width = qAbs(width);
    height = qAbs(height);
    if (width == 0 || height == 0 || bits == 0)
        return invalid;
    if (tooLargeToDecode(width, height))
        return tooLarge(width, height);
    qint64 needed = 0;
    constexpr quint32 plain = 0, bitFields = 3, alphaBitFields = 6;
    if (compression == plain || compression == bitFields || compression == alphaBitFields) {
        // Each row is padded to a multiple of four bytes. A width of 5 at 24 bits is 120 bits,
        // giving (120 + 31) / 32 * 4 = 16 bytes; ten such rows with pixels starting at 54 need 214
        // bytes.
        const qint64 stride = (width * bits + 31) / 32 * 4;
        needed = qint64(pixelsAt) + stride * height;
    } else {
        // Run-length coded: only the sizes the header gives tell how much must be there.
        needed = imageSize > 0 ? qint64(pixelsAt) + imageSize : qint64(fileSize);
    }
    return data.size() < needed ? invalid : QString();
}

} // namespace

// Empty input gives a null picture without an error, while unreadable or oversized input gives a
// null picture with one. A caller who must tell the two apart has to pass `error`.
QPixmap DBImage::pictureOf(const QByteArray& bytes, QString* error)
{
    if (error)
        error->clear();
    if (bytes.isEmpty())
        return QPixmap();
    QByteArray data = bytes;
    if (data.size() > 8) {
        const auto* p = reinterpret_cast<const uchar*>(data.constData());
        const quint16 count = quint16(p[0] | (p[1] << 8));
        const quint16 type = quint16(p[2] | (p[3] << 8));
        const quint32 size =
            quint32(p[4]) | (quint32(p[5]) << 8) | (quint32(p[6]) << 16) | (quint32(p[7]) << 24);
        // The 8 leading bytes are dropped only when all three numbers agree: for 1008 bytes in
        // total the size must read 1000. Anything else is taken as picture data from its first
        // byte.
        if (count == 1 && type == 0x0100 && size == quint32(data.size() - 8))
            data = data.mid(8);
    }
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QPixmap();
    };
    if (data.startsWith("BM")) {
        const QString why = bitmapError(data);
        if (!why.isEmpty())
            return fail(why);
    }
    // A large bitmap (9000 x 8000 at 24 bits) is beyond Qt's default limit of 128 MB.
    static const bool limitRaised = [] {
        // The limit is given in megabytes, here 1024, and holds for the whole process, so a static
        // initialiser sets it once.
        QImageReader::setAllocationLimit(int(largestPicture / (1024 * 1024)));
        return true;
    }();
    Q_UNUSED(limitRaised);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The size is read without decoding, so an oversized picture of any format is refused before
    // memory is taken for it. A format that does not tell its size in advance is held back by the
    // reader's own limit.
    if (size.isValid() && tooLargeToDecode(size.width(), size.height()))
        return fail(tooLarge(size.width(), size.height()));
    QImage image = reader.read();
    if (image.isNull())
        return fail(u"Bitmap image is not valid"_s);
    return QPixmap::fromImage(std::move(image));
}

void DBImage::refresh()
{
    const Field* f = field();
    const QByteArray bytes = f && f->kind() == FieldKind::Picture ? f->AsBytes() : QByteArray();
    // Decoding is slow and notifications are frequent, so the same bytes are not decoded twice.
    if (m_shown && bytes == m_shownBytes)
        return;
    m_shown = true;
    // Remembered before decoding, so a broken picture reports its error once and not at each later
    // notification. The box has already been emptied by showPicture when the error is thrown.
    m_shownBytes = bytes;
    QString error;
    m_picture = pictureOf(bytes, &error);
    showPicture();
    if (!error.isEmpty())
        throw VeltraError(error);
}

void DBImage::showPicture()
{
    if (m_picture.isNull()) {
        clear();
        return;
    }
    const QSize box = contentsRect().size();
    if (box.width() <= 0 || box.height() <= 0) {
        setPixmap(m_picture);
        return;
    }
    // Scaled from the full picture each time, so repeated resizing does not lose quality. An 800 ×
    // 600 picture in a box of 200 × 200 is shown at 200 × 150.
    setPixmap(m_picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void DBImage::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    showPicture();
}

void DBImage::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Accepted before the handler runs, so nothing here uses the event or the control after it
    // returns.
    event->accept();
    if (OnDblClick)
        guarded([this] { OnDblClick(*this); });
}

void DBImage::keyPressEvent(QKeyEvent* event)
{
    QChar typed = typedChar(event->key(), event->text());
    QPointer<DBImage> alive(this);
    if (!runKeyPress(this, OnKeyPress, typed)) {
        if (alive)
            event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}
