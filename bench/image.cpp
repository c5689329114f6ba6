// Builds the image of one generated 2 GB tree (a small authored VIDEO_TS folder beside large data
// files) with our engine and with genisoimage -dvd-video -udf, and copies the same files with a
// plain copy, all on the same disk and timed the same way: caches dropped before each run (where
// allowed), the output fsync'ed inside the timed run, the three interleaved over several rounds.
// Prints medians with min and max, the wall-time ratio, peak memory, and our throughput against
// the copy's.
//   ./build/bench/image [work folder] [rounds, default 3] [--warm: keep the caches]
#include "BenchTiming.h"
#include "burner/DiscBurner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 500 << 20 bytes is 500 MiB, so the four files below add up to 2000 MiB, which with the small
// VIDEO_TS folder makes the tree of about 2 GB.
constexpr std::uint64_t DataFileBytes = 500ull << 20;
constexpr int DataFiles = 4;

bool Shell(const std::string& Command) {
    return std::system(Command.c_str()) == 0;
}

// Fills the file with xorshift output so the data cannot be compressed, written in blocks of 1 <<
// 17 words (1 MiB). Each block is written whole, so the file is rounded up to a whole MiB; 500 MiB
// gives exactly 500 blocks.
void WriteData(const std::string& Path, std::uint64_t Bytes, std::uint64_t Seed) {
    FILE* f = std::fopen(Path.c_str(), "wb");
    std::vector<std::uint64_t> block(1 << 17);
    // Multiplying by an odd constant maps each seed to its own start, so the files get different
    // streams. The + 1 keeps the start nonzero for seed 0, where xorshift would stay at zero.
    std::uint64_t x = Seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::uint64_t done = 0; done < Bytes; done += block.size() * 8) {
        for (auto& v : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            v = x;
        }
        std::fwrite(block.data(), 8, block.size(), f);
    }
    std::fclose(f);
}

bool BuildOurs(const std::string& Root, const std::string& Image) {
    burner::TDiscBurner b;
    b.SetUDFBridge(true);
    if (!b.CreateDir("\\", "AUDIO_TS") || !b.CreateDir("\\", "VIDEO_TS") ||
        !b.InsertDir("\\VIDEO_TS", Root + "/VIDEO_TS", "*.*", true, false) ||
        !b.CreateDir("\\", "DATA") || !b.InsertDir("\\DATA", Root + "/DATA", "*.*", true, false))
        return false;
    b.SetVolumeID("BENCH");
    // The done flag is set under the mutex and the wait uses a predicate. Either way the callback
    // runs, on another thread or before BuildISOImage returns, the wait below ends only after the
    // write has finished.
    std::mutex m;
    std::condition_variable cv;
    // failed starts true, so only OnWriteDone's report can make the build count as good.
    bool done = false, failed = true;
    // The handler is set before Prepare and BuildISOImage so that it is in place when the write
    // finishes.
    b.OnWriteDone = [&](burner::TDiscBurner*, std::uint8_t, bool WriteFailed) {
        std::lock_guard lock(m);
        done = true;
        failed = WriteFailed;
        cv.notify_all();
    };
    b.Prepare();
    if (!b.BuildISOImage(Image)) {
        std::fprintf(stderr, "BuildISOImage: %s\n", b.ErrorString().c_str());
        return false;
    }
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
    return !failed;
}

