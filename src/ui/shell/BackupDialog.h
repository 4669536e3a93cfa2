#pragma once
// "Сервис → Резервные копии…": the open store's three copies with their times, a current copy
// made now, and the restore from one of them after the question that names the copy's time.
// The store is closed for both through the main window's runner and opened again after.
#include "store/Backup.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace kelbra {

class Interaction;
class StoreSession;

class BackupDialog : public QDialog {
    Q_OBJECT
public:
    BackupDialog(StoreSession &ds, Interaction &ui, const QString &caption, const QString &storePath,
                 StoreClosedRunner runClosed, QWidget *parent = nullptr);

    QLabel *lblStore;
    QLabel *lblCopies[3]; // current, yesterday's, weekly
    QPushButton *btnBackupNow;
    QPushButton *btnRestore[3];
    QPushButton *btnClose;

private:
    void refresh();
    bool runClosed(const std::function<void()> &work);
    void backupNowClick();
    void restoreClick(int kind);

    StoreSession &m_ds;
    Interaction &m_ui;
    QString m_caption;
    QString m_storePath;
    StoreClosedRunner m_runClosed;
};

} // namespace kelbra
