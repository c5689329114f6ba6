#include "pipeline/TitleTasks.h"

#include "media/FrameSource.h"

#include <QPainter>
#include <algorithm>

void AppendFilter(QString& filters, const QString& element) {
    if (element.isEmpty())
        return;
    filters = filters.isEmpty() ? element : filters + QLatin1Char(',') + element;
}

void TitleTaskOptions(const TVideoFile& title, int index, const TVideoStandard& standard,
                      const QString& workFolder, TInputOptions* input, TOutputOptions* output) {
    InitInputOptions(input);
    input->FileName = title.Source;
    InitOutputOptions(output);
    output->FileName =
        workFolder + QStringLiteral("/title") + QString::number(index) + QStringLiteral(".mpg");
    output->NormType = standard.IsPAL() ? ntPAL : ntNTSC;
    output->TargetType = ttDVD;
    if (standard.IsPAL())
        output->FrameRate = standard.RateText();
    static const char* const aspects[] = {"", "-1", "4:3", "16:9", "1.85:1", "2.35:1"};
    if (title.AspectRatio >= 0 && title.AspectRatio <= 5)
        output->FrameAspectRatio = QString::fromLatin1(aspects[title.AspectRatio]);
    if (title.CropLeft > 0 || title.CropTop > 0 || title.CropRight > 0 || title.CropBottom > 0) {
        // The margins are the upright picture's (the crop dialog shows it turned as the disc
        // does), and the conversion crops after turning it: measured on the picture it gets.
        AppendFilter(output->VideoFilters,
                     QString::asprintf("crop=iw-%d:ih-%d:%d:%d", title.CropLeft + title.CropRight,
                                       title.CropTop + title.CropBottom, title.CropLeft,
                                       title.CropTop));
        QString size = output->FrameSize;
        const qsizetype x = size.indexOf(QLatin1Char('x'));
        if (x >= 0)
            size[x] = QLatin1Char(':');
        AppendFilter(output->VideoFilters, QStringLiteral("scale=") + size);
        output->FrameSize.clear();
    }
    input->TimeStart = title.TimeStart;
    // A title whose length could not be read runs to the file's end, never to where the scan gave
    // up.
    output->TimeLength = title.LengthUnknown ? -1 : title.TimeEnd - title.TimeStart;
    output->Info.TimeStamp = 0;
    // Streams never probed (a title made before titles had tracks): the transcoder takes the
    // source's best audio stream, as it always has. Otherwise the choice stands, no audio
    // included.
    if (!title.Streams.isEmpty())
        output->Audio = PlanAudio(title.Tracks, title.Streams).Tracks;
    output->SubtitleTracks = static_cast<int>(title.Tracks.Subtitles.size());
}

QStringList TitleTracksLog(const TVideoFile& title, int index) {
    QStringList lines;
    if (title.Streams.isEmpty())
        return lines;
    const QString head = QStringLiteral("Title %1 \"%2\": ").arg(index).arg(title.DestinationTitle);
    for (const QString& line : PlanAudio(title.Tracks, title.Streams).Log)
        lines << head + line;
    // Subtitle streams of the source that the disc does not carry, and why.
    for (const TSourceStream& s : title.Streams) {
        if (s.Kind != TStreamKind::Subtitle)
            continue;
        const bool chosen =
            std::any_of(title.Tracks.Subtitles.begin(), title.Tracks.Subtitles.end(),
                        [&](const TSubtitleTrack& t) { return t.StreamIndex == s.Index; });
        if (chosen)
            continue;
        const QString what =
            QStringLiteral("Subtitle stream %1 (%2%3)")
                .arg(s.Index)
                .arg(s.Language.isEmpty() ? QString() : s.Language + QStringLiteral(", "),
                     s.CodecName);
        lines << head + what +
                     (s.Decodable ? QStringLiteral(" left out: not chosen")
                                  : QStringLiteral(" left out: ") + s.NotDecodableReason);
    }
    return lines;
}