// A plain copy: every file once into one output file, copied by the kernel (copy_file_range,
// as cp does), so that the baseline is the system's own fastest copy rather than a slow loop.
bool PlainCopy(const std::string& Root, const std::string& Out) {
    const int out = ::open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0)
        return false;
    bool ok = true;
    for (const auto& e : fs::recursive_directory_iterator(Root)) {
        if (!ok || !e.is_regular_file())
            continue;
        const int in = ::open(e.path().c_str(), O_RDONLY);
        if (in < 0) {
            ok = false;
            break;
        }
        ssize_t n;
        // With null offsets, copy_file_range uses and advances both files' own positions, so each
        // file is appended after the previous one, in 64 MiB steps. It returns 0 at the end of a
        // file and -1 on failure.
        while ((n = ::copy_file_range(in, nullptr, out, nullptr, 64 << 20, 0)) > 0) {
        }
        // Only a clean end of file keeps ok; after a failure the loop above skips every remaining
        // entry.
        ok = n == 0;
        ::close(in);
    }
    return ::close(out) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    std::string work = (fs::temp_directory_path() / "ordavine-bench-image").string();
    int rounds = 3;
    bool drop = true;
    // The first argument other than --warm is the work folder and the second is the number of
    // rounds. Any later ones overwrite the rounds.
    for (int i = 1, positional = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--warm")
            drop = false;
        else if (positional++ == 0)
            work = a;
        else
            rounds = std::max(1, std::atoi(a.c_str()));
    }
    const std::string root = work + "/tree";
    // The whole work folder is deleted here and again at the end, so it must not hold anything
    // worth keeping.
    fs::remove_all(work);
    fs::create_directories(root + "/DATA");
    fs::create_directories(root + "/AUDIO_TS");
    std::printf("generating the tree in %s\n", work.c_str());
    std::fflush(stdout);
    // -t 4 limits the output to four seconds of PAL DVD video. dvdauthor writes the titleset and
    // then, with -T, the table of contents into tree/VIDEO_TS.
    if (!Shell(
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine "
            "-t 4 -target pal-dvd " +
            work + "/t.mpg") ||
        !Shell("cd " + work +
               " && VIDEO_FORMAT=PAL dvdauthor -o tree -t t.mpg >/dev/null 2>&1 && "
               "VIDEO_FORMAT=PAL dvdauthor -o tree -T >/dev/null 2>&1")) {
        std::fprintf(stderr, "could not author the VIDEO_TS folder\n");
        return 1;
    }
    fs::remove(work + "/t.mpg");
    for (int i = 0; i < DataFiles; ++i)
        WriteData(root + "/DATA/data" + std::to_string(i) + ".bin", DataFileBytes, i + 1);
    // This total is the byte count for the copy's throughput, because the copy writes every file
    // of the tree once.
    std::uint64_t treeBytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            treeBytes += e.file_size();

    bench::ReportLoad();
    // Each run receives the value that ReportCachePolicy returns, not the one the command line
    // asked for.
    drop = bench::ReportCachePolicy(drop);
    const std::string ours = work + "/ours.iso", theirs = work + "/genisoimage.iso",
                      copy = work + "/copy.bin";
    const char* names[3] = {"ours", "genisoimage", "plain copy"};
    const std::string outputs[3] = {ours, theirs, copy};
    bench::TSeries series[3];
    std::uint64_t outBytes[3] = {};
    for (int round = 0; round < rounds; ++round) {
        for (const int who : bench::RoundOrder(round, 3)) {
            const std::string& out = outputs[who];
            bench::TRun r;
            if (who == 0)
                r = bench::TimeChild([&] { return BuildOurs(root, out); }, {out}, drop);
            else if (who == 1)
                r = bench::TimeProgram(
                    {"genisoimage", "-quiet", "-dvd-video", "-udf", "-V", "BENCH", "-o", out, root},
                    {out}, drop);
            else
                r = bench::TimeChild([&] { return PlainCopy(root, out); }, {out}, drop);
            // The size is read before the output is deleted, so outBytes keeps the last round's
            // image sizes. Deleting it frees the disk and means the next tool never finds an
            // existing file.
            outBytes[who] = fs::exists(out) ? fs::file_size(out) : 0;
            fs::remove(out);
            if (!r.Ok) {
                std::fprintf(stderr, "round %d: %s failed\n", round + 1, names[who]);
                fs::remove_all(work);
                return 1;
            }
            std::printf("round %d %-12s %6.2f s wall %6.2f s cpu %6.1f MB peak\n", round + 1,
                        names[who], r.Wall, r.Cpu, r.PeakMb);
            std::fflush(stdout);
            series[who].Add(r);
        }
    }
    fs::remove_all(work);

    const double mb = 1024.0 * 1024.0;
    std::printf("tree: %.0f MB; images: ours %.0f MB, genisoimage %.0f MB; %d rounds, median "
                "(min .. max):\n",
                treeBytes / mb, outBytes[0] / mb, outBytes[1] / mb, rounds);
    for (int who = 0; who < 3; ++who)
        std::printf("  %-12s wall %s s  cpu %s s  peak %s MB\n", names[who],
                    bench::Text(series[who].WallSpread()).c_str(),
                    bench::Text(series[who].CpuSpread()).c_str(),
                    bench::Text(series[who].PeakSpread(), "%.1f").c_str());
    const double oursS = series[0].WallSpread().Median, theirS = series[1].WallSpread().Median,
                 copyS = series[2].WallSpread().Median;
    std::printf("ours %.0f MB/s, genisoimage %.0f MB/s, plain copy %.0f MB/s\n",
                outBytes[0] / mb / oursS, outBytes[1] / mb / theirS, treeBytes / mb / copyS);
    // Our image bytes per second divided by the copy's tree bytes per second. For example, 2100 MB
    // in 10 s (210 MB/s) against 2000 MB in 8 s (250 MB/s) gives 0.84.
    const double copyFraction = (outBytes[0] / oursS) / (treeBytes / copyS);
    // time_ratio below 1 means our median wall time beat genisoimage's. peak_rss_mb is our largest
    // peak over all rounds.
    std::printf("time_ratio=%.3f copy_fraction=%.3f peak_rss_mb=%.1f\n", oursS / theirS,
                copyFraction, series[0].PeakSpread().Max);
    return 0;
}
