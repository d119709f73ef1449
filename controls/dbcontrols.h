#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include "controls/datasource.h"
#include "controls/keys.h"

/// Shared binding of a control to one field of a data source.
class FieldLink
{
public:
    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_source; }
    void setDataField(const QString& field);
    QString dataField() const { return m_field; }
    /// The bound field, nullptr when unbound or the cursor is closed.
    Field* field() const;
    Table* table() const;
    /// The conversion error of the control's own text while it does not read as the field's
    /// kind ("'1,2,3' is not a valid floating point value"); empty when it reads.
    virtual QString textError() const { return QString(); }
    /// Takes into the field what the user typed and has not handed over yet (a title typed
    /// into a lookup that is still being typed); before a store.
    virtual void settleTyping() {}

protected:
    /// Drops the connections before the control's widget part is torn down.
    virtual ~FieldLink();
    /// Called when the bound field's value or the record changed: show it again.
    virtual void refresh() = 0;
    /// Connects the data source's notifications to refresh(); the control passes itself.
    void bind(QObject* control);

private:
    QPointer<DataSource> m_source;
    QString m_field;
    QObject* m_control = nullptr;
    QList<QMetaObject::Connection> m_connections;
};

/// Single-line data-aware edit: the display format while browsing, the edit format and edit
/// mask while editing, the field's size as maximum length. Typing puts the record into edit;
/// the text goes into the field as it is typed (and when the control is left).
class DBEdit : public QLineEdit, public FieldLink
{
    Q_OBJECT

public:
    explicit DBEdit(QWidget* parent = nullptr);
    void setDataSource(DataSource* source);
    void setDataField(const QString& field);
    void setReadOnly(bool readOnly);
    /// Maximum characters typed; 0 = the field's size.
    void setMaxLength(int length);
    /// The edit mask to use instead of the field's ("!\ 9(999\)000-0000;1;_").
    void setEditMask(const QString& mask);
    /// Stores text typed but not stored yet (a number or date that did not read), raising the
    /// conversion error; what leaving the control or Enter does.
    void commit();
    QString textError() const override;

    /// The input mask of QLineEdit for an edit mask ("!99/99/0000;1;_" gives "09.09.9999;_" in
    /// Turkish): optional and required digits swapped, '/' the regional date separator.
    static QString qtInputMask(const QString& editMask);

    KeyPressHandler OnKeyPress;
    KeyDownHandler OnKeyDown;
    /// A check of the typed text beyond its field's kind (a tax number's check digits): the
    /// refusal's message, empty when the text may go in. A text refused waits like one that does
    /// not read: the field keeps what it held, and the control is not left while it stays.
    std::function<QString(const QString& text)> TextCheck;

protected:
    void refresh() override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    /// The first position of a masked text that holds nothing typed yet; -1 when full.
    int firstFreePosition() const;
    void storeText(bool raise);
    bool leavingRefused();
    void applyFormat();
    bool ensureEditing();
    bool effectiveReadOnly() const;
    QString fieldText() const;
    void onTextEdited();
    int m_maxLength = 0;
    QString m_mask;
    QString m_appliedMask;
    bool m_updating = false;
    bool m_readOnly = false;
    bool m_pendingText = false; ///< typed text the field could not take yet
    QString m_pendingError;     ///< why it could not
    /// The field's value before the user began typing here: what the field holds again while
    /// the text does not read, so that no readable beginning of it is ever stored.
    QVariant m_valueBefore;
    bool m_valueBeforeSet = false;
};

/// Multi-line data-aware memo. It holds at most `maxLength` characters, like a single-line
/// edit: what is pasted, typed or shown beyond that is cut off at a whole character, since the
/// text widget takes many seconds to lay out a line of some hundred thousand characters.
class DBMemo : public QPlainTextEdit, public FieldLink
{
    Q_OBJECT

public:
    static constexpr int maxLength = 32767;
    explicit DBMemo(QWidget* parent = nullptr);
    void setDataSource(DataSource* source);
    void setDataField(const QString& field);
    /// Enter: the handler runs first; unless swallowed the memo takes the line break (which
    /// puts the record into edit).
    KeyPressHandler OnKeyPress;
    /// Tab moves to the next control instead of typing a tab.
    bool wantTabs = false;

protected:
    void refresh() override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void storeText();
    /// Characters that may still go in, the selection being replaced counted as free.
    qsizetype room() const;
    bool ensureEditing();
    bool m_updating = false;
};

