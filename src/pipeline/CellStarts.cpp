/*
 * Maps each cell start of an authored VIDEO_TS to an absolute sector of the burner's laid-out
 * image. libdvdread opens the folder with its log output discarded. It reads the title-set count
 * from VIDEO_TS.IFO and each title set's cell address table from its own IFO. A cell's start is an
 * offset into the set's title VOB files taken as one run, so the burner is asked where each
 * VTS_nn_k.VOB was placed, and the files are walked to turn that offset into an image sector.
 * Sectors come out in title-set order, then in table order.
 */
#include "pipeline/CellStarts.h"

#include "burner/DiscBurner.h"

#include <QFile>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <memory>

namespace {

// libdvdread's notes would reach the terminal of the command line; failures are reported by
// their results.
constexpr std::int64_t kSector = 2048;

// This logger has an empty body, so every message from the library is dropped.
void QuietLog(void*, dvd_logger_level_t, const char*, va_list) {}

// With these deleters the unique_ptrs close the reader and each IFO on every return path, the
// early failures included.
struct TDvdCloser {
    void operator()(dvd_reader_t* d) const { DVDClose(d); }
};
struct TIfoCloser {
    void operator()(ifo_handle_t* h) const { ifoClose(h); }
};

} // namespace

std::optional<std::vector<std::uint32_t>>
VideoCellStarts(const QString& dvdFolder, const burner::TDiscBurner& burner, QString* error) {
    // Each failure leaves through this helper, so `error` is set only on failure and may be null.
    auto fail = [error](const QString& why) -> std::optional<std::vector<std::uint32_t>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const dvd_logger_cb logger{QuietLog};
    const QByteArray path = QFile::encodeName(dvdFolder);
    std::unique_ptr<dvd_reader_t, TDvdCloser> dvd(DVDOpen2(nullptr, &logger, path.constData()));
    if (!dvd)
        return fail(QStringLiteral("the DVD folder %1 cannot be opened").arg(dvdFolder));
    std::unique_ptr<ifo_handle_t, TIfoCloser> vmg(ifoOpen(dvd.get(), 0));
    // VIDEO_TS.IFO must have its management table, because the title-set count is read from it.
    if (!vmg || !vmg->vmgi_mat)
        return fail(QStringLiteral("VIDEO_TS.IFO cannot be read"));
    std::vector<std::uint32_t> starts;
    const int sets = vmg->vmgi_mat->vmg_nr_of_title_sets;
    for (int set = 1; set <= sets; ++set) {
        // For example set 3 gives "VTS_03", so the files tried are VTS_03_1.VOB, VTS_03_2.VOB and
        // so on.
        const QString setName = QStringLiteral("VTS_%1").arg(set, 2, 10, QLatin1Char('0'));
        std::unique_ptr<ifo_handle_t, TIfoCloser> vts(ifoOpen(dvd.get(), set));
        if (!vts || !vts->vts_c_adt)
            return fail(setName + QStringLiteral("_0.IFO cannot be read"));
        // The title VOB files, in order: their sectors follow one another in the cells'
        // numbering, wherever the layout put each file.
        struct TPart {
            std::int64_t ImageSector;
            std::int64_t Sectors;
        };
        std::vector<TPart> parts;
        // At most nine files are tried, and the first one missing from the layout ends the list.
        for (int k = 1; k <= 9; ++k) {
            const std::string name = (setName + QStringLiteral("_%1.VOB").arg(k)).toStdString();
            const std::int64_t id = burner.FindFile("\\VIDEO_TS", name);
            if (id < 0)
                break;
            const int fileId = static_cast<int>(id);
            parts.push_back(
                {burner.FileSector(fileId), (burner.FileSize(fileId) + kSector - 1) / kSector});
        }
        const c_adt_t* table = vts->vts_c_adt;
        // The entry count comes from the table's byte length (last_byte + 1) minus its header,
        // divided by the size of one entry.
        const std::size_t cells = (table->last_byte + 1 - C_ADT_SIZE) / sizeof(cell_adr_t);
        for (std::size_t i = 0; i < cells; ++i) {
            // The offset loses one file's sectors at a time until it falls inside a file. For
            // example, with files of 100 and 50 sectors, offset 120 lands 20 sectors into the
            // second file.
            std::int64_t offset = table->cell_adr_table[i].start_sector;
            bool placed = false;
            for (const TPart& part : parts) {
                if (offset < part.Sectors) {
                    // A negative position means the file has no place in the image, so the cell
                    // stays unplaced and the call fails.
                    if (part.ImageSector < 0)
                        break;
                    starts.push_back(static_cast<std::uint32_t>(part.ImageSector + offset));
                    placed = true;
                    break;
                }
                offset -= part.Sectors;
            }
            if (!placed)
                return fail(QStringLiteral("a cell of %1 lies beyond its VOB files").arg(setName));
        }
    }
    return starts;
}
