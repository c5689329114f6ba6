/*
 * Runs one conversion through TFFEncoder. It returns an empty string on success, or the message of
 * the step that failed.
 */
#include "support/ConvertTask.h"

#include "media/FFEncoder.h"

QString ConvertOneTask(const QString& in, TInputOptions input, const QString& out,
                       TOutputOptions output) {
    TFFEncoder enc;
    const int index = enc.AddTask(in, &input);
    if (index < 0)
        return enc.LastErrMsg();
    if (!enc.SetOutputFile(index, out, &output))
        return enc.LastErrMsg();
    QString error = QStringLiteral("the task never ended");
    // Only the callback for this task's index sets error. error is read right after Start returns;
    // without a matching callback the default text remains.
    enc.OnTerminate = [&](TFFEncoder*, const TTerminateInfo& info) {
        if (info.TaskIndex == index)
            error = info.Finished && !info.Exception
                        ? QString()
                        : (info.ExceptionMsg.isEmpty() ? QStringLiteral("the task did not finish")
                                                       : info.ExceptionMsg);
    };
    if (!enc.Start(0))
        return enc.LastErrMsg();
    return error;
}
