#pragma once

#include <QToolButton>

#include "controls/form.h"

class Table;
class DataSource;
class DBEdit;
class QLabel;

/// The company information window: the user's own company details in Ayar.db's first record.
class TBilgiForm4 final : public Form
{
    Q_OBJECT

public:
    explicit TBilgiForm4(Forms& forms, QWidget* parent = nullptr);

    Table* Table1 = nullptr;
    DataSource* DataSource1 = nullptr;
    DBEdit* DBEdit1 = nullptr;  // Unvan
    DBEdit* DBEdit2 = nullptr;  // Yetkili
    DBEdit* DBEdit3 = nullptr;  // Adres1
    DBEdit* DBEdit4 = nullptr;  // Adres2
    DBEdit* DBEdit5 = nullptr;  // Sehir
    DBEdit* DBEdit6 = nullptr;  // Telefon
    DBEdit* DBEdit8 = nullptr;  // Update
    DBEdit* DBEdit9 = nullptr;  // Vdairesi
    DBEdit* DBEdit10 = nullptr; // Vno
    DBEdit* DBEdit11 = nullptr; // Ilce
    DBEdit* DBEdit12 = nullptr; // Il
    DBEdit* DBEdit13 = nullptr; // Eposta
    DBEdit* DBEdit14 = nullptr; // EFaturaOnek
    DBEdit* DBEdit15 = nullptr; // EArsivOnek
    QToolButton* SpeedButton1 = nullptr;

    void SpeedButton1Click();
    void Table1AfterEdit();
    void Table1AfterPost();

protected:
    void paintEvent(QPaintEvent* event) override;
};
