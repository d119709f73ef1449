#pragma once

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "controls/datasource.h"

/// Record navigator: buttons that move, insert, delete, edit, post, cancel and refresh on a
/// data source's cursor, enabled according to the cursor's state and place.
class DBNavigator : public QWidget
{
    Q_OBJECT

public:
    enum Button {
        nbFirst,
        nbPrior,
        nbNext,
        nbLast,
        nbInsert,
        nbDelete,
        nbEdit,
        nbPost,
        nbCancel,
        nbRefresh
    };
    explicit DBNavigator(QWidget* parent = nullptr);
    ~DBNavigator() override;

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_source; }
    /// The buttons shown, left to right in the order of Button.
    void setVisibleButtons(const QList<Button>& buttons);
    /// One hint per button kind in Button order; the standard English hints by default.
    void setHints(const QStringList& hints);
    void setShowHint(bool show);
    /// Delete asks "Delete record?" (OK/Cancel) first.
    void setConfirmDelete(bool confirm);
    QToolButton* button(Button b) const;
    /// Presses a button (as a click does).
    void BtnClick(Button b);

    /// Runs before each button's action (also a delete the user then declines).
    std::function<void(DBNavigator&, Button)> BeforeAction;
    /// Runs after a button's action went through.
    std::function<void(DBNavigator&, Button)> OnClick;

    static QStringList standardHints();

private:
    void updateButtons();
    void applyHints();
    void act(Button b);
    QPointer<DataSource> m_source;
    QList<QMetaObject::Connection> m_connections;
    QList<QToolButton*> m_buttons;
    QStringList m_hints;
    bool m_showHint = true;
    bool m_confirmDelete = true;
};
