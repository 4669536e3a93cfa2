/*
 * Serves help pages from a compiled help file read with chmlib, or from a built-in Qt resource
 * whenever that file does not exist. ChmFile reads the file's objects. HelpBrowser shows pages
 * under a chm: or qrc: URL and loads their parts through loadResource. HelpWindow builds a
 * contents tree from the .hhc sitemap and keeps its selection in step with the page shown. A
 * single window is shared through helpViewerWindow. An application-wide event filter turns plain
 * F1 into the topic of the focused widget, found from a property or from the widget's object name
 * up its chain of parents.
 */
#include "shell/HelpWindow.h"
#include "shell/MainWindowBase.h"
#include "shell/Pane.h"

#include "util/AppPaths.h"
#include "util/Cp1251.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <chm_lib.h>
#include <cstring>

// The guide is a resource of a static library: registered by hand before its first use.
static void registerBuiltInHelp() {
    // The static local runs the registration once. Q_INIT_RESOURCE cannot be used inside a
    // namespace, which is why this function sits outside kelbra.
    static const bool done = [] {
        Q_INIT_RESOURCE(help);
        return true;
    }();
    (void)done;
}

namespace kelbra {

namespace {
const QString kBuiltInRoot = QStringLiteral(":/help/");

// Leading slashes are stripped, so "/index.htm" and "index.htm" both become qrc:/help/index.htm.
QUrl builtInUrl(const QString &page) {
    QString p = page;
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    return QUrl(QStringLiteral("qrc:/help/") + p);
}

// Parsed once. Each line is "number page" once its spaces are collapsed; for example "12
// intro.htm" maps 12 to intro.htm. Lines with any other number of words, or with no number first,
// are skipped.
const QHash<int, QString> &builtInContextMap() {
    static const QHash<int, QString> map = [] {
        registerBuiltInHelp();
        QHash<int, QString> m;
        QFile f(kBuiltInRoot + QStringLiteral("context.map"));
        if (f.open(QIODevice::ReadOnly))
            for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
                const QStringList parts = line.simplified().split(QLatin1Char(' '));
                bool ok = false;
                const int n = parts.value(0).toInt(&ok);
                if (ok && parts.size() == 2)
                    m.insert(n, parts[1]);
            }
        return m;
    }();
    return map;
}
} // namespace

// The built-in guide takes over whenever the file at chmPath is absent.
bool usesBuiltInHelp(const QString &chmPath) {
    return !QFileInfo::exists(chmPath);
}

// An unknown context gives an empty page, which showPage reports as not found.
QString builtInHelpPage(int context) {
    return builtInContextMap().value(context);
}

ChmFile::ChmFile(const QString &path) : m_path(path) {
    // m_h stays null when the file is absent or cannot be opened, and every method checks it.
    if (QFileInfo::exists(path))
        m_h = chm_open(QFile::encodeName(path).constData());
}

ChmFile::~ChmFile() {
    if (m_h)
        chm_close(m_h);
}

QByteArray ChmFile::read(const QString &objectPath) const {
    if (!m_h)
        return {};
    QString p = objectPath;
    // chmlib object paths are absolute, so a missing leading slash is added.
    if (!p.startsWith(QLatin1Char('/')))
        p.prepend(QLatin1Char('/'));
    chmUnitInfo ui;
    if (chm_resolve_object(m_h, p.toUtf8().constData(), &ui) != CHM_RESOLVE_SUCCESS)
        return {};
    // The buffer is sized to the unit's length and then cut to the bytes actually retrieved; a
    // negative count leaves it empty.
    QByteArray data(qsizetype(ui.length), '\0');
    const LONGINT64 got = chm_retrieve_object(m_h, &ui, reinterpret_cast<unsigned char *>(data.data()), 0,
                                              LONGINT64(ui.length));
    data.resize(qsizetype(qMax<LONGINT64>(got, 0)));
    return data;
}

