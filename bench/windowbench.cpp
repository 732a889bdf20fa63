// Opens and closes main windows in a loop, as File > New Window and the close button do, each
// window on a pseudo-terminal of its own with a repeating macro, and prints the resident
// memory and the open files before, with the windows open, and after they closed.

#include "mainwindow.h"
#include "program.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <pty.h>
#include <unistd.h>
#include <vector>

namespace {

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What the program holds on the heap, as against what the process keeps resident: when this
// stays flat while the resident memory grows, the growth is the allocator's, not ours.
double heapMegabytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

int openFiles()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::NoDotAndDotDot | QDir::System)
        .size();
}

// Runs what the closes left to do. glibc keeps freed memory for the next allocation instead
// of giving it back, which would read as a leak: it is handed back before every measure.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    malloc_trim(0);
}

// A window on `path` with the port open, as a user types the path and clicks open.
MainWindow *openWindow(const QString &path)
{
    MainWindow *window = Program::instance()->newWindow();
    auto *ports = window->findChild<QComboBox *>(QStringLiteral("cbPort"));
    ports->setEditText(path);
    window->findChild<QAbstractButton *>(QStringLiteral("pbOpen"))->click();
    return window;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath("config"));
    QDir::setCurrent(dir.path());
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20;
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5;

    std::vector<int> masters;
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        int master = -1;
        int slave = -1;
        char name[256];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            std::perror("openpty");
            return 1;
        }
        ::close(slave);
        masters.push_back(master);
        paths << QString::fromLocal8Bit(name);
    }
    // The first window stays, as the one the user opens the others from.
    MainWindow *first = Program::instance()->newWindow();
    settle();
    const double bare = residentMegabytes();
    // What the first port opened in the process loads once (plugins, caches) is no leak:
    // the start is measured after one window on a port came and went.
    openWindow(paths.first())->close();
    settle();
    const double start = residentMegabytes();
    std::printf("first window alone %.1f MB; after one more window came and went %.1f MB\n",
                bare, start);
    const int files = openFiles();
    std::printf("%d windows, %d rounds; resident MB and open files\n", count, rounds);
    const double startHeap = heapMegabytes();
    std::printf("%-10s %10s %10s %10s %10s %8s\n", "round", "start", "all open", "closed",
                "heap", "files");
    for (int round = 1; round <= rounds; ++round) {
        QList<MainWindow *> windows;
        for (const QString &path : qAsConst(paths)) {
            windows << openWindow(path);
        }
        settle();
        const double open = residentMegabytes();
        for (MainWindow *window : qAsConst(windows)) {
            window->close();
        }
        settle();
        std::printf("%-10d %10.1f %10.1f %10.1f %+10.2f %8d\n", round, start, open,
                    residentMegabytes(), heapMegabytes() - startHeap, openFiles() - files);
    }
    const double growth = (residentMegabytes() - start) / start * 100.0;
    std::printf("after %d windows: %+.1f %% resident memory, %d windows left, %d files more\n",
                count * rounds, growth, int(Program::instance()->windows().size()) - 1,
                openFiles() - files);
    first->close();
    settle();
    for (int master : masters) {
        ::close(master);
    }
    return 0;
}
