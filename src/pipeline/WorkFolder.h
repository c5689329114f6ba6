#pragma once
// The work folder of a creation run and the clean-up of the old ones.
#include <QString>
#include <QStringList>

// Empties a folder (and removes it with removeFolder). Entries are visited in listing order;
// with stopAtFirstFailure the routine returns false at the first entry it cannot delete. A
// symbolic link is removed itself and never followed, so nothing outside the folder is touched.
// A missing folder yields false.
bool CleanFolder(const QString& folder, bool resetAttributes, bool stopAtFirstFailure,
                 bool removeFolder);

// A run's hold on a folder it works in or burns from, for as long as the run lasts: an exclusive
// flock(2) on the folder itself. Another run, in this process or another, sees the folder taken
// and neither uses, cleans nor deletes it. The kernel drops the lock when the process ends, however
// it ends, so that a crashed run leaves nothing to clear up.
class TFolderClaim {
public:
    enum TResult {
        Claimed, // this claim holds the folder
        Taken,   // another claim holds it, or the folder went away while it was being claimed
        Failed   // it cannot be opened, or its file system has no locks: Error() says why
    };
    TFolderClaim() = default;
    ~TFolderClaim() { Release(); }
    TFolderClaim(const TFolderClaim&) = delete;
    TFolderClaim& operator=(const TFolderClaim&) = delete;

    // Never waits. A claim held already is released first.
    TResult Claim(const QString& folder);
    void Release();
    bool Held() const { return FFd >= 0; }
    QString Folder() const { return FFolder; }
    // The OS reason of the last Failed claim; empty otherwise.
    QString Error() const { return FError; }
    // True when another claim holds the folder now.
    static bool IsTaken(const QString& folder);

private:
    int FFd = -1;
    QString FFolder;
    QString FError;
};

// Prepares <temp>/parvenor_temp/<n> for the first n in 1..20 that is free after the old numbered
// folders were removed; <temp>/parvenor_temp itself when all twenty stay. False when the temporary
// folder is missing and cannot be created. The folders in `keep` (full paths of numbered folders)
// are left as they are and never chosen.
// Folders another run has claimed are neither cleaned nor chosen (nor are the loose files of the
// base folder while a run works in it). The chosen folder is claimed in `claim` before anything is
// written into it; without a claim object it is released on return. On a file system without
// locks the folder is used unclaimed, as before locks, and claim->Error() says why.
bool PrepareWorkFolder(const QString& tempFolder, QString* workFolder, const QStringList& keep = {},
                       TFolderClaim* claim = nullptr);

struct TFreeSpace {
    double MB = 0;      // bytes available to the user / 1024 / 1024; 0 when unknown
    QString MountPoint; // the file system's mount point ("drive"); empty when unknown
};
// Space available on the file system of the folder (or of its nearest existing parent).
TFreeSpace FreeSpaceOf(const QString& folder);