bool ChmFile::exists(const QString &objectPath) const {
    if (!m_h)
        return false;
    QString p = objectPath.startsWith(QLatin1Char('/')) ? objectPath : QLatin1Char('/') + objectPath;
    chmUnitInfo ui;
    return chm_resolve_object(m_h, p.toUtf8().constData(), &ui) == CHM_RESOLVE_SUCCESS;
}

namespace {
// The enumeration callback: the first .hhc object found is written through context and ends the
// enumeration.
int findHhc(struct chmFile *, struct chmUnitInfo *ui, void *context) {
    const QString path = QString::fromUtf8(ui->path);
    if (path.endsWith(QStringLiteral(".hhc"), Qt::CaseInsensitive)) {
        *static_cast<QString *>(context) = path;
        return CHM_ENUMERATOR_SUCCESS;
    }
    return CHM_ENUMERATOR_CONTINUE;
}

// Reads a little-endian 32-bit value. An offset with fewer than four bytes left gives 0 instead of
// reading past the end.
quint32 le32(const QByteArray &b, qsizetype at) {
    if (at + 4 > b.size())
        return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
} // namespace

QString ChmFile::contentsFile() const {
    QString found;
    if (m_h)
        chm_enumerate(m_h, CHM_ENUMERATE_ALL, findHhc, &found);
    return found;
}

QString ChmFile::topicForContext(int context) const {
    // #IVB: a length, then pairs (context number, offset of the page name in #STRINGS).
    const QByteArray ivb = read(QStringLiteral("/#IVB"));
    const QByteArray strings = read(QStringLiteral("/#STRINGS"));
    // The stated length is capped by the real size. For a 20-byte #IVB stating 16: end = min(20,
    // 20) = 20, so pairs are read at 4 and at 12.
    const qsizetype end = qMin<qsizetype>(ivb.size(), 4 + qsizetype(le32(ivb, 0)));
    for (qsizetype at = 4; at + 8 <= end; at += 8) {
        if (le32(ivb, at) != quint32(context))
            continue;
        const qsizetype off = qsizetype(le32(ivb, at + 4));
        // An offset outside #STRINGS gives an empty page. Otherwise the name runs up to its
        // terminating zero.
        if (off >= strings.size())
            return {};
        return QString::fromLatin1(strings.constData() + off);
    }
    return {};
}

QString ChmFile::defaultTopic() const {
    // The first of these names found in the file wins. If none exists, showContents falls back to
    // the first contents entry.
    for (const char *p : {"/index.htm", "/index.html", "/default.htm"})
        if (exists(QString::fromLatin1(p)))
            return QString::fromLatin1(p);
    return {};
}

// "::/page>update_info" gives "/page>update_info" after the "::" and then "/page" once the window
// name after '>' is dropped. Text without either mark is returned unchanged.
QString helpPageOfTopic(const QString &topic) {
    QString t = topic;
    const int sep = t.indexOf(QStringLiteral("::"));
    if (sep >= 0)
        t = t.mid(sep + 2);
    const int win = t.indexOf(QLatin1Char('>'));
    if (win >= 0)
        t = t.left(win);
    return t;
}

HelpBrowser::HelpBrowser(QWidget *parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("HelpBrowser"));
    setOpenLinks(true);
}

bool HelpBrowser::showPage(const QString &chmPath, const QString &page) {
    if (usesBuiltInHelp(chmPath)) {
        registerBuiltInHelp();
        m_file.reset();
        const QUrl url = builtInUrl(page);
        // url.path() is "/help/<page>", and mid(6) drops "/help/". Page "/a.htm" is therefore
        // checked as ":/help/a.htm".
        if (page.isEmpty() || !QFile::exists(kBuiltInRoot + url.path().mid(6))) {
            setHtml(QStringLiteral("<h3>Страница не найдена</h3><p>%1</p>").arg(page.toHtmlEscaped()));
            return false;
        }
        setSource(url);
        return true;
    }
    // The file is opened again only when the path changes. The shared pointer also backs file().
    if (!m_file || m_file->path() != chmPath)
        m_file = std::make_shared<ChmFile>(chmPath);
    if (!m_file->isOpen()) {
        setHtml(
            QStringLiteral("<h3>Не удается открыть файл справки</h3><p>%1</p>").arg(chmPath.toHtmlEscaped()));
        return false;
    }
    if (page.isEmpty() || !m_file->exists(page)) {
        setHtml(QStringLiteral("<h3>Страница не найдена</h3><p>%1 :: %2</p>")
                    .arg(chmPath.toHtmlEscaped(), page.toHtmlEscaped()));
        return false;
    }
    // The chm scheme sends this page and every link and picture it refers to through loadResource
    // below.
    QUrl url;
    url.setScheme(QStringLiteral("chm"));
    url.setPath(page.startsWith(QLatin1Char('/')) ? page : QLatin1Char('/') + page);
    setSource(url);
    return true;
}

