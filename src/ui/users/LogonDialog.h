#pragma once
// The logon dialog "Вход в программу": the visible users in a drop-down list and the password.
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace kelbra {

class Interaction;
class StoreSession;
class UserLogon;

class LogonDialog : public QDialog {
    Q_OBJECT
public:
    LogonDialog(UserLogon &logon, QWidget *parent = nullptr);

    // The logon at start-up: automatic where no one needs to be asked, else this
    // dialog, modal. Sets UserID; false when cancelled.
    static bool logon(StoreSession &ds, Interaction &ui, QWidget *parent = nullptr);

    QComboBox *cbbxUser;
    QLineEdit *edtPassword;
    QPushButton *btnOK;
    QPushButton *btnCancel;

private:
    void btnOKClick();
    UserLogon &m_logon;
};

} // namespace kelbra
