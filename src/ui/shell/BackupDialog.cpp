/*
 * Builds the backup dialog: one label and one restore button for each of the three kinds of copy,
 * plus a button that makes a current copy now. Both actions hand their work to runClosed, which
 * wraps it in a wait cursor and passes it to the caller's StoreClosedRunner if one was given, or
 * else runs it in place. After each action refresh reads the copy times again from the store path,
 * so the labels show what the action left behind.
 */
#include "shell/BackupDialog.h"

#include "util/Interaction.h"
#include "util/WaitCursor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelbra {

namespace {
// Index i means the same kind in kKinds, kKindNames, lblCopies and btnRestore, so these arrays
// must keep one order.
const BackupType kKinds[3] = {BackupType::btReserv, BackupType::btYesterday, BackupType::btWeek};
const char *const kKindNames[3] = {"Текущая копия", "Вчерашняя копия", "Еженедельная копия"};
} // namespace

BackupDialog::BackupDialog(StoreSession &ds, Interaction &ui, const QString &caption,
                           const QString &storePath, StoreClosedRunner runClosed, QWidget *parent)
    : QDialog(parent), m_ds(ds), m_ui(ui), m_caption(caption), m_storePath(storePath),
      m_runClosed(std::move(runClosed)) {
    setObjectName(QStringLiteral("frmBackups"));
    setWindowTitle(QStringLiteral("Резервные копии"));
    auto *lay = new QVBoxLayout(this);
    lblStore = new QLabel(QStringLiteral("База данных: «%1»").arg(caption), this);
    lay->addWidget(lblStore);
    auto *grid = new QGridLayout;
    for (int i = 0; i < 3; ++i) {
        lblCopies[i] = new QLabel(this);
        btnRestore[i] = new QPushButton(QStringLiteral("Восстановить..."), this);
        // Each button's object name ends in its kind's folder name, so every button can be found
        // by a name of its own.
        btnRestore[i]->setObjectName(QStringLiteral("btnRestore%1").arg(backupKindFolder(kKinds[i])));
        btnRestore[i]->setAutoDefault(false);
        grid->addWidget(lblCopies[i], i, 0);
        grid->addWidget(btnRestore[i], i, 1);
        // The index is captured by value, so each button restores its own kind.
        connect(btnRestore[i], &QPushButton::clicked, this, [this, i] { restoreClick(i); });
    }
    lay->addLayout(grid);
    auto *row = new QHBoxLayout;
    btnBackupNow = new QPushButton(QStringLiteral("Сделать копию сейчас"), this);
    btnBackupNow->setObjectName(QStringLiteral("btnBackupNow"));
    btnBackupNow->setAutoDefault(false);
    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    row->addWidget(btnBackupNow);
    row->addStretch();
    row->addWidget(btnClose);
    lay->addLayout(row);
    connect(btnBackupNow, &QPushButton::clicked, this, &BackupDialog::backupNowClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // The labels are filled before the dialog is first shown.
    refresh();
}

void BackupDialog::refresh() {
    for (int i = 0; i < 3; ++i) {
        // When a kind has no copy, the time is invalid and the label reads "нет" instead of a
        // time.
        const QDateTime t = backupCopyTime(m_storePath, backupKindFolder(kKinds[i]));
        lblCopies[i]->setText(QString::fromUtf8(kKindNames[i]) + QStringLiteral(": ") +
                              (t.isValid() ? backupTimeText(t) : QStringLiteral("нет")));
    }
}

// The result is the runner's own result. Without a runner the work runs in place and the result is
// true. The wait cursor lasts only while the work runs.
bool BackupDialog::runClosed(const std::function<void()> &work) {
    const auto waiting = [&] {
        const WaitCursor wait;
        work();
    };
    if (m_runClosed)
        return m_runClosed(waiting);
    waiting();
    return true;
}

void BackupDialog::backupNowClick() {
    StoreOutcome r;
    // When the runner returns false, no message is shown and the labels are left as they were.
    if (!runClosed([&] { r = backupNow(m_ds, m_storePath, m_caption); }))
        return;
    m_ui.message(windowTitle(), r.text, r.ok ? MsgIcon::Information : MsgIcon::Error);
    refresh();
}

void BackupDialog::restoreClick(int kind) {
    // askAndRestore asks its own question, and its restore goes through the same runClosed. The
    // labels are refreshed whatever the answer was.
    askAndRestore(m_ds, m_ui, m_storePath, m_caption, backupKindFolder(kKinds[kind]),
                  [this](const std::function<void()> &work) { return runClosed(work); });
    refresh();
}

} // namespace kelbra
