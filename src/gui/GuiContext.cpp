/*
 * Routes the messages that the windows share: each log line and each error report goes to the
 * events log or the reporter when the context holds one, and otherwise to stderr in the local
 * 8-bit encoding. ReportFileLoadError builds on both of these. EditingSinks wraps them in lambdas
 * that capture this, so the context must outlive every sink it hands out.
 */
#include "gui/GuiContext.h"

#include "gui/ErrorReport.h"
#include "gui/EventsLog.h"

#include <QDir>
#include <cstdio>

void TGuiContext::AppendLog(const QString& line) const {
    if (Log)
        Log->AppendLine(line);
    else
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

void TGuiContext::ReportError(const QString& message, const QString& codeLineMark) const {
    if (Reporter)
        Reporter->Report(message, codeLineMark);
    else
        std::fprintf(stderr, "%s [%s]\n", message.toLocal8Bit().constData(),
                     codeLineMark.toLocal8Bit().constData());
}

void TGuiContext::ReportFileLoadError(const QString& decoderMessage, const QString& path) const {
    // The blank lines above and below set the decoder's message apart from the neighbouring lines
    // of the log.
    AppendLog(QString());
    AppendLog(QStringLiteral("***File load error: ") + decoderMessage);
    AppendLog(QString());
    // Of forty files added at once, the user must see which one failed.
    ReportError(QStringLiteral("Error loading file\n") + QDir::toNativeSeparators(path),
                QStringLiteral("CLM_DecoderLoadFile"));
}

TEditingSinks TGuiContext::EditingSinks() const {
    TEditingSinks sinks;
    sinks.ReportError = [this](const QString& message, const QString& mark) {
        ReportError(message, mark);
    };
    sinks.AppendEventsLog = [this](const QString& line) { AppendLog(line); };
    return sinks;
}
