#pragma once

// Makes a folder read-only for as long as the object lives: no file can be created, renamed or
// removed in it. The permission bits do not bind a process that runs as root, so there the
// folder is also marked immutable (which needs a file system that has the flag, such as ext4).
// isReadOnly() tells whether the folder really refuses a new file.

#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace testsupport {

class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(QString path)
        : m_path(std::move(path))
    {
        m_permissions = QFile::permissions(m_path);
        QFile::setPermissions(m_path,
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                  | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
        if (geteuid() == 0) {
            m_immutable = setImmutable(true);
        }
        const QString probe = QDir(m_path).filePath(QStringLiteral(".write-probe"));
        QFile file(probe);
        m_readOnly = !file.open(QIODevice::WriteOnly);
        if (!m_readOnly) {
            file.close();
            QFile::remove(probe);
        }
    }
    ~ReadOnlyFolder() { restore(); }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool isReadOnly() const { return m_readOnly; }

    // Makes the folder writable again (also done on destruction).
    void restore()
    {
        if (m_restored) {
            return;
        }
        m_restored = true;
        if (m_immutable) {
            setImmutable(false);
        }
        QFile::setPermissions(m_path, m_permissions);
    }

private:
    bool setImmutable(bool on) const
    {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QString m_path;
    QFileDevice::Permissions m_permissions;
    bool m_immutable = false;
    bool m_readOnly = false;
    bool m_restored = false;
};

} // namespace testsupport
