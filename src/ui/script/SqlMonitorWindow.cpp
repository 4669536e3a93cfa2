/*
 * Builds the SQL monitor window: a read-only log without line wrap, and a Clear button. A trace
 * subscription, held for the window's lifetime, turns each database trace event into one
 * timestamped line and passes it to the log's thread.
 */
#include "script/SqlMonitorWindow.h"

#include "db/Trace.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelbra {

SqlMonitorWindow::SqlMonitorWindow(QWidget *owner) : TaskBarWindow(owner) {
    setObjectName(QStringLiteral("frmSQLMonitor"));
    setWindowTitle(QStringLiteral("SQL Monitor"));
    // Closing only hides the monitor; it goes with its owner.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *lay = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    btnClear = new QPushButton(QStringLiteral("Clear"), this);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    top->addWidget(btnClear);
    top->addStretch();
    lay->addLayout(top);
    traceLog = new QPlainTextEdit(this);
    traceLog->setObjectName(QStringLiteral("mmSQLLog"));
    traceLog->setReadOnly(true);
    traceLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    traceLog->setFont(mono);
    lay->addWidget(traceLog, 1);
    connect(btnClear, &QPushButton::clicked, traceLog, &QPlainTextEdit::clear);
    // Guarded, so a line that arrives after the log is destroyed is dropped.
    QPointer<QPlainTextEdit> log = traceLog;
    // Events come on the thread that caused them: hand them to the window's thread.
    m_trace = std::make_unique<db::TraceSubscription>([log](const db::TraceEvent &e) {
        const QString line = e.time.toString(QStringLiteral("hh:mm:ss.zzz ")) + db::traceKindName(e.kind) +
                             QStringLiteral(": ") + e.text;
        // AutoConnection runs the call directly on the log's own thread and queues it from any
        // other thread.
        QMetaObject::invokeMethod(
            log.data(),
            [log, line] {
                if (log)
                    log->appendPlainText(line);
            },
            Qt::AutoConnection);
    });
    resize(800, 500);
}

// Defined here, where TraceSubscription is a complete type, as unique_ptr needs for its deletion.
SqlMonitorWindow::~SqlMonitorWindow() = default;

} // namespace kelbra
