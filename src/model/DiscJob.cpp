#include "model/DiscJob.h"

const TVideoStandard& TVideoStandard::PAL() {
    static const TVideoStandard pal{QStringLiteral("PAL"), 576, 25, 1, 15};
    return pal;
}

const TVideoStandard& TVideoStandard::NTSC() {
    static const TVideoStandard ntsc{QStringLiteral("NTSC"), 480, 30000, 1001, 18};
    return ntsc;
}

QString TVideoStandard::RateText() const {
    return RateDen == 1 ? QString::number(RateNum)
                        : QStringLiteral("%1/%2").arg(RateNum).arg(RateDen);
}

QString RunStepName(TRunStep step) {
    switch (step) {
    case TRunStep::Checking:
        return QStringLiteral("checking");
    case TRunStep::Preparing:
        return QStringLiteral("preparing");
    case TRunStep::Converting:
        return QStringLiteral("converting");
    case TRunStep::Subpictures:
        return QStringLiteral("subpictures");
    case TRunStep::Authoring:
        return QStringLiteral("authoring");
    case TRunStep::Burning:
        return QStringLiteral("burning");
    case TRunStep::Done:
        return QStringLiteral("done");
    }
    return QString();
}
