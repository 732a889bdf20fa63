#pragma once

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Gives a test its own working directory and settings stores, so nothing it writes
// reaches the user's real configuration. Keep the object alive for the whole test.
class TestEnvironment
{
public:
    TestEnvironment()
    {
        QVERIFY2(dir.isValid(), "no temporary directory");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configPath());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configPath());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir.filePath("system"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.filePath("system"));
        QVERIFY(QDir::setCurrent(dir.path()));
    }

    QString path() const { return dir.path(); }
    QString configPath() const { return dir.filePath(QStringLiteral("config")); }

    // Empties the working directory and the stores between test functions.
    void reset()
    {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        QVERIFY(QDir::setCurrent(dir.path()));
    }

private:
    QTemporaryDir dir;
};
