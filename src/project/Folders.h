#pragma once
// The folders the program uses: its own folder with the data folders beside the executable, and
// the user data folders under the documents folder.
#include <QString>

// The folder of the executable, always ending in "/": where the program's data folders are
// installed. Whoever runs the program with data from elsewhere (the tests) hands that folder to
// the session instead.
QString InstalledProgramFolder();
// The user's documents folder (XDG); the home folder when it cannot be resolved.
QString DocumentsFolder();
// The rule behind it: a documents folder that is empty, relative or the file system's root gives
// way to the home folder (and that to the temporary folder, the last writable place left).
QString ResolveDocumentsFolder(const QString& documents, const QString& home);
// <documents>/Parvenor/Ordavine: where the program keeps what it makes for the user.
QString UserDataFolder();

struct TUserFolders {
    QString Output;      // default working folder of creation runs; empty when missing
    QString ScreenShots; // default snapshot folder; empty when missing
};

// Creates <documents>/Parvenor/Ordavine/{Output,ScreenShots} one level at a time, silently
// skipping what cannot be created, and returns the two subfolders that exist afterwards.
TUserFolders CreateUserDataFolders(const QString& documents);

// The OS reason of an errno value, as the user reads it ("No space left on device").
QString OsReason(int error);
