/*
 * Builds the logon dialog and leaves the decision to UserLogon. The combo box holds the users
 * UserLogon returns, each with its PrKey as item data. OK hands the chosen key and the typed
 * password to UserLogon::accept, and the dialog closes only when that succeeds.
 */
#include "users/LogonDialog.h"

#include "users/Logon.h"
#include "util/DialogKeys.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelbra {

LogonDialog::LogonDialog(UserLogon &logon, QWidget *parent) : QDialog(parent), m_logon(logon) {
    setObjectName(QStringLiteral("frmUserLogon"));
    setWindowTitle(QStringLiteral("Вход в программу"));
    auto *lay = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Введите пароль для входа в программу!"), this);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    lay->addWidget(title);
    auto *grid = new QGridLayout;
    cbbxUser = new QComboBox(this);
    cbbxUser->setObjectName(QStringLiteral("cbbxUser"));
    cbbxUser->setEditable(false);
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    grid->addWidget(new QLabel(QStringLiteral("Пользователь:"), this), 0, 0);
    grid->addWidget(cbbxUser, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Пароль:"), this), 1, 0);
    grid->addWidget(edtPassword, 1, 1);
    lay->addLayout(grid);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    makeOkCancel(this, btnOK, btnCancel);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    lay->addLayout(buttons);
    // Width at least 340 pixels, height as hinted: a 300x120 hint gives a fixed 340x120.
    setFixedSize(sizeHint().expandedTo(QSize(340, 0)));

    edtPassword->clear();
    const QVector<LogonUser> users = m_logon.visibleUsers();
    for (const LogonUser &u : users)
        cbbxUser->addItem(u.name, u.PrKey);
    cbbxUser->setCurrentIndex(m_logon.initialSelection(users));

    enterMovesFocus(cbbxUser);
    enterMovesFocus(edtPassword);
    connect(btnOK, &QPushButton::clicked, this, &LogonDialog::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void LogonDialog::btnOKClick() {
    const int i = cbbxUser->currentIndex();
    // An empty list leaves no current index, so -1 is passed as the key.
    const int key = i < 0 ? -1 : cbbxUser->itemData(i).toInt();
    if (m_logon.accept(key, edtPassword->text()))
        accept();
}

bool LogonDialog::logon(StoreSession &ds, Interaction &ui, QWidget *parent) {
    UserLogon logon(ds, ui);
    // The lambda, when called, makes a modal dialog over this logon object and reports whether it
    // was accepted.
    return logon.logon([&] {
        LogonDialog dlg(logon, parent);
        return dlg.exec() == QDialog::Accepted;
    });
}

} // namespace kelbra
