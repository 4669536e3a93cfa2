#pragma once
// The SQL monitor: one line per traced event of the database layer, for as long as the window
// lives. Closing hides it; the shortcut always makes a further monitor.
#include "shell/Pane.h"

#include <memory>

class QPlainTextEdit;
class QPushButton;

namespace kelbra {
namespace db {
class TraceSubscription;
}

class SqlMonitorWindow : public TaskBarWindow {
    Q_OBJECT
public:
    explicit SqlMonitorWindow(QWidget *owner);
    ~SqlMonitorWindow() override;
    QPlainTextEdit *traceLog;
    QPushButton *btnClear;

private:
    std::unique_ptr<db::TraceSubscription> m_trace;
};

} // namespace kelbra