QVariant HelpBrowser::loadResource(int type, const QUrl &name) {
    // qrc URLs come from the built-in guide, and the base class loads them.
    if (name.scheme() == QLatin1String("qrc"))
        return QTextBrowser::loadResource(type, name);
    if (!m_file || !m_file->isOpen())
        return {};
    const QString path = name.path();
    const QByteArray bytes = m_file->read(path);
    if (bytes.isEmpty())
        return {};
    if (type == QTextDocument::ImageResource)
        return QImage::fromData(bytes);
    if (type == QTextDocument::HtmlResource) {
        // Help pages of this program are written in Windows-1251 unless they say otherwise.
        static const QRegularExpression utf8(QStringLiteral("charset\\s*=\\s*\"?utf-8"),
                                             QRegularExpression::CaseInsensitiveOption);
        // Only the first 1024 bytes are searched for a UTF-8 charset declaration.
        const QString head = QString::fromLatin1(bytes.left(1024));
        return utf8.match(head).hasMatch() ? QString::fromUtf8(bytes) : fromCp1251(bytes);
    }
    // Any other resource type is returned as raw bytes.
    return bytes;
}

HelpWindow::HelpWindow(const QString &chmPath) : QWidget(nullptr, Qt::Window), m_chmPath(chmPath) {
    setObjectName(QStringLiteral("frmHelpViewer"));
    setWindowTitle(QStringLiteral("Справка"));
    auto *lay = new QHBoxLayout(this);
    auto *split = new QSplitter(this);
    m_tree = new QTreeWidget(split);
    m_tree->setHeaderHidden(true);
    m_browser = new HelpBrowser(split);
    // On a resize, the page gets three times the contents' share of any extra width.
    split->setStretchFactor(1, 3);
    split->setSizes({300, 600}); // the contents' titles whole
    lay->addWidget(split);
    resize(900, 600);
    // Every change of page updates both the title and the selected contents entry.
    connect(m_browser, &QTextBrowser::sourceChanged, this, &HelpWindow::selectInContents);
    // Entries without a Local path, such as headings, open nothing.
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        const QString local = item->data(0, Qt::UserRole).toString();
        if (!local.isEmpty())
            m_browser->showPage(m_chmPath, local);
    });
    loadContents();
}

