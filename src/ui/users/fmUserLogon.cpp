/*
 * Builds the program's logon dialog around a TUserLogon. The list shows the users VisibleUsers
 * returns, with each user's PrKey stored as item data. OK passes the selected key and the typed
 * password to Accept, and the dialog closes only on success.
 */
#include "users/fmUserLogon.h"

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

TfrmUserLogon::TfrmUserLogon(TUserLogon &logon, QWidget *parent) : QDialog(parent), m_logon(logon) {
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
    MakeOkCancel(this, btnOK, btnCancel);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    lay->addLayout(buttons);
    // Fixed size: the hinted height, with the width raised to 340 when the hint is narrower.
    setFixedSize(sizeHint().expandedTo(QSize(340, 0)));

    edtPassword->clear();
    const QVector<TLogonUser> users = m_logon.VisibleUsers();
    for (const TLogonUser &u : users)
        cbbxUser->addItem(u.Name, u.PrKey);
    // InitialSelection picks the starting row from the same list that filled the combo box, so its
    // index matches the items.
    cbbxUser->setCurrentIndex(m_logon.InitialSelection(users));

    EnterMovesFocus(cbbxUser);
    EnterMovesFocus(edtPassword);
    connect(btnOK, &QPushButton::clicked, this, &TfrmUserLogon::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmUserLogon::btnOKClick() {
    const int i = cbbxUser->currentIndex();
    // No selection, as with no visible users, gives index -1 and key -1.
    const int key = i < 0 ? -1 : cbbxUser->itemData(i).toInt();
    if (m_logon.Accept(key, edtPassword->text()))
        accept();
}

bool TfrmUserLogon::Logon(TdtmdlDataStoreProto &ds, Interaction &ui, QWidget *parent) {
    TUserLogon logon(ds, ui);
    // When called, the lambda builds a modal dialog over this TUserLogon and returns true only for
    // OK.
    return logon.Logon([&] {
        TfrmUserLogon dlg(logon, parent);
        return dlg.exec() == QDialog::Accepted;
    });
}

} // namespace kelbra
