// The command script text: lines, bodies and the command interpreter's parameter parsing, with
// commands that only read their parameters (no database).
#include "FuzzSupport.h"
#include "script/CommandList.h"
#include "script/ScriptText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QStringList lines = kelbra::LoadScriptText(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    kelbra::TCommandList commands;
    auto params = [](const QString &p) {
        for (int i = 1; i <= 4; ++i)
            (void)kelbra::TCommandList::GetParamStr(i, p);
    };
    for (const char *name : {"ExecUQL", "IncludeFile", "SetDirectory", "Dir", "Insert"})
        commands.Add(QString::fromLatin1(name), params);
    for (int i = 0; i < lines.size(); ++i) {
        if (kelbra::IsBlankScriptLine(lines[i]))
            continue;
        try {
            commands.ExecuteLine(kelbra::StripScriptLine(lines[i]));
        } catch (const kelbra::KelbraError &) {
        }
        if (i < 64)
            (void)kelbra::ReadBody(lines, i);
    }
    (void)kelbra::TCommandList::StrToParam(lines.join(QLatin1Char('\n')));
    return 0;
}
