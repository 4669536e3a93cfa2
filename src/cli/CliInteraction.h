#pragma once
// The command-line tool's answers: messages go to standard error; a question that would need
// a person is refused (its default is not taken silently).
#include "CliCommand.h"
#include "util/Errors.h"
#include "util/Interaction.h"

namespace kelbra::cli {

class CliInteraction : public Interaction {
public:
    void message(const QString &caption, const QString &text, MsgIcon) override {
        Q_UNUSED(caption);
        err() << displayText(text) << "\n";
        err().flush();
    }
    // A prepared answer for the questions a command is documented to answer ("yes" to upgrade).
    std::optional<MsgButton> answer;

    MsgButton question(const QString &, const QString &text, MsgIcon, int, MsgButton) override {
        if (answer)
            return *answer;
        throw KelbraError(
            QStringLiteral("A question needs an answer from a person: %1").arg(displayText(text)));
    }
    bool inputString(const QString &, const QString &, QString &) override { return false; }
    QStringList chooseFiles(const QString &, const QString &, const QString &, bool) override { return {}; }
    bool chooseFolder(const QString &, QString &) override { return false; }
    int chooseItem(const QString &, const QString &, const QStringList &, int) override { return -1; }
};

// Remembers whether any message was shown: operations that report their failures instead of
// throwing them (copies, restore) then end the command with exit status 1.
class FailureWatch : public CliInteraction {
public:
    bool failed = false;
    void message(const QString &caption, const QString &text, MsgIcon icon) override {
        failed = true;
        CliInteraction::message(caption, text, icon);
    }
};

} // namespace kelbra::cli
