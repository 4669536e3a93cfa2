/*
 * Answers the Interaction calls with modal Qt dialogs parented to m_parent, translating the shared
 * icon and button enums to QMessageBox ones through a switch and a lookup table. The input methods
 * write back into the caller's string only when the dialog is accepted, so a cancel leaves it
 * untouched. File and folder choices go through the FileDialogs helpers.
 */
#include "shell/QtInteraction.h"

#include "util/FileDialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace kelbra {

namespace {
// MsgIcon::None, and any value the switch does not list, gives a box without an icon.
QMessageBox::Icon toQt(MsgIcon i) {
    switch (i) {
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::Error:
        return QMessageBox::Critical;
    case MsgIcon::Question:
        return QMessageBox::Question;
    case MsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

struct ButtonMap {
    MsgButton ours;
    QMessageBox::StandardButton qt;
};
// One row per MsgButton. question() walks this table both to add buttons and to map the pressed Qt
// button back, so a button missing here can be neither shown nor returned.
constexpr ButtonMap kButtons[] = {
    {MsgButton::Ok, QMessageBox::Ok},         {MsgButton::Cancel, QMessageBox::Cancel},
    {MsgButton::Yes, QMessageBox::Yes},       {MsgButton::No, QMessageBox::No},
    {MsgButton::Abort, QMessageBox::Abort},   {MsgButton::Retry, QMessageBox::Retry},
    {MsgButton::Ignore, QMessageBox::Ignore},
};
} // namespace

void QtInteraction::message(const QString &caption, const QString &text, MsgIcon icon) {
    QMessageBox box(toQt(icon), caption, displayText(text), QMessageBox::Ok, m_parent);
    box.exec();
}

MsgButton QtInteraction::question(const QString &caption, const QString &text, MsgIcon icon, int buttons,
                                  MsgButton defaultButton) {
    QMessageBox box(toQt(icon), caption, displayText(text), QMessageBox::NoButton, m_parent);
    // `buttons` is a bit mask: Yes|No adds just those two, in table order, and marks the one equal
    // to defaultButton as the default.
    for (const auto &b : kButtons)
        if (buttons & int(b.ours)) {
            auto *btn = box.addButton(b.qt);
            if (b.ours == defaultButton)
                box.setDefaultButton(btn);
        }
    int r = box.exec();
    for (const auto &b : kButtons)
        if (r == b.qt)
            return b.ours;
    // A result that matches no table row falls back to defaultButton.
    return defaultButton;
}

bool QtInteraction::inputString(const QString &caption, const QString &prompt, QString &value) {
    bool ok = false;
    QString v = QInputDialog::getText(m_parent, caption, displayText(prompt), QLineEdit::Normal, value, &ok);
    if (ok)
        value = v;
    return ok;
}

bool QtInteraction::inputPassword(const QString &caption, const QString &prompt, QString &value) {
    bool ok = false;
    // The field starts empty whatever `value` holds.
    QString v =
        QInputDialog::getText(m_parent, caption, displayText(prompt), QLineEdit::Password, QString(), &ok);
    if (ok)
        value = v;
    return ok;
}

QStringList QtInteraction::chooseFiles(const QString &caption, const QString &folder, const QString &filter,
                                       bool multiple) {
    return chooseOpenFiles(m_parent, caption, folder, filter, multiple);
}

bool QtInteraction::chooseFolder(const QString &caption, QString &folder) {
    QString f = chooseExistingFolder(m_parent, caption, folder);
    // An empty path counts as a cancel and leaves `folder` as it was.
    if (f.isEmpty())
        return false;
    folder = f;
    return true;
}

int QtInteraction::chooseItem(const QString &caption, const QString &prompt, const QStringList &items,
                              int current) {
    bool ok = false;
    QString v =
        QInputDialog::getItem(m_parent, caption, displayText(prompt), items, qMax(0, current), false, &ok);
    return ok ? int(items.indexOf(v)) : -1;
}

void QtInteraction::processEvents() {
    QApplication::processEvents();
}

} // namespace kelbra
