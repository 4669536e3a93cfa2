#pragma once
// Helpers of the screen tests (offscreen platform): the program's one QApplication, typing
// text as key presses, and clicking a command's toolbar button as a person would.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <string>

namespace kelbra::test {

// Runs `drive` on the modal window of type T once it is up (the caller then enters its loop; the
// screens let pending work run before they show it).
template <class T, class F> void whenModal(F drive) {
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, drive] {
        auto *w = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!w || !w->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        drive(w);
    });
    timer->start();
}

// A screen's widget or command by its object name, as automation finds it.
template <class T> T *named(const QObject *screen, const char *name) {
    T *found = screen->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        ADD_FAILURE() << "no " << name;
    return found;
}

// Lets events run until no window of type T shows (one answered from the event loop), then the
// work queued by its closing. False when one still shows after 30 s.
template <class T> bool untilGone() {
    const bool gone = QTest::qWaitFor(
        [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (qobject_cast<T *>(w) && w->isVisible())
                    return false;
            return true;
        },
        30000);
    QApplication::processEvents();
    return gone;
}

// Made on the first call; the name of the first call stays.
inline QApplication &widgetApp(const char *programName) {
    static std::string name = programName;
    static int argc = 1;
    static char *argv[] = {name.data(), nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}

// QTest's own helper knows only ASCII keys.
inline void typeText(QWidget *w, const QString &text) {
    for (QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(w, char(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

// Qt's model checker follows `model` for as long as the model lives: a change that breaks the
// model's contract (rows announced that are not there, data for an index out of range, a reset
// during an insertion) ends the test program with the broken rule.
inline void watchModel(QAbstractItemModel *model) {
    new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal, model);
}

inline void click(QAction *a) {
    QApplication::processEvents(); // toolbars show a command's button on their next layout
    for (QObject *o : a->associatedObjects())
        if (auto *b = qobject_cast<QToolButton *>(o); b && b->isVisible()) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    ADD_FAILURE() << "no visible button for " << a->text().toStdString();
}

} // namespace kelbra::test
