#pragma once

// Mounts a small memory file system (tmpfs) on a folder and fills it until only `spare` bytes
// are left, for as long as the object lives: files can still be created in it, but writes of
// more data fail with "No space left on device", as on a full disk (a write larger than what is
// left comes back short). Mounting needs the right to (root in a
// sandbox that allows it); isFull() tells whether it worked and reason() why not.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace testsupport {

class FullFolder
{
public:
    explicit FullFolder(QString path, qint64 spare = 0)
        : m_path(std::move(path))
    {
        QDir().mkpath(m_path);
        const QByteArray target = QFile::encodeName(m_path);
        if (::mount("tmpfs", target.constData(), "tmpfs", 0, "size=64k,mode=0777") != 0) {
            m_reason = QStringLiteral("cannot mount a small file system here: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
        QFile fill(QDir(m_path).filePath(QStringLiteral(".fill")));
        if (!fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            m_reason = QStringLiteral("cannot fill the small file system");
            return;
        }
        const QByteArray block(4096, 'x');
        while (fill.write(block) > 0) { }
        while (fill.write("x", 1) > 0) { }
        if (spare > 0 && !fill.resize(std::max<qint64>(0, fill.size() - spare))) {
            m_reason = QStringLiteral("cannot leave room in the small file system");
            return;
        }
        m_full = true;
    }
    ~FullFolder()
    {
        if (m_mounted) {
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
        }
    }
    FullFolder(const FullFolder &) = delete;
    FullFolder &operator=(const FullFolder &) = delete;

    bool isFull() const { return m_full; }
    QString reason() const { return m_reason; }
    QString path() const { return m_path; }

private:
    QString m_path;
    QString m_reason;
    bool m_mounted = false;
    bool m_full = false;
};

} // namespace testsupport
