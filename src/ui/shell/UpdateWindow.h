#pragma once
// The program update window: shown instead of everything else after a new program version was
// installed; its one button upgrades every registered store and ends the program.
#include <QDialog>

class QLabel;
class QPushButton;
class QWidget;

namespace kelbra {

class Interaction;
class StoreSession;
class StoreRegistry;
class HelpBrowser;

class UpdateWindow : public QDialog {
    Q_OBJECT
public:
    UpdateWindow(StoreSession &ds, StoreRegistry &master, Interaction &ui, bool flgAdvancedCanges,
                 QWidget *parent = nullptr);

    QLabel *lblDestVersion;
    QLabel *lblSourceVersion;
    QPushButton *btnUpdate;
    QWidget *pnlHelpViewer;
    QLabel *pnlCover;
    HelpBrowser *helpBrowser = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override; // no way out but the button

private:
    void btnUpdateClick();
    StoreSession &m_ds;
    StoreRegistry &m_master;
    Interaction &m_ui;
};

} // namespace kelbra
