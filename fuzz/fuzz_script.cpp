// The command script text: lines, bodies and the command interpreter's parameter parsing, with
// commands that only read their parameters (no database).
#include "FuzzSupport.h"
#include "script/CommandList.h"
#include "script/ScriptText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QStringList lines =
        kelbra::loadScriptText(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    kelbra::CommandList commands;
    auto params = [](const QString &p) {
        for (int i = 1; i <= 4; ++i)
            (void)kelbra::CommandList::getParamStr(i, p);
    };
    for (const char *name : {"ExecUQL", "IncludeFile", "SetDirectory", "Dir", "Insert"})
        commands.add(QString::fromLatin1(name), params);
    for (int i = 0; i < lines.size(); ++i) {
        if (kelbra::isBlankScriptLine(lines[i]))
            continue;
        try {
            commands.executeLine(kelbra::stripScriptLine(lines[i]));
        } catch (const kelbra::KelbraError &) {
        }
        if (i < 64)
            (void)kelbra::readBody(lines, i);
    }
    (void)kelbra::CommandList::strToParam(lines.join(QLatin1Char('\n')));
    return 0;
}
