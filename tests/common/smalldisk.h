#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>
#include <sys/statvfs.h>

// A disk of a few kilobytes mounted on a folder, for writes that run out of room or meet a
// read-only file system. Mounting needs root, as the tests have in CI; where it cannot be
// done, isMounted() is false and the test skips.
class SmallDisk
{
public:
    SmallDisk(const QString &folder, int kilobytes)
        : path(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        mounted = ::mount("tmpfs", path.constData(), "tmpfs", 0, options.constData()) == 0;
    }

    ~SmallDisk()
    {
        if (mounted) {
            ::umount2(path.constData(), MNT_DETACH);
        }
    }

    bool isMounted() const { return mounted; }

    // Takes all the room but about `room` bytes with a file of its own.
    bool leaveRoom(qint64 room) const
    {
        struct statvfs disk{};
        if (::statvfs(path.constData(), &disk) != 0) {
            return false;
        }
        const qint64 free = qint64(disk.f_bavail) * qint64(disk.f_frsize);
        QFile filler(QFile::decodeName(path) + QStringLiteral("/filler"));
        return free > room && filler.open(QIODevice::WriteOnly)
            && filler.write(QByteArray(int(free - room), 'f')) == free - room;
    }

    bool makeReadOnly() const
    {
        return ::mount("tmpfs", path.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray path;
    bool mounted = false;
};
