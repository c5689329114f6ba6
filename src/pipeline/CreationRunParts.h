#pragma once
// What the parts of the creation run share besides the class: how reports name titles and discs,
// and the ticker of the authoring gauge. Only the CreationRun*.cpp files include this.
#include "burner/DiscBurner.h"
#include "model/DiscJob.h"

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace creationrun {

// `Title 3 "Birthday": ` — how a report names the title it is about.
QString TitleLabel(int index, const TVideoFile& title);
// How the user knows the disc: "DVD-ROM", "DVD+R DL", "CD-RW".
QString DiscKindText(burner::TMedium medium);
// What the log says of a burn cancelled before its first write.
QStringList StopBeforeWriteLines(const burner::TDiscBurner& burner);

// Calls a function every interval on a thread of its own, until stopped: the authoring gauge
// moves on while dvdauthor works, without anyone waiting for anyone.
class TTicker {
public:
    TTicker() = default;
    ~TTicker() { Stop(); }
    TTicker(const TTicker&) = delete;
    TTicker& operator=(const TTicker&) = delete;

    // The first call comes one interval after the start.
    void Start(int intervalMs, std::function<void()> tick);
    // Returns once no call is under way or will come.
    void Stop();

private:
    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStopping = false; // guarded by FLock
};

} // namespace creationrun
