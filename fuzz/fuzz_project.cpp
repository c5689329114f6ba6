// A project file (.ordavine) as File › Open and --project read it. Whatever it holds, a project
// that is accepted keeps the rules the rest of the program relies on, and saving it again gives
// a file that reads back to the same job.
#include "FuzzSupport.h"
#include "project/ProjectFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::EnsureQtApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString path = QStringLiteral("/projects/fuzz.ordavine");
    TDiscJob job;
    if (!ProjectFromJson(json, path, job, nullptr))
        return 0;
    for (const TVideoFile& t : job.Titles) {
        if (t.TimeStart < 0 || t.TimeEnd < t.TimeStart || t.TrimmedLength != t.TimeEnd - t.TimeStart)
            __builtin_trap();
        if (t.Duration > 0 && (t.TimeEnd > t.Duration || t.TimeEnd == t.TimeStart))
            __builtin_trap();
        if (t.CropLeft < 0 || t.CropTop < 0 || t.CropRight < 0 || t.CropBottom < 0)
            __builtin_trap();
        if (t.CropLeft + t.CropRight > 0 && t.CropLeft + t.CropRight >= t.SourceWidth)
            __builtin_trap();
        if (t.CropTop + t.CropBottom > 0 && t.CropTop + t.CropBottom >= t.SourceHeight)
            __builtin_trap();
        if (t.AspectRatio < 0 || t.AspectRatio > 5 || t.Source.isEmpty())
            __builtin_trap();
    }
    if (job.Menu.FontSize < 1 || job.Menu.FontSize > 200)
        __builtin_trap();
    TDiscJob again;
    if (!ProjectFromJson(ProjectToJson(job, path), path, again, nullptr) || !(again == job))
        __builtin_trap();
    return 0;
}
