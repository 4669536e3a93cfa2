#pragma once
// The help viewer for the compiled HTML help file beside the program (<program name>.chm),
// read with chmlib: the table of contents, a topic by context number, and a named page shown
// in a panel of another window. A missing file or page is reported inside the viewer itself.
//
// Without a .chm beside it the program shows its own guide, built in as resources under
// ":/help" with the same page paths (startup/whatsnew.htm, appendix/update.htm), a contents
// sitemap (contents.hhc) and the map of topic numbers to pages (context.map). F1 anywhere opens
// the page of the screen in use: the topic of the focused widget or of the nearest screen
// around it.
#include <QTextBrowser>
#include <QWidget>
#include <memory>

struct chmFile;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelbra {

class ChmFile {
public:
    explicit ChmFile(const QString &path);
    ~ChmFile();
    ChmFile(const ChmFile &) = delete;
    ChmFile &operator=(const ChmFile &) = delete;

    bool isOpen() const { return m_h != nullptr; }
    QString path() const { return m_path; }
    // The object at an absolute path inside the file ("/startup/whatsnew.htm"); empty if none.
    QByteArray read(const QString &objectPath) const;
    bool exists(const QString &objectPath) const;
    QString contentsFile() const; // the .hhc sitemap
    // The page of a context number from the file's map (#IVB with its #STRINGS); empty if none.
    QString topicForContext(int context) const;
    QString defaultTopic() const;

private:
    QString m_path;
    struct chmFile *m_h = nullptr;
};

// A text browser that loads pages and pictures out of a help file.
class HelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpBrowser(QWidget *parent = nullptr);
    // False (and the viewer's own message shown) when the file or page is missing.
    bool showPage(const QString &chmPath, const QString &page);
    QVariant loadResource(int type, const QUrl &name) override;
    std::shared_ptr<ChmFile> file() const { return m_file; }

private:
    std::shared_ptr<ChmFile> m_file;
};

// The help window: contents on the left, the page on the right. One per program.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(const QString &chmPath);
    void showContents();
    void showContext(int context);
    HelpBrowser *browser() const { return m_browser; }
    QTreeWidget *contents() const { return m_tree; }

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void loadContents();
    void showAndRaise();
    void selectInContents(const QUrl &source);
    QString m_chmPath;
    HelpBrowser *m_browser;
    QTreeWidget *m_tree;
};

// "::/page>update_info" as the old viewer took it: the page path of such a topic.
QString helpPageOfTopic(const QString &topic);

// True when there is no help file at the path, so the built-in guide answers instead.
bool usesBuiltInHelp(const QString &chmPath);
// The built-in page of a topic number ("search.htm"); empty when the guide has none.
QString builtInHelpPage(int context);

// The topic F1 opens for a widget: its own (setHelpContext), else its screen's by the screen's
// object name, else the nearest parent's; 0 when there is none.
void setHelpContext(QWidget *w, int context);
int helpContextOf(const QWidget *w);
// F1 in any window of the program opens the topic of the focused widget (the contents when it
// has none). Installed once; later calls do nothing.
void installContextHelp();

void showHelpContents(QWidget *owner);
void showHelpTopic(QWidget *owner, int context);
// The shared viewer window, created on first use (tests look at it).
HelpWindow *helpViewerWindow(bool create = true);

} // namespace kelbra
