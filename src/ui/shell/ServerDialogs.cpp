/*
 * Builds the two server dialogs and runs them modally through their static run functions.
 * MasterSetupDialog hands the server address and the SYSDBA password to setUpMaster and reports
 * the result. ServerLogonDialog hands the login and password to logOnToServer and remembers the
 * login in the session's ini file. On any exception both dialogs stay open and show its text
 * through the Interaction; they accept only on success, which is what a true from run means.
 */
#include "shell/ServerDialogs.h"

#include "store/MasterSetup.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/DialogKeys.h"
#include "util/ErrorText.h"
#include "util/Interaction.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelbra {

namespace {
// Fills ok and cancel through makeOkCancel and right-aligns them behind a stretch; the caller adds
// the row to its own layout.
QHBoxLayout *okCancelRow(QDialog *dlg, QPushButton *&ok, QPushButton *&cancel) {
    auto *row = new QHBoxLayout;
    row->addStretch();
    makeOkCancel(dlg, ok, cancel);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}
} // namespace

MasterSetupDialog::MasterSetupDialog(StoreSession &ds, Interaction &ui, bool required, QWidget *parent)
    : QDialog(parent), m_ds(ds), m_ui(ui) {
    setObjectName(QStringLiteral("frmMasterSetup"));
    setWindowTitle(QStringLiteral("Настройка сервера Мастера"));
    auto *lay = new QVBoxLayout(this);
    auto *text = new QLabel(
        (required
             ? QStringLiteral("Сервер базы данных этого Мастера ещё не настроен.")
             : QStringLiteral("Программа входит на сервер как его администратор SYSDBA, с паролем из "
                              "kelbra.ini. Настройте сервер, чтобы этот пароль больше нигде не хранился.")) +
            QStringLiteral("\n\nПрограмма создаст на сервере своего администратора со случайным паролем, "
                           "который хранится только на этом компьютере. Пароль SYSDBA нужен один раз и не "
                           "сохраняется. На Debian он записан в файле %1 (читается от имени root).")
                .arg(QString::fromLatin1(DebianSysdbaPasswordFile)),
        this);
    text->setWordWrap(true);
    lay->addWidget(text);
    auto *grid = new QGridLayout;
    edtServer = new QLineEdit(this);
    edtServer->setObjectName(QStringLiteral("edtServer"));
    const QString port = ds.masterPort();
    // Without a stored port the field reads localhost; a port of 3050 gives localhost/3050.
    edtServer->setText(port.isEmpty() ? QStringLiteral("localhost") : QStringLiteral("localhost/") + port);
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    grid->addWidget(new QLabel(QStringLiteral("Сервер (имя или имя/порт):"), this), 0, 0);
    grid->addWidget(edtServer, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Пароль SYSDBA:"), this), 1, 0);
    grid->addWidget(edtPassword, 1, 1);
    lay->addLayout(grid);
    btnFromFile = new QPushButton(
        QStringLiteral("Взять пароль из %1").arg(QString::fromLatin1(DebianSysdbaPasswordFile)), this);
    btnFromFile->setObjectName(QStringLiteral("btnFromFile"));
    btnFromFile->setAutoDefault(false);
    // Checked once, here: the button stays off if the file is unreadable when the dialog opens.
    btnFromFile->setEnabled(QFileInfo(QString::fromLatin1(DebianSysdbaPasswordFile)).isReadable());
    lay->addWidget(btnFromFile);
    lay->addLayout(okCancelRow(this, btnOK, btnCancel));
    btnOK->setText(QStringLiteral("Настроить"));
    // When the setup is not required, cancelling is shown as putting it off.
    if (!required)
        btnCancel->setText(QStringLiteral("Позже"));
    enterMovesFocus(edtServer);
    connect(btnFromFile, &QPushButton::clicked, this, [this] {
        try {
            // A read failure leaves the field as it was and reports the error.
            edtPassword->setText(readSysdbaPasswordFile(QString::fromLatin1(DebianSysdbaPasswordFile)));
        } catch (const std::exception &e) {
            m_ui.error(errorText(e));
        }
    });
    connect(btnOK, &QPushButton::clicked, this, &MasterSetupDialog::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog keeps at least 520 pixels of width, and grows taller if the text needs it.
    resize(sizeHint().expandedTo(QSize(520, 0)));
}

void MasterSetupDialog::btnOKClick() {
    try {
        const MasterSetupResult r = setUpMaster(m_ds, edtServer->text(), edtPassword->text());
        // The password is cleared only after success; on failure it stays for another try.
        edtPassword->clear();
        QStringList lines{
            QStringLiteral("Сервер настроен."),
            QStringLiteral("Администратор сервера: %1, пароль в файле %2.").arg(r.login, r.passwordFile)};
        if (r.forgotSysdbaPassword)
            lines << QStringLiteral(
                "Пароль SYSDBA удалён из kelbra.ini. Удалите его и из kelbra.ini Клиентов и "
                "смените пароль SYSDBA на сервере: Клиенты входят под своими пользователями.");
        // Any warnings from the setup follow the fixed lines, and all of them are joined with
        // carriage returns into one message.
        lines << r.warnings;
        m_ui.information(lines.join(QLatin1Char('\r')));
        accept();
    } catch (const std::exception &e) {
        // The dialog stays open, so the user can correct the fields and press again.
        m_ui.error(errorText(e));
    }
}

bool MasterSetupDialog::run(StoreSession &ds, Interaction &ui, bool required, QWidget *parent) {
    MasterSetupDialog dlg(ds, ui, required, parent);
    // The dialog lives on the stack and is gone when run returns.
    return dlg.exec() == QDialog::Accepted;
}

ServerLogonDialog::ServerLogonDialog(StoreSession &ds, Interaction &ui, QWidget *parent)
    : QDialog(parent), m_ds(ds), m_ui(ui) {
    setObjectName(QStringLiteral("frmServerLogon"));
    setWindowTitle(QStringLiteral("Вход на сервер"));
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(
        new QLabel(QStringLiteral("Войдите под именем пользователя, которое дал администратор:"), this));
    auto *grid = new QGridLayout;
    edtLogin = new QLineEdit(this);
    edtLogin->setObjectName(QStringLiteral("edtLogin"));
    // Prefilled with the login saved by the last successful logon.
    edtLogin->setText(ds.iniFile().value(key::LastServerUser).toString());
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    grid->addWidget(new QLabel(QStringLiteral("Пользователь:"), this), 0, 0);
    grid->addWidget(edtLogin, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Пароль:"), this), 1, 0);
    grid->addWidget(edtPassword, 1, 1);
    lay->addLayout(grid);
    lay->addLayout(okCancelRow(this, btnOK, btnCancel));
    enterMovesFocus(edtLogin);
    // With a known login the user only has to type the password.
    if (!edtLogin->text().isEmpty())
        edtPassword->setFocus();
    connect(btnOK, &QPushButton::clicked, this, &ServerLogonDialog::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Fixed size, at least 360 pixels wide.
    setFixedSize(sizeHint().expandedTo(QSize(360, 0)));
}

void ServerLogonDialog::btnOKClick() {
    try {
        logOnToServer(m_ds, edtLogin->text(), edtPassword->text());
        // Saves the session's serverLogin() rather than the typed text, and syncs at once so the
        // value is on disk before the dialog closes.
        m_ds.iniFile().setValue(key::LastServerUser, m_ds.serverLogin());
        m_ds.iniFile().sync();
        accept();
    } catch (const std::exception &e) {
        // Unlike the setup dialog, a failed logon clears the password.
        edtPassword->clear();
        m_ui.error(errorText(e));
    }
}

bool ServerLogonDialog::run(StoreSession &ds, Interaction &ui, QWidget *parent) {
    ServerLogonDialog dlg(ds, ui, parent);
    return dlg.exec() == QDialog::Accepted;
}

} // namespace kelbra
