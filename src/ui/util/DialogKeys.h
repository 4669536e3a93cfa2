#pragma once
// Keyboard and button conventions shared by the small dialogs: Enter in a field moves on to
// the next field (as Tab does) instead of pressing a default button before everything is typed.
class QPushButton;
class QWidget;

namespace kelbra {

// Enter (either key, no modifier) in `field` moves the focus to the next control.
void enterMovesFocus(QWidget *field);

// An "OK"/"Отмена" pair named btnOK/btnCancel, neither pressed by Enter.
void makeOkCancel(QWidget *parent, QPushButton *&ok, QPushButton *&cancel);

} // namespace kelbra
