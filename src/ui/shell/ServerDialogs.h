#pragma once
// The two questions a served installation asks before its stores: a Master's one-time server
// setup (with the server's SYSDBA password, never kept) and a Client's logon to the server.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kelbra {

class Interaction;
class StoreSession;

class MasterSetupDialog : public QDialog {
    Q_OBJECT
public:
    // `required`: the Master cannot work without it (else it still runs on SYSDBA and the
    // dialog can be put off).
    MasterSetupDialog(StoreSession &ds, Interaction &ui, bool required, QWidget *parent = nullptr);
    // Modal; true when the setup was done.
    static bool run(StoreSession &ds, Interaction &ui, bool required, QWidget *parent = nullptr);

    QLineEdit *edtServer;
    QLineEdit *edtPassword;
    QPushButton *btnFromFile;
    QPushButton *btnOK;
    QPushButton *btnCancel;

private:
    void btnOKClick();
    StoreSession &m_ds;
    Interaction &m_ui;
};

class ServerLogonDialog : public QDialog {
    Q_OBJECT
public:
    ServerLogonDialog(StoreSession &ds, Interaction &ui, QWidget *parent = nullptr);
    // Modal; true when the server took the login.
    static bool run(StoreSession &ds, Interaction &ui, QWidget *parent = nullptr);

    QLineEdit *edtLogin;
    QLineEdit *edtPassword;
    QPushButton *btnOK;
    QPushButton *btnCancel;

private:
    void btnOKClick();
    StoreSession &m_ds;
    Interaction &m_ui;
};

} // namespace kelbra