void HelpWindow::loadContents() {
    // Clearing first keeps a reload from adding the entries twice.
    m_tree->clear();
    QString text;
    if (usesBuiltInHelp(m_chmPath)) {
        registerBuiltInHelp();
        QFile hhc(kBuiltInRoot + QStringLiteral("contents.hhc"));
        if (hhc.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(hhc.readAll());
    } else {
        // A separate ChmFile is opened just for the contents and is closed at the end of this
        // block.
        ChmFile f(m_chmPath);
        const QString hhc = f.contentsFile();
        if (hhc.isEmpty())
            return;
        text = fromCp1251(f.read(hhc));
    }
    // The sitemap: nested <UL> lists of <OBJECT type="text/sitemap"> with name and Local.
    static const QRegularExpression token(
        QStringLiteral("<\\s*(/"
                       "?)\\s*ul\\b[^>]*>|<param\\s+name\\s*=\\s*\"(name|local)\"\\s+value\\s*=\\s*\"([^\"]*)"
                       "\"|<\\s*/\\s*object\\s*>"),
        QRegularExpression::CaseInsensitiveOption);
    // An opening <UL> pushes the last item created (null at the top level), and a closing one pops
    // it. A </OBJECT> seen after a name creates an item under the top of the stack. For example,
    // "<UL>A</OBJECT><UL>B" makes A a top-level entry and B its child.
    QList<QTreeWidgetItem *> stack;
    QTreeWidgetItem *last = nullptr;
    QString name, local;
    auto it = token.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString all = m.captured(0).toLower();
        if (all.contains(QStringLiteral("ul"))) {
            // An empty slash capture means an opening tag.
            if (m.captured(1).isEmpty())
                stack.push_back(last);
            else if (!stack.isEmpty())
                stack.pop_back();
        } else if (all.startsWith(QStringLiteral("<param"))) {
            (m.captured(2).compare(QStringLiteral("name"), Qt::CaseInsensitive) == 0 ? name : local) =
                m.captured(3);
        } else if (!name.isEmpty()) {
            QTreeWidgetItem *parent = stack.isEmpty() ? nullptr : stack.last();
            last = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
            last->setText(0, name);
            last->setData(0, Qt::UserRole, local);
            // Both are cleared so an object without its own name cannot reuse the previous one's.
            name.clear();
            local.clear();
        }
    }
}

void HelpWindow::showContents() {
    QString first;
    if (usesBuiltInHelp(m_chmPath)) {
        // The built-in guide always opens at index.htm.
        first = QStringLiteral("index.htm");
    } else {
        ChmFile f(m_chmPath);
        first = f.defaultTopic();
    }
    // Used when the file has no default page.
    if (first.isEmpty() && m_tree->topLevelItemCount() > 0)
        first = m_tree->topLevelItem(0)->data(0, Qt::UserRole).toString();
    m_browser->showPage(m_chmPath, first);
    showAndRaise();
}

// An unknown context gives an empty page, and the browser shows "page not found".
void HelpWindow::showContext(int context) {
    if (usesBuiltInHelp(m_chmPath)) {
        m_browser->showPage(m_chmPath, builtInHelpPage(context));
    } else {
        ChmFile f(m_chmPath);
        m_browser->showPage(m_chmPath, f.topicForContext(context));
    }
    showAndRaise();
}

void HelpWindow::showAndRaise() {
    // A quarter of the screen was too small to read a page beside its contents.
    if (!isVisible())
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect room = screen->availableGeometry();
            resize(qMax(width(), room.width() * 3 / 5), qMax(height(), room.height() * 4 / 5));
            move(room.center() - rect().center());
        }
    show();
    raise();
    activateWindow();
}

// The first item in tree order whose Local path ends the page's path gets selected. For example,
// Local "b.htm" is compared as "/b.htm" and matches "/a/b.htm".
void HelpWindow::selectInContents(const QUrl &source) {
    setWindowTitle(m_browser->documentTitle().isEmpty()
                       ? QStringLiteral("Справка")
                       : QStringLiteral("Справка — ") + m_browser->documentTitle());
    const QString path = source.path();
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        QString local = (*it)->data(0, Qt::UserRole).toString();
        if (!local.startsWith(QLatin1Char('/')))
            local.prepend(QLatin1Char('/'));
        if (path.endsWith(local)) {
            m_tree->setCurrentItem(*it);
            return;
        }
    }
}

