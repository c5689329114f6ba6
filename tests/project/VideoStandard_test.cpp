// The standard a user gets without choosing: the one their country's televisions show.
#include "model/DiscJob.h"

#include <gtest/gtest.h>

TEST(VideoStandard, TheLocalesCountryDecides) {
    const struct {
        const char* Locale;
        bool Pal;
    } cases[] = {
        {"de_DE", true},  {"en_GB", true},  {"fr_FR", true},  {"ru_RU", true}, {"zh_CN", true},
        {"en_AU", true},  {"en_IN", true},  {"es_ES", true},  {"en_US", false}, {"fr_CA", false},
        {"es_MX", false}, {"pt_BR", false}, {"es_AR", false}, {"ja_JP", false}, {"ko_KR", false},
        {"zh_TW", false}, {"fil_PH", false}, {"en_PR", false}, {"C", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TVideoStandard::ForLocale(QLocale(QString::fromLatin1(c.Locale))).IsPAL(), c.Pal)
            << c.Locale;
    // A language without a country stands for its likeliest country, as Qt chooses it.
    EXPECT_TRUE(TVideoStandard::ForLocale(QLocale(QStringLiteral("de"))).IsPAL());
    EXPECT_FALSE(TVideoStandard::ForLocale(QLocale(QStringLiteral("ja"))).IsPAL());
}
