#pragma once
// The help viewer for the compiled HTML help file beside the program (<program name>.chm),
// read with chmlib: the table of contents, a topic by context number, and a named page shown
// in a panel of another window. A missing file or page is reported inside the viewer itself.
#include <QTextBrowser>
#include <QWidget>
#include <memory>

struct chmFile;
class QTreeWidget;

namespace kelbra {

class TChmFile {
public:
    explicit TChmFile(const QString &path);
    ~TChmFile();
    TChmFile(const TChmFile &) = delete;
    TChmFile &operator=(const TChmFile &) = delete;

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
class THelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit THelpBrowser(QWidget *parent = nullptr);
    // False (and the viewer's own message shown) when the file or page is missing.
    bool ShowPage(const QString &chmPath, const QString &page);
    QVariant loadResource(int type, const QUrl &name) override;
    std::shared_ptr<TChmFile> file() const { return m_file; }

private:
    std::shared_ptr<TChmFile> m_file;
};

// The help window: contents on the left, the page on the right. One per program.
class TfrmHelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit TfrmHelpViewer(const QString &chmPath);
    void ShowContents();
    void ShowContext(int context);
    THelpBrowser *browser() const { return m_browser; }
    QTreeWidget *contents() const { return m_tree; }

private:
    void loadContents();
    QString m_chmPath;
    THelpBrowser *m_browser;
    QTreeWidget *m_tree;
};

// "::/page>update_info" as the old viewer took it: the page path of such a topic.
QString HelpPageOfTopic(const QString &topic);

void ShowHelpContents(QWidget *owner);
void ShowHelpTopic(QWidget *owner, int context);
// The shared viewer window, created on first use (tests look at it).
TfrmHelpViewer *HelpViewerWindow(bool create = true);

} // namespace kelbra
