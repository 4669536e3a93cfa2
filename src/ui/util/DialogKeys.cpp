/*
 * Turns a plain Enter in a chosen field into a Tab press sent to that same field, and builds an
 * OK/cancel button pair that Enter does not press.
 */
#include "util/DialogKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace kelbra {

namespace {

// Parented to the field it filters, so Qt deletes it together with the field.
class EnterAsTab : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::KeyPress) {
            const auto *k = static_cast<QKeyEvent *>(e);
            // Masking out the keypad modifier lets the keypad Enter count as plain; Shift+Enter or
            // Ctrl+Enter passes through untouched.
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
                (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                QCoreApplication::sendEvent(o, &tab);
                // Consuming the Enter keeps it from reaching the dialog, so its default button is
                // not pressed.
                return true;
            }
        }
        return false;
    }
};

} // namespace

void enterMovesFocus(QWidget *field) {
    field->installEventFilter(new EnterAsTab(field));
}

void makeOkCancel(QWidget *parent, QPushButton *&ok, QPushButton *&cancel) {
    ok = new QPushButton(QStringLiteral("OK"), parent);
    ok->setObjectName(QStringLiteral("btnOK"));
    cancel = new QPushButton(QStringLiteral("Отмена"), parent);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // An auto-default button becomes the default while it has focus, so Enter would press it.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
}

} // namespace kelbra
