/*
 * Mounts a tmpfs of the requested size on the object's own temporary folder and detaches it again
 * on destruction. Fill and Empty work through one file named filler inside it, so a disk can be
 * filled, emptied and filled again. Checksum hashes either a single file or a whole folder tree.
 */
#include "support/SmallDisk.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

// On failure FMounted stays false and FWhy holds the errno text; the destructor then skips the
// unmount.
TSmallDisk::TSmallDisk(qint64 bytes) {
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", 0,
                options.constData()) == 0)
        FMounted = true;
    else
        FWhy = QStringLiteral("cannot mount a tmpfs: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

TSmallDisk::~TSmallDisk() {
    if (FMounted)
        ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
}

bool TSmallDisk::Fill(qint64 leave) {
    const int fd = ::open(QFile::encodeName(Path() + QStringLiteral("/filler")).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<char> block(64 * 1024, 'f');
    // Writes 64 KiB blocks until a write comes up short, then retries with 32 KiB, 16 KiB and so
    // on down to 1 byte, so even the last few free bytes get used.
    for (std::size_t size = block.size(); size > 0; size /= 2)
        while (::write(fd, block.data(), size) == ssize_t(size)) {
        }
    // lseek gives the filler's size, and the file is cut by leave bytes, clamped at zero; for
    // example, 4,194,304 bytes written with leave 8192 are truncated to 4,186,112.
    if (leave > 0)
        (void)!::ftruncate(fd, std::max<off_t>(0, ::lseek(fd, 0, SEEK_END) - leave));
    ::close(fd);
    return true;
}

void TSmallDisk::Empty() {
    QFile::remove(Path() + QStringLiteral("/filler"));
}

QByteArray Checksum(const QString& path) {
    QCryptographicHash hash(QCryptographicHash::Md5);
    auto add = [&hash](const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        hash.addData(&f);
        return true;
    };
    if (QFileInfo(path).isFile())
        return add(path) ? hash.result().toHex() : QByteArray();
    QStringList files;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    if (files.isEmpty())
        return {};
    // QDirIterator's order is not fixed, so sorting keeps the hash the same from run to run.
    files.sort();
    for (const QString& f : files) {
        // The relative path goes into the hash before the content, so a renamed file changes the
        // checksum. An unreadable file adds only its path, because add's result is ignored here.
        hash.addData(QFile::encodeName(f.mid(path.size())));
        add(f);
    }
    return hash.result().toHex();
}
