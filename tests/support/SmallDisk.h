#pragma once
// A real small file system that fills up: a tmpfs of a few megabytes mounted on a temporary
// folder (this needs root, as CI has; elsewhere Ok() is false and Why() says so).
#include <QString>
#include <QTemporaryDir>

class TSmallDisk {
public:
    explicit TSmallDisk(qint64 bytes);
    ~TSmallDisk();
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    bool Ok() const { return FMounted; }
    QString Why() const { return FWhy; }
    QString Path() const { return FDir.path(); }
    // Fills the disk with a file of its own until not one byte more fits; Leave bytes (rounded to
    // pages) stay free when given.
    bool Fill(qint64 leave = 0);
    // Removes what Fill wrote.
    void Empty();

private:
    QTemporaryDir FDir;
    bool FMounted = false;
    QString FWhy;
};

// MD5 of a file's bytes, or of every file beneath a folder with its relative path; empty when
// there is nothing there.
QByteArray Checksum(const QString& path);
