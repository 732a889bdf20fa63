#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

// Stops the run with a message; libFuzzer keeps the input that got here as a crash.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__,           \
                         #condition);                                                          \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

// A headless application whose home and configuration are a temporary directory, so that
// nothing a fuzz input makes the program write reaches the real ones. The working directory
// stays: libFuzzer reads and writes its corpus by relative paths.
class FuzzApplication
{
public:
    FuzzApplication()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("HOME", QFile::encodeName(dir.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath(QStringLiteral("runtime"))));
        QDir(dir.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configPath());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configPath());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir.filePath("system"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                           dir.filePath("system"));
        app = new QApplication(argc, argv); // lives as long as the fuzzing process
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    }

    QString path() const { return dir.path(); }
    QString configPath() const { return dir.filePath(QStringLiteral("config")); }

private:
    // The settings targets write files for every input; on a disk each one waits for fsync,
    // which held them to a few dozen runs a second.
    static QString scratchTemplate()
    {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                       : QDir::tempPath();
        return base + QStringLiteral("/tarnwick-fuzz-XXXXXX");
    }

    QTemporaryDir dir{scratchTemplate()};
    int argc = 1;
    char name[8] = "fuzzer";
    char *argv[2] = {name, nullptr};
    QApplication *app = nullptr;
};
