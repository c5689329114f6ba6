#pragma once
// How the benchmarks time a run, so that their figures hold from one invocation to the next:
// every run is a child process of its own (wall time, processor time and peak memory come from
// wait4), what it wrote is fsync'ed before the clock stops, the page cache is dropped before it
// starts where the system allows, and competing runs are interleaved over several rounds and
// summed up by their median with the smallest and largest figure beside it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

struct TRun {
    double Wall = 0; // seconds, including the fsync of what the run wrote
    double Cpu = 0;  // user + system seconds of the child and everything it waited for
    double PeakMb = 0;
    long Waits = 0;    // voluntary context switches: how often the run went to sleep
    long Preempts = 0; // involuntary ones: how often something else took its processor
    bool Ok = false;
};

// Writes back everything dirty and, where allowed (root), empties the page cache. Returns
// whether the cache was dropped.
inline bool DropCaches() {
    ::sync();
    FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("3", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// Says once per benchmark how the runs start, so that a reader knows what the figures mean.
inline bool ReportCachePolicy(bool drop) {
    if (!drop) {
        std::printf("caches: kept (every run reads whatever is cached)\n");
        return false;
    }
    const bool dropped = DropCaches();
    if (dropped)
        std::printf("caches: dropped before each run\n");
    else
        std::printf("caches: CANNOT be dropped here (not root): every run reads whatever the "
                    "previous ones left cached\n");
    return dropped;
}

// The machine's load when the bench starts: figures taken beside other work are noisier.
inline void ReportLoad() {
    double one = 0, five = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf", &one, &five) != 2)
            one = five = -1;
        std::fclose(f);
    }
    std::printf("load average: %.2f (1 min) %.2f (5 min), %ld processors\n", one, five,
                ::sysconf(_SC_NPROCESSORS_ONLN));
}

inline bool FsyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Runs Child in a forked process (its return value is the exit status: true for success) and
// times it together with the fsync of every file in Written.
inline TRun TimeChild(const std::function<bool()>& Child, const std::vector<std::string>& Written,
                      bool dropCaches) {
    if (dropCaches)
        DropCaches();
    std::fflush(stdout);
    std::fflush(stderr);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(Child() ? 0 : 1);
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    bool synced = true;
    for (const auto& path : Written)
        synced = FsyncFile(path) && synced;
    TRun r;
    r.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.Cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
            ru.ru_stime.tv_usec / 1e6;
    r.PeakMb = ru.ru_maxrss / 1024.0;
    r.Waits = ru.ru_nvcsw;
    r.Preempts = ru.ru_nivcsw;
    r.Ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && synced;
    return r;
}

// A program with its arguments, in a child process; stdout and stderr stay the bench's own.
inline bool Exec(const std::vector<std::string>& Args) {
    std::vector<char*> argv;
    for (const auto& a : Args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::perror(argv[0]);
    return false;
}

inline TRun TimeProgram(const std::vector<std::string>& Args,
                        const std::vector<std::string>& Written, bool dropCaches) {
    return TimeChild([&] { return Exec(Args); }, Written, dropCaches);
}

struct TSpread {
    double Median = 0, Min = 0, Max = 0;
};

inline TSpread Spread(std::vector<double> v) {
    TSpread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.Median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.Min = v.front();
    s.Max = v.back();
    return s;
}

// "12.34 (11.90 .. 13.02)"
inline std::string Text(const TSpread& s, const char* format = "%.2f") {
    char a[32], b[32], c[32];
    std::snprintf(a, sizeof a, format, s.Median);
    std::snprintf(b, sizeof b, format, s.Min);
    std::snprintf(c, sizeof c, format, s.Max);
    return std::string(a) + " (" + b + " .. " + c + ")";
}

// The figures of one contender over all rounds.
struct TSeries {
    std::vector<double> Wall, Cpu, PeakMb;
    void Add(const TRun& r) {
        Wall.push_back(r.Wall);
        Cpu.push_back(r.Cpu);
        PeakMb.push_back(r.PeakMb);
    }
    TSpread WallSpread() const { return Spread(Wall); }
    TSpread CpuSpread() const { return Spread(Cpu); }
    TSpread PeakSpread() const { return Spread(PeakMb); }
};

// Order of the contenders in round r: rotated each round, so that none always runs first (on
// a cache the previous one warmed, or on a machine the previous one heated).
inline std::vector<int> RoundOrder(int round, int contenders) {
    std::vector<int> order(contenders);
    for (int i = 0; i < contenders; ++i)
        order[i] = (i + round) % contenders;
    return order;
}

} // namespace bench
