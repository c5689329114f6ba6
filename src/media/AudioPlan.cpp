/*
 * Decides the disc audio of one title. PlanAudio walks the user's chosen tracks in order and drops
 * those the source lacks, cannot decode, already holds or cannot fit. It hands each remaining
 * stream to PlanTrack, which picks LPCM, an AC-3 copy or an AC-3 re-encode and gives the reason.
 * The label helpers build the text of plan.Log, and a second pass logs the audio streams that were
 * never chosen.
 */
#include "media/AudioPlan.h"

#include <QSet>
#include <algorithm>

namespace {

// A codec not named here is shown upper-cased, so aac reads as AAC.
QString CodecLabel(const QString& codec) {
    if (codec == QLatin1String("ac3"))
        return QStringLiteral("AC-3");
    if (codec == QLatin1String("eac3"))
        return QStringLiteral("E-AC-3");
    if (codec.startsWith(QLatin1String("pcm_")))
        return QStringLiteral("PCM");
    return codec.toUpper();
}

QString ChannelsLabel(int channels, const QString& layout = QString()) {
    if (!layout.isEmpty())
        return layout;
    switch (channels) {
    case 1:
        return QStringLiteral("mono");
    case 2:
        return QStringLiteral("stereo");
    case 6:
        return QStringLiteral("5.1");
    default:
        return QStringLiteral("%1 channels").arg(channels);
    }
}

// "stream 2 (deu, AC-3 5.1(side), 48000 Hz, 448 kbit/s)"
QString StreamLabel(const TSourceStream& s) {
    QStringList parts;
    if (!s.Language.isEmpty())
        parts << s.Language;
    parts << CodecLabel(s.CodecName);
    if (s.Channels > 0)
        parts << ChannelsLabel(s.Channels, s.ChannelLayout);
    if (s.SampleRate > 0)
        parts << QStringLiteral("%1 Hz").arg(s.SampleRate);
    if (s.BitRate > 0)
        parts << QStringLiteral("%1 kbit/s").arg(s.BitRate / 1000);
    return QStringLiteral("stream %1 (%2)").arg(s.Index).arg(parts.join(QStringLiteral(", ")));
}

QString DiscLabel(const TAudioPlanTrack& t) {
    // The AC-3 rate is shown in kbit/s: a stereo track at kAc3StereoRate reads "AC-3 stereo 224
    // kbit/s".
    if (t.Codec == TAudioCodec::Lpcm)
        return QStringLiteral("LPCM stereo 48000 Hz 16-bit");
    return QStringLiteral("AC-3 %1 %2 kbit/s")
        .arg(t.Channels == 6 ? QStringLiteral("5.1") : ChannelsLabel(t.Channels))
        .arg(t.BitRate / 1000);
}

// Why an AC-3 source cannot go to the disc as it is; empty when it can.
QString Ac3CopyBlocker(const TSourceStream& s) {
    // The checks run in this order and the first that fails gives the reason. For example, 48000
    // Hz at 640000 bit/s gives "640 kbit/s, a DVD allows at most 448".
    if (s.SampleRate != 48000)
        return QStringLiteral("%1 Hz, a DVD needs 48000 Hz").arg(s.SampleRate);
    if (s.BitRate <= 0)
        return QStringLiteral("its bit rate is unknown");
    if (s.BitRate > kAc3SurroundRate)
        return QStringLiteral("%1 kbit/s, a DVD allows at most %2")
            .arg(s.BitRate / 1000)
            .arg(kAc3SurroundRate / 1000);
    if (s.Channels < 1 || s.Channels > 6)
        return QStringLiteral("%1 channels, a DVD allows at most 6").arg(s.Channels);
    return QString();
}

TAudioPlanTrack PlanTrack(const TSourceStream& s, const TTitleTracks& tracks, QString* why) {
    TAudioPlanTrack t;
    t.StreamIndex = s.Index;
    const bool ac3 = s.CodecName == QLatin1String("ac3");
    const bool multichannel = s.Channels > 2;
    // LPCM comes before everything else, so even an AC-3 stream that could be copied is decoded to
    // stereo LPCM. A source with more than two channels is marked as a downmix.
    if (tracks.Lpcm) {
        t.Codec = TAudioCodec::Lpcm;
        t.Channels = 2;
        t.BitRate = kLpcmStereoRate;
        t.Downmix = multichannel;
        *why = QStringLiteral("LPCM chosen");
        return t;
    }
    const QString blocker = ac3 ? Ac3CopyBlocker(s) : QString();
    // A copy keeps the source's channels and bit rate. `why` stays unset here because only
    // re-encoded tracks log a reason.
    if (ac3 && blocker.isEmpty() && !tracks.Stereo) {
        t.Copy = true;
        t.Channels = s.Channels;
        t.BitRate = s.BitRate;
        return t;
    }
    *why = tracks.Stereo && multichannel ? QStringLiteral("stereo chosen")
           : ac3                         ? blocker
                                         : QStringLiteral("%1 is not DVD audio").arg(CodecLabel(s.CodecName));
    // Any source with more than two channels, three as well as six, becomes AC-3 5.1 unless stereo
    // is asked for. Example: a 6-channel AAC stream gives AC-3 5.1 at 448 kbit/s with the reason
    // "AAC is not DVD audio".
    if (multichannel && !tracks.Stereo) {
        t.Channels = 6;
        t.BitRate = kAc3SurroundRate;
    } else {
        t.Channels = 2;
        t.BitRate = kAc3StereoRate;
        t.Downmix = multichannel;
    }
    return t;
}

} // namespace

