/*
 * Defines the two television standards as function-local statics, built once on first use so the
 * returned references stay valid, picks one from a locale's territory, and names the run steps for
 * logs.
 */
#include "model/DiscJob.h"

const TVideoStandard& TVideoStandard::PAL() {
    // Name, lines, frame rate 25/1, 15 frames per group of pictures.
    static const TVideoStandard pal{QStringLiteral("PAL"), 576, 25, 1, 15};
    return pal;
}

const TVideoStandard& TVideoStandard::NTSC() {
    // Rate 30000/1001 (about 29.97), 18 frames per group of pictures.
    static const TVideoStandard ntsc{QStringLiteral("NTSC"), 480, 30000, 1001, 18};
    return ntsc;
}

const TVideoStandard& TVideoStandard::ForLocale(const QLocale& locale) {
    using T = QLocale::Territory;
    static const T ntsc[] = {
        // North and Central America and the Caribbean
        T::UnitedStates, T::Canada, T::Mexico, T::Guatemala, T::Belize, T::ElSalvador,
        T::Honduras, T::Nicaragua, T::CostaRica, T::Panama, T::Cuba, T::Jamaica, T::Haiti,
        T::DominicanRepublic, T::PuertoRico, T::Bahamas, T::Barbados, T::TrinidadAndTobago,
        T::Bermuda, T::CaymanIslands, T::UnitedStatesVirginIslands, T::BritishVirginIslands,
        T::AntiguaAndBarbuda, T::SaintKittsAndNevis, T::SaintLucia,
        T::SaintVincentAndGrenadines, T::Grenada, T::Dominica, T::Aruba, T::CuraSao,
        T::SintMaarten, T::TurksAndCaicosIslands, T::Montserrat, T::Anguilla,
        // South America
        T::Colombia, T::Venezuela, T::Ecuador, T::Peru, T::Bolivia, T::Chile, T::Brazil,
        T::Argentina, T::Uruguay, T::Paraguay, T::Guyana, T::Suriname,
        // East Asia and the Pacific
        T::Japan, T::SouthKorea, T::Taiwan, T::Philippines, T::Guam, T::AmericanSamoa,
        T::NorthernMarianaIslands, T::Micronesia, T::MarshallIslands, T::Palau};
    // A locale with no territory, or the "C" locale, falls back to NTSC.
    if (locale.language() == QLocale::C || locale.territory() == T::AnyTerritory)
        return NTSC();
    // Any territory not in the list, for example any in Europe or Africa, gives PAL.
    for (const T t : ntsc)
        if (t == locale.territory())
            return NTSC();
    return PAL();
}

QString TVideoStandard::RateText() const {
    // The denominator is left out when it is 1: "25", but "30000/1001".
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
    // A value outside the enum gives an empty name.
    return QString();
}
