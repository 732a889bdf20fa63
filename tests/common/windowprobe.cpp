// Loaded into the built program with LD_PRELOAD by the tests that start it: it writes what
// each main window's view shows to standard output whenever the view changes, one line a
// time ("view: " and the paragraphs joined by " | "), also for windows that open later, and
// closes the windows as a user would once standard input ends, so the program saves its
// state and exits.

#include <QApplication>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void report(const QPlainTextEdit *view)
{
    const QString text = view->toPlainText().replace(QLatin1Char('\n'), QLatin1String(" | "));
    std::printf("view: %s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

void attachWindow(QWidget *window)
{
    auto *view = window->findChild<QPlainTextEdit *>(QStringLiteral("log"));
    if (!view || view->property("probed").toBool()) {
        return;
    }
    view->setProperty("probed", true);
    QObject::connect(view->document(), &QTextDocument::contentsChanged, view,
                     [view] { report(view); });
    report(view);
}

// Attaches to each window as it is shown.
class ShowWatcher : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && object->isWidgetType()
            && static_cast<QWidget *>(object)->isWindow()) {
            attachWindow(static_cast<QWidget *>(object));
        }
        return false;
    }
};

void attach()
{
    qApp->installEventFilter(new ShowWatcher(qApp));
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        attachWindow(window);
    }
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    QObject::connect(input, &QSocketNotifier::activated, input, [input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input->setEnabled(false);
            QApplication::closeAllWindows();
        }
    });
}

// Runs inside the QApplication constructor; the window exists once the event loop runs.
void start()
{
    QTimer::singleShot(0, qApp, attach);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