void HelpWindow::keyPressEvent(QKeyEvent *e) {
    // Closing deletes the window (WA_DeleteOnClose). The QPointer in helpViewerWindow then becomes
    // null, and the next request builds a new window.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

// The QPointer turns null once the window is deleted, so a window is created again only on demand.
HelpWindow *helpViewerWindow(bool create) {
    static QPointer<HelpWindow> viewer;
    if (!viewer && create) {
        viewer = new HelpWindow(AppPaths::helpFile());
        viewer->setAttribute(Qt::WA_DeleteOnClose);
    }
    return viewer;
}

void showHelpContents(QWidget *) {
    helpViewerWindow()->showContents();
}

void showHelpTopic(QWidget *, int context) {
    // Contexts of zero or below are ignored.
    if (context <= 0)
        return;
    helpViewerWindow()->showContext(context);
}

namespace {
const char *const kHelpContextProperty = "kelbraHelpContext";

// The screens' topics by their object names, so that a screen needs no code to be found.
int screenHelpContext(const QString &objectName) {
    // Several screens share one topic. A name missing from this table gives 0.
    static const QHash<QString, int> screens = {
        {QStringLiteral("frmViewPrice"), 5001},
        {QStringLiteral("frmPricesBrowser"), 5002},
        {QStringLiteral("frmImport"), 5050},
        {QStringLiteral("frmVocsSuppliers"), 5047},
        {QStringLiteral("frmVocsInsertPartners"), 5047},
        {QStringLiteral("frmVocsInsertOwner"), 5047},
        {QStringLiteral("frmOperBrowserOrder"), 5048},
        {QStringLiteral("frmOperDetailOrder"), 2},
        {QStringLiteral("frmOperBrowserInOrder"), 5049},
        {QStringLiteral("frmOperDetailInOrder"), 4},
        {QStringLiteral("frmImportInOrder"), 5049},
        {QStringLiteral("frmSelectPrintType"), 5053},
        {QStringLiteral("TfrmOptions"), 5052},
        {QStringLiteral("TfrmPriceOptions"), 3},
        {QStringLiteral("frmVocsUsers"), 5051},
        {QStringLiteral("frmVocsUsersRights"), 5051},
        {QStringLiteral("frmSelectStore"), 1001},
        {QStringLiteral("frmUserLogon"), 1010},
        {QStringLiteral("TfrmFirstStart"), 1022},
        {QStringLiteral("frmMain"), 1023},
    };
    return screens.value(objectName);
}

// In the main window the key reaches the window itself, or its bars, whenever nothing inside the
// open pane has the focus (a pane opened from the menu leaves the focus where it was): the pane
// on screen is what the person asks about, not the main window around it.
int f1ContextOf(QWidget *w) {
    // When the focus is on the main window or its bars while a pane is open, the pane's topic
    // comes first, and the focused widget's own chain is only the fallback.
    if (auto *main = qobject_cast<MainWindowBase *>(w->window())) {
        Pane *pane = main->ActivePane;
        if (pane && pane != w && !pane->isAncestorOf(w))
            if (const int context = helpContextOf(pane); context > 0)
                return context;
    }
    return helpContextOf(w);
}

class ContextHelpFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // As an application filter it sees each widget's key press before the widget does. Plain F1 is
    // consumed here, and every other key passes on.
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() != QEvent::KeyPress || !o->isWidgetType())
            return false;
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() != Qt::Key_F1 || k->modifiers() != Qt::NoModifier)
            return false;
        const int context = f1ContextOf(static_cast<QWidget *>(o));
        // When no topic is found, the contents are shown instead.
        if (context > 0)
            showHelpTopic(static_cast<QWidget *>(o), context);
        else
            showHelpContents(static_cast<QWidget *>(o));
        return true;
    }
};
} // namespace

void setHelpContext(QWidget *w, int context) {
    // Set on a container, the property serves all of its children, because helpContextOf walks up
    // through the parents.
    w->setProperty(kHelpContextProperty, context);
}

int helpContextOf(const QWidget *w) {
    // For each widget from w upward, its own positive property wins first, then its object name
    // from the table. If the top is reached without a match, the result is 0.
    for (; w; w = w->parentWidget()) {
        const QVariant own = w->property(kHelpContextProperty);
        if (own.isValid() && own.toInt() > 0)
            return own.toInt();
        if (const int screen = screenHelpContext(w->objectName()); screen > 0)
            return screen;
    }
    return 0;
}

void installContextHelp() {
    static QPointer<ContextHelpFilter> filter;
    // Installed once, and only after the application exists. The filter is a child of qApp and is
    // deleted along with it.
    if (filter || !qApp)
        return;
    filter = new ContextHelpFilter(qApp);
    qApp->installEventFilter(filter);
}

} // namespace kelbra
