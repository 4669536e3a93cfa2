#pragma once
// The only way core code talks to a person. The desktop program answers with Qt dialogs,
// tests with a scripted implementation that records every message, the command-line tool
// from its flags (refusing where a person would be needed).
#include <QString>
#include <QStringList>

namespace kelbra {

enum class MsgIcon { None, Information, Warning, Error, Question };

// Buttons of a question; the answer is one of them.
enum class MsgButton { Ok = 1, Cancel = 2, Yes = 4, No = 8, Abort = 16, Retry = 32, Ignore = 64 };

class Interaction {
public:
    virtual ~Interaction() = default;

    // A modal message box with one OK button.
    virtual void message(const QString &caption, const QString &text, MsgIcon icon) = 0;
    // A question box: `buttons` is an OR of MsgButton values; returns the button pressed
    // (the default when the person just closes the box).
    virtual MsgButton question(const QString &caption, const QString &text, MsgIcon icon, int buttons,
                               MsgButton defaultButton) = 0;
    // A one-line input; false when cancelled, `value` unchanged then.
    virtual bool inputString(const QString &caption, const QString &prompt, QString &value) = 0;
    // A password field (its characters not shown); false when cancelled or where no person
    // can answer. The answer is the caller's to use and drop: never kept or logged here.
    virtual bool inputPassword(const QString & /*caption*/, const QString & /*prompt*/, QString & /*value*/) {
        return false;
    }
    // File and folder choice; empty result / false when cancelled.
    virtual QStringList chooseFiles(const QString &caption, const QString &folder, const QString &filter,
                                    bool multiple) = 0;
    virtual bool chooseFolder(const QString &caption, QString &folder) = 0;
    // Choose one of `items`; returns its index, or -1 when cancelled.
    virtual int chooseItem(const QString &caption, const QString &prompt, const QStringList &items,
                           int current) = 0;
    // A line for a splash or status area; may be ignored.
    virtual void status(const QString &) {}
    // Let pending window work run during long operations.
    virtual void processEvents() {}

    // Shorthands with the conventional titles.
    void information(const QString &text);
    void warning(const QString &text);
    void error(const QString &text);
    void error(const QString &caption, const QString &text) { message(caption, text, MsgIcon::Error); }

    // The application title (program name) used as the caption of warnings.
    static QString applicationTitle();
    static void setApplicationTitle(const QString &title);
};

// Conventions: errors are titled "Ошибка"; warnings and information with the application title.
QString errorCaption();

// Texts with "\r" as line break are shown with a real line break.
QString displayText(const QString &text);

} // namespace kelbra
