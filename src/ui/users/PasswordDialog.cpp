/*
 * Builds a two-field password dialog whose OK button depends on the mode: modAccept checks the
 * first field against the stored form in Password, while modEnter has checkPasswordEntry validate
 * the typed pair. The static entry points always use modEnter. enterPassword goes through
 * enterNewPassword and turns the accepted text into its stored form with hashUserPassword.
 */
#include "users/PasswordDialog.h"

#include "users/Logon.h"
#include "users/UserRules.h"
#include "util/DialogKeys.h"
#include "util/Errors.h"
#include "util/Interaction.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace kelbra {

PasswordDialog::PasswordDialog(Interaction &ui, QWidget *parent) : QDialog(parent), m_ui(ui) {
    setObjectName(QStringLiteral("frmEnterPassword"));
    setWindowTitle(QStringLiteral("Введите пароль!"));
    auto *lay = new QHBoxLayout(this);
    auto *picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    lay->addWidget(picture, 0, Qt::AlignTop);
    auto *right = new QVBoxLayout;
    auto *grid = new QGridLayout;
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    edtConfirm = new QLineEdit(this);
    edtConfirm->setObjectName(QStringLiteral("edtConfirm"));
    edtConfirm->setEchoMode(QLineEdit::Password);
    grid->addWidget(new QLabel(QStringLiteral("Пароль:"), this), 0, 0);
    grid->addWidget(edtPassword, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Повтор:"), this), 1, 0);
    grid->addWidget(edtConfirm, 1, 1);
    right->addLayout(grid);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    makeOkCancel(this, btnOK, btnCancel);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    right->addLayout(buttons);
    lay->addLayout(right);
    setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
    enterMovesFocus(edtPassword);
    enterMovesFocus(edtConfirm);
    connect(btnOK, &QPushButton::clicked, this, &PasswordDialog::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void PasswordDialog::btnOKClick() {
    if (mode == modAccept) {
        // A wrong password keeps the dialog open with both fields as typed.
        if (!checkUserPassword(edtPassword->text(), Password)) {
            m_ui.error(QStringLiteral("Пароль неверен!"));
            return;
        }
        accept();
        return;
    }
    try {
        // Throws UserError when the pair is rejected; its message is the one shown below.
        checkPasswordEntry(edtPassword->text(), edtConfirm->text());
    } catch (const UserError &e) {
        m_ui.error(e.message());
        // Both fields are emptied so that the pair is typed again from the start.
        edtPassword->clear();
        edtConfirm->clear();
        edtPassword->setFocus();
        return;
    }
    accept();
}

bool PasswordDialog::enterNewPassword(Interaction &ui, QWidget *AOwner, QString &iPassword) {
    PasswordDialog dlg(ui, AOwner);
    dlg.mode = modEnter;
    // The incoming value prefills the first field while the confirmation starts empty, so it must
    // be typed again.
    dlg.edtPassword->setText(iPassword);
    dlg.edtConfirm->clear();
    dlg.edtPassword->setFocus();
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // iPassword changes only on OK; a cancel leaves the caller's value as it was.
    iPassword = dlg.edtPassword->text();
    return true;
}

bool PasswordDialog::enterPassword(Interaction &ui, QWidget *AOwner, QString &iPassword) {
    if (!enterNewPassword(ui, AOwner, iPassword))
        return false;
    // The caller receives the hash, not the typed text.
    iPassword = hashUserPassword(iPassword);
    return true;
}

} // namespace kelbra
