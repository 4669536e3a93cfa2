#pragma once
// The password entry dialog "Введите пароль!": the password typed twice. What it gives back is
// the stored form (an Argon2id string, empty for the empty password), never the typed text.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kelbra {

class Interaction;

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    enum PasswordMode { modAccept, modEnter };

    PasswordDialog(Interaction &ui, QWidget *parent = nullptr);

    // Modal entry; on OK `iPassword` becomes the stored form of the typed password.
    static bool enterPassword(Interaction &ui, QWidget *AOwner, QString &iPassword);
    // The same entry, the password as typed (the users directory keeps its hash and gives the
    // text itself to a served store's server login).
    static bool enterNewPassword(Interaction &ui, QWidget *AOwner, QString &iPassword);

    QString Password; // modAccept: the stored form to check against
    PasswordMode mode = modEnter;
    QLineEdit *edtPassword;
    QLineEdit *edtConfirm;
    QPushButton *btnOK;
    QPushButton *btnCancel;

private:
    void btnOKClick();
    Interaction &m_ui;
};

} // namespace kelbra