TAudioPlanTrack SilentTrack() {
    TAudioPlanTrack t;
    t.StreamIndex = -1;
    t.Channels = 2;
    // The silent track keeps kAc3SurroundRate, so it counts 448 kbit/s in AudioPlanRate.
    t.BitRate = kAc3SurroundRate;
    return t;
}

TAudioPlan PlanAudio(const TTitleTracks& tracks, const TSourceStreams& streams) {
    TAudioPlan plan;
    QSet<int> taken;
    for (const TAudioTrack& chosen : tracks.Audio) {
        const TSourceStream* s = FindStream(streams, chosen.StreamIndex);
        if (!s || s->Kind != TStreamKind::Audio) {
            plan.Log << QStringLiteral("Audio stream %1 left out: the source has no such audio "
                                       "stream")
                            .arg(chosen.StreamIndex);
            continue;
        }
        if (!s->Decodable) {
            plan.Log << QStringLiteral("Audio %1 left out: it cannot be decoded (%2)")
                            .arg(StreamLabel(*s), s->NotDecodableReason);
            continue;
        }
        // The duplicate check comes before the limit check, so a stream chosen twice never uses up
        // a place under kMaxAudioTracks.
        if (taken.contains(s->Index))
            continue; // chosen twice: the first choice stands
        if (plan.Tracks.size() >= kMaxAudioTracks) {
            plan.Log << QStringLiteral("Audio %1 left out: a DVD title holds at most %2 audio "
                                       "tracks")
                            .arg(StreamLabel(*s))
                            .arg(kMaxAudioTracks);
            continue;
        }
        taken.insert(s->Index);
        QString why;
        TAudioPlanTrack t = PlanTrack(*s, tracks, &why);
        t.Language = chosen.Language.isEmpty() ? s->Language : chosen.Language;
        // The number is the track's place on the disc. plan.Tracks does not yet hold this track,
        // so the first kept track is 1.
        const QString head =
            QStringLiteral("Audio track %1: %2").arg(plan.Tracks.size() + 1).arg(StreamLabel(*s));
        if (t.Copy)
            plan.Log << head + QStringLiteral(" copied unchanged");
        else if (t.Downmix)
            plan.Log << head + QStringLiteral(" downmixed to %1 (%2)").arg(DiscLabel(t), why);
        else
            plan.Log << head + QStringLiteral(" re-encoded to %1 (%2)").arg(DiscLabel(t), why);
        plan.Tracks << t;
    }
    for (const TSourceStream& s : streams) {
        if (s.Kind != TStreamKind::Audio || taken.contains(s.Index))
            continue;
        // A stream that was chosen but refused above already has its log line, so only streams
        // never chosen are reported here.
        const bool chosen = std::any_of(tracks.Audio.begin(), tracks.Audio.end(),
                                        [&](const TAudioTrack& t) { return t.StreamIndex == s.Index; });
        if (!chosen)
            plan.Log << QStringLiteral("Audio %1 left out: not chosen").arg(StreamLabel(s));
    }
    // This keeps Tracks from being empty even when every chosen track was refused.
    if (plan.Tracks.isEmpty()) {
        plan.Tracks << SilentTrack();
        plan.Log << QStringLiteral("No audio track: the title gets a silent AC-3 stereo track");
    }
    return plan;
}

int64_t AudioPlanRate(const TAudioPlanTracks& tracks) {
    // Example: one copied track at 448000 and one stereo re-encode at 224000 give 672000.
    int64_t rate = 0;
    for (const TAudioPlanTrack& t : tracks)
        rate += t.BitRate;
    return rate;
}