bool BuildTitleTasks(TFFEncoder& encoder, const TVideoFiles& files, const TVideoStandard& standard,
                     const QString& workFolder, TTitleTasks& tasks, TTaskError* error) {
    encoder.ClearTasks();
    const auto n = static_cast<size_t>(files.size());
    tasks.Inputs.assign(n, TInputOptions());
    tasks.Outputs.assign(n, TOutputOptions());
    tasks.Log.clear();
    for (size_t i = 0; i < n; ++i) {
        TitleTaskOptions(files[static_cast<qsizetype>(i)], static_cast<int>(i + 1), standard,
                         workFolder, &tasks.Inputs[i], &tasks.Outputs[i]);
        tasks.Log << TitleTracksLog(files[static_cast<qsizetype>(i)], static_cast<int>(i + 1));
        const int index =
            encoder.AddTask(files[static_cast<qsizetype>(i)].Source, &tasks.Inputs[i]);
        if (index < 0) {
            *error = {encoder.LastErrMsg(), QStringLiteral("CLM_FFAddTaskToMeged"),
                      static_cast<int>(i)};
            return false;
        }
        if (!encoder.SetOutputFile(index, tasks.Outputs[i].FileName, &tasks.Outputs[i])) {
            *error = {QStringLiteral("Cannot set output file: ") + encoder.LastErrMsg(),
                      QStringLiteral("CLM_SetOutputFile"), static_cast<int>(i)};
            return false;
        }
        const QString picture = encoder.PictureLog(index);
        if (!picture.isEmpty())
            tasks.Log << QStringLiteral("Title %1 \"%2\": picture %3")
                             .arg(i + 1)
                             .arg(files[static_cast<qsizetype>(i)].DestinationTitle, picture);
    }
    return true;
}

bool TMenuTask::Add(TFFEncoder& encoder, const TVideoStandard& standard, const QString& workFolder,
                    TTaskError* error) {
    const QString name = FrameInputName(15, 1, 720, standard.FrameHeight, 24);
    OutputFiles.clear();
    std::vector<QImage> pictures = Pages.empty() ? std::vector<QImage>{Background} : Pages;
    // Pages of other kinds than the titles' (a title's own page) show the plain background.
    if (!Pages.empty())
        pictures.push_back(Background);
    for (size_t page = 0; page < pictures.size(); ++page) {
        TInputOptions input;
        InitInputOptions(&input);
        input.ForceFormat = QStringLiteral("frameinput");
        // The source keeps its own copy of the picture: the task paints on the converting thread
        // while the run goes on with other things.
        input.FrameSource = std::make_shared<TFrameSource>(
            [background = pictures[page]](QPainter& canvas, const TInputFrameInfo& info) {
                return PaintFrame(canvas, info.FrameNumber, background);
            });
        const int index = encoder.AddTask(name, &input);
        if (index < 0) {
            *error = {QStringLiteral("Error adding menu picture task: ") + encoder.LastErrMsg(),
                      QStringLiteral("CLM_addtaskframeinput"), -1};
            return false;
        }
        TOutputOptions output;
        InitOutputOptions(&output);
        output.TargetType = ttDVD;
        output.NormType = standard.IsPAL() ? ntPAL : ntNTSC;
        output.FrameAspectRatio = Wide ? QStringLiteral("16:9") : QString();
        const bool plain = !Pages.empty() && page == Pages.size();
        output.FileName = workFolder + QStringLiteral("/premenu") +
                          (plain      ? QStringLiteral("-plain")
                           : page > 0 ? QString::number(page + 1)
                                      : QString()) +
                          QStringLiteral(".mpg");
        if (!encoder.SetOutputFile(index, output.FileName, &output)) {
            encoder.RemoveTask(index);
            *error = {QStringLiteral("Error setting output file for DVD menu picture") +
                          encoder.LastErrMsg(),
                      QStringLiteral("CLM_setoutputframeinput"), -1};
            return false;
        }
        if (page == 0) {
            Input = input;
            Output = output;
        }
        OutputFiles << output.FileName;
    }
    return true;
}

int32_t TMenuTask::PaintFrame(QPainter& canvas, int64_t frameNumber, const QImage& background) {
    // The answer -1 ends the input and the task finishes its file normally. Stopping the
    // transcoder here as well would abandon the menu video it is about to finish.
    if (frameNumber > FrameCount)
        return -1;
    const QRect frame = canvas.clipBoundingRect().toRect().isEmpty()
                            ? canvas.viewport()
                            : canvas.clipBoundingRect().toRect();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    canvas.drawImage(frame, background);
    return 0;
}
