#pragma once

#include "controls/form.h"

class Table;
class DataSource;
class DBGrid;
class DBNavigator;
class QToolBar;

/// The list of units of measure: owns the one cursor on Birimler.db, which the stock card's
/// unit combo and the invoice lines' unit column read. Units are added, changed and deleted
/// in the grid itself.
class TBirimForm1 final : public Form
{
    Q_OBJECT

public:
    explicit TBirimForm1(Forms& forms, QWidget* parent = nullptr);
    /// A record in edit with changes is asked about before the window closes.
    bool FormCloseQuery() override;

    Table* Table1 = nullptr;
    DataSource* DataSource1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    DBNavigator* DBNavigator1 = nullptr;
    DBGrid* DBGrid1 = nullptr;
};
