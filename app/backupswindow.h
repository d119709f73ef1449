#pragma once

#include "data/backup.h"

#include <QDialog>

class Forms;
class QLabel;
class QPushButton;
class QTableWidget;

/// "Ayarlar > Yedekler": the copies of the data directory with what each holds, a copy taken
/// now, and a copy put back in place of the tables (the running program's windows close
/// first and its tables open again afterwards).
class BackupsWindow final : public QDialog
{
    Q_OBJECT

public:
    BackupsWindow(Forms& forms, const QString& dataDir, QWidget* parent = nullptr);

    /// Shows the window modally through the Dialogs seam.
    static void open(Forms& forms, QWidget* parent);

    /// The copies as the list shows them, oldest first.
    const QList<Backup::Copy>& copies() const { return m_copies; }
    /// Reads the copies again.
    void refresh();
    /// "Şimdi Yedekle".
    void backUpNow();
    /// "Geri Yükle": the chosen copy, after a question.
    void restoreChosen();

private:
    Forms& m_forms;
    QString m_dir;
    QList<Backup::Copy> m_copies;
    QTableWidget* m_list = nullptr;
    QLabel* m_info = nullptr;
    QPushButton* m_now = nullptr;
    QPushButton* m_restore = nullptr;
    QPushButton* m_close = nullptr;
};