/// Data-aware combo box with a fixed list of items and free typing; stores the text itself.
class DBComboBox : public QComboBox, public FieldLink
{
    Q_OBJECT

public:
    explicit DBComboBox(QWidget* parent = nullptr);
    void setDataSource(DataSource* source);
    void setDataField(const QString& field);
    KeyPressHandler OnKeyPress;

protected:
    void refresh() override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void storeText(const QString& text);
    bool m_updating = false;
};

/// Data-aware check box over a number field: checked stores 1, unchecked 0; a blank reads
/// unchecked. Clicking or Space puts the record into edit.
class DBCheckBox : public QCheckBox, public FieldLink
{
    Q_OBJECT

public:
    explicit DBCheckBox(const QString& text, QWidget* parent = nullptr);
    void setDataSource(DataSource* source);
    void setDataField(const QString& field);
    KeyPressHandler OnKeyPress;

protected:
    void refresh() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_updating = false;
};

/// Lookup combo: lists `ListField` of every record of `ListSource` (in its order and within
/// its filter) and stores the chosen `KeyField` value into the bound field; choosing moves the
/// list cursor to the first record whose key equals the choice. Whenever the bound field's value
/// differs from the one seen before, the list cursor is moved to the first record equal to it
/// (exact, letter case included); it stays where it is when none matches.
class DBLookupComboBox : public QComboBox, public FieldLink
{
    Q_OBJECT

public:
    explicit DBLookupComboBox(QWidget* parent = nullptr);
    ~DBLookupComboBox() override;
    void setDataSource(DataSource* source);
    void setDataField(const QString& field);
    void setListSource(DataSource* source);
    DataSource* ListSource() const { return m_list; }
    void setKeyField(const QString& field);
    void setListField(const QString& field);
    /// The texts the list offers now (filled from the list cursor when it changed).
    QStringList listItems();
    /// A title typed and not yet left is chosen now.
    void settleTyping() override;

    /// After the user picked a value from the open list, or left the lookup with a title
    /// typed, and it was stored. Nothing else (focus, arrows, a list that changed) runs it.
    std::function<void(DBLookupComboBox&)> OnClick;
    KeyPressHandler OnKeyPress;

protected:
    void refresh() override;
    void keyPressEvent(QKeyEvent* event) override;
    void showPopup() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void reloadList();
    void choose(int item);
    void followValue();
    void showValue();
    QPointer<DataSource> m_list;
    QList<QMetaObject::Connection> m_listConnections;
    QVariantList m_keys;
    QString m_keyField, m_listField;
    QString m_lastValue;
    bool m_lastValueSet = false;
    bool m_updating = false;
    bool m_listDirty = true;
    /// The item typing moved to, chosen when the lookup is left with it.
    int m_typedItem = -1;
};

/// Data-aware picture box: shows a picture field's bytes as a picture (a 8-byte graphic header
/// in front of the bitmap is skipped). Content that is no picture, or a bitmap shorter than its
/// header says, is reported by the default error display ("Bitmap image is not valid") when the
/// box comes to show it; a picture that would take more than 1 GB decoded is refused with
/// "Resim çok büyük (9000 × 40000).". The field keeps its bytes either way.
class DBImage : public QLabel, public FieldLink
{
    Q_OBJECT

public:
    explicit DBImage(QWidget* parent = nullptr);
    void setDataSource(DataSource* source);
    void setDataField(const QString& field);
    std::function<void(DBImage&)> OnDblClick;
    KeyPressHandler OnKeyPress;
    /// The picture the field holds, null when blank or not a picture; `error` then says why
    /// (empty for blank content).
    static QPixmap pictureOf(const QByteArray& bytes, QString* error = nullptr);

protected:
    void refresh() override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPicture();
    QPixmap m_picture;
    QByteArray m_shownBytes; ///< the content last shown: a bad picture is reported once
    bool m_shown = false;
};
