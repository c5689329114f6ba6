// Burns one layout through the virtual recorder and builds the same layout with BuildISOImage,
// alternating over three rounds (caches dropped before each run where allowed, the written file
// fsync'ed inside the timed run), and compares their median throughput. Run by hand:
//   ./build/bench/burn [size in MB, default 2048] [folder, default the temp folder] [rounds]
// The throughput rounds use an unpaced recorder, which takes writes as fast as the disk does; a
// last burn then writes to a recorder paced at 16x (22.16 MB/s), as a drive's mechanism writes,
// and counts how often the writer found its cache empty there.
// Last line: throughput_ratio=<recorder / image build> starved=<times the writer found the
// cache empty after it started, in the 16x burn>
#include "BenchTiming.h"
#include "burner/DiscBurner.h"
#include "burner/device/SCSILib.h"
#include "burner/device/VirtualRecorder.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace burner;
namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point Since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

// Starts an operation and waits for its completion; returns the seconds it took, or -1.
template <typename TStart>
double Timed(TDiscBurner& Burner, TStart Start, const fs::path& Written, bool Drop) {
    if (Drop)
        bench::DropCaches();
    std::mutex m;
    std::condition_variable cv;
    bool done = false, failed = false;
    Burner.OnWriteDone = [&](TDiscBurner*, std::uint8_t, bool WriteFailed) {
        std::lock_guard lock(m);
        done = true;
        failed = WriteFailed;
        cv.notify_all();
    };
    const auto t0 = std::chrono::steady_clock::now();
    if (!Start())
        return -1;
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
    }
    Burner.WaitIdle();
    const bool synced = bench::FsyncFile(Written.string());
    const double s = Seconds(t0);
    return failed || !synced ? -1 : s;
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2048;
    const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    const fs::path dir = base / ("ordavine-bench-burn-" + std::to_string(::getpid()));
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "sys");

    // Source files of 256 MB (the last one shorter), random bytes.
    const std::uint64_t total = megabytes << 20;
    std::vector<char> block(1 << 20);
    std::mt19937 rng(7);
    int files = 0;
    for (std::uint64_t left = total; left > 0; ++files) {
        const std::uint64_t size = std::min<std::uint64_t>(left, 256ull << 20);
        std::ofstream f(dir / "src" / ("VTS_01_" + std::to_string(files + 1) + ".VOB"),
                        std::ios::binary);
        for (std::uint64_t w = 0; w < size; w += block.size()) {
            for (auto& c : block)
                c = static_cast<char>(rng());
            f.write(block.data(),
                    static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - w)));
        }
        left -= size;
    }

    TDiscBurner burner;
    burner.Device().SetDriveScanFolders((dir / "sys").string(), (dir / "dev").string());
    auto rec = burner.VirtualRecorder();
    rec->SetImagePath((dir / "recorder.iso").string());
    rec->InsertMedium(mtDVDPLUSRDL);
    burner.ListDrives();
    burner.SelectDevice(burner.DeviceCount() - 1);
    burner.SetUDFBridge(true);
    burner.SetVolumeID("BENCH");
    burner.CreateDir("\\", "AUDIO_TS");
    burner.CreateDir("\\", "VIDEO_TS");
    burner.InsertDir("\\VIDEO_TS", (dir / "src").string(), "*.*", true, false);
    burner.Prepare();
    const double imageBytes = double(burner.ImageSize()) * 2048;

    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    bench::ReportLoad();
    const bool drop = bench::ReportCachePolicy(true);
    std::vector<double> builds, burns;
    std::uint32_t starved = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const int who : bench::RoundOrder(round, 2)) {
            if (who == 0) {
                const double t = Timed(
                    burner, [&] { return burner.BuildISOImage((dir / "built.iso").string()); },
                    dir / "built.iso", drop);
                fs::remove(dir / "built.iso");
                builds.push_back(t);
            } else {
                // Each burn goes to a fresh blank disc.
                fs::remove(dir / "recorder.iso");
                rec->InsertMedium(mtDVDPLUSRDL);
                const double t = Timed(
                    burner, [&] { return burner.Burn(); }, dir / "recorder.iso", drop);
                burns.push_back(t);
            }
            const double t = who == 0 ? builds.back() : burns.back();
            std::printf("round %d %-13s %.2f s (%.1f MB/s)\n", round + 1,
                        who == 0 ? "BuildISOImage" : "recorder burn", t,
                        imageBytes / 1048576.0 / t);
            std::fflush(stdout);
            if (t <= 0) {
                std::error_code ec;
                fs::remove_all(dir, ec);
                std::printf("throughput_ratio=0 starved=%u\n", starved);
                return 1;
            }
        }
    }
    // What a drive meets: the same layout burned at 16x, from files no longer in the cache.
    fs::remove(dir / "recorder.iso");
    rec->InsertMedium(mtDVDPLUSRDL);
    rec->SetPace(16);
    const double paced =
        Timed(burner, [&] { return burner.Burn(); }, dir / "recorder.iso", drop);
    starved = burner.StarvedCount();
    rec->SetPace(0);
    if (paced <= 0) {
        std::printf("the 16x burn failed\nthroughput_ratio=0 starved=%u\n", starved);
        return 1;
    }
    std::printf("16x burn: %.2f s (%.1f MB/s), cache found empty %u times\n", paced,
                imageBytes / 1048576.0 / paced, starved);
    const bench::TSpread build = bench::Spread(builds), burn = bench::Spread(burns);
    std::printf("image: %.0f MB in %d files; median (min .. max) of %d rounds:\n",
                imageBytes / 1048576.0, files, rounds);
    std::printf("BuildISOImage: %s s (%.1f MB/s)\n", bench::Text(build).c_str(),
                imageBytes / 1048576.0 / build.Median);
    std::printf("recorder burn: %s s (%.1f MB/s)\n", bench::Text(burn).c_str(),
                imageBytes / 1048576.0 / burn.Median);
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("throughput_ratio=%.3f starved=%u\n", build.Median / burn.Median, starved);
    return 0;
}
