#pragma once

#include <QDate>
#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

/// What an invoice is written as the first time its e-invoice is written: the scenario
/// (TEMELFATURA, TICARIFATURA, EARSIVFATURA), the type (SATIS, IADE) and, for a return, the GİB
/// number and date of the invoice returned. Enter or "Tamam" takes them, Esc or "Vazgeç" not.
class TEFaturaForm1 final : public QDialog
{
    Q_OBJECT

public:
    struct Choice
    {
        QString senaryo;
        QString tip;
        QString iadeGibNo;
        QDate iadeTarih;
    };
    /// Starts with `start`; a customer who takes no e-Fatura can be written as e-Arşiv only.
    TEFaturaForm1(const Choice& start, bool eArsivOnly, QWidget* parent = nullptr);
    /// What the user chose (read after the dialog was accepted). The return's fields are blank
    /// for a sale.
    Choice choice() const;
    /// The date typed for the return does not read: what is wrong, empty when it reads.
    QString inputError() const;

    QComboBox* ComboBox1 = nullptr; ///< Senaryo
    QComboBox* ComboBox2 = nullptr; ///< Fatura tipi
    QLineEdit* Edit1 = nullptr;     ///< İade edilen faturanın GİB numarası
    QLineEdit* Edit2 = nullptr;     ///< İade edilen faturanın tarihi
    QPushButton* Button1 = nullptr; ///< "Tamam"
    QPushButton* Button2 = nullptr; ///< "Vazgeç"

private:
    void typeChanged();
    void tryAccept();
};

/// The invoices whose e-invoices the register writes at once: those dated from one day to
/// another. Enter or "Tamam" takes them, Esc or "Vazgeç" not.
class TEFaturaTopluForm1 final : public QDialog
{
    Q_OBJECT

public:
    TEFaturaTopluForm1(const QDate& from, const QDate& to, QWidget* parent = nullptr);
    QDate from() const;
    QDate to() const;

    QLineEdit* Edit1 = nullptr; ///< first day
    QLineEdit* Edit2 = nullptr; ///< last day
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

private:
    void tryAccept();
};
