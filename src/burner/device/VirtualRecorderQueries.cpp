// The virtual recorder's answers to queries: INQUIRY, REQUEST SENSE, GET CONFIGURATION, the
// mode pages (MODE SENSE, MODE SELECT), disc and track information, formattable and readable
// capacity, the table of contents and the buffer fill. They read the disc's state and change
// nothing on it (MODE SELECT sets the write parameters).
#include "burner/device/VirtualRecorderParts.h"

namespace burner {

using namespace recorder;

// A set EVPD bit is refused. The 36 bytes are cut first to the allocation length in CDB bytes 3-4
// and then by Reply to the buffer.
void TVirtualRecorder::Inquiry(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    if (srb.CDBByte[1] & 1) { // no vital product data pages
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
        return;
    }
    std::vector<uint8_t> data(36, 0);
    data[0] = 0x05; // CD/DVD device
    data[1] = 0x80; // removable
    data[2] = 0x05;
    data[3] = 0x32;
    // This is the additional length: the 36 bytes less the five up to and including this one.
    data[4] = 31;
    std::memcpy(&data[8], VendorId, 8);
    std::memcpy(&data[16], ProductId, 16);
    std::memcpy(&data[32], Revision, 4);
    // An allocation length of 5 returns only the first five bytes, and 0 returns nothing.
    data.resize(std::min<size_t>(data.size(), GetBE16(srb.CDBByte + 3)));
    Reply(srb, data);
}

// Returns the stored sense cut to the allocation length in CDB byte 4. It then resets the sense to
// an empty fixed-format one (response code 0x70, additional length 10), so a second REQUEST SENSE
// reports no error.
void TVirtualRecorder::RequestSense(TSRB_ExecSCSICmd& srb, TAnswer&) {
    std::vector<uint8_t> data(FLastSense, FLastSense + sizeof FLastSense);
    data.resize(std::min<size_t>(data.size(), srb.CDBByte[4]));
    Reply(srb, data);
    std::memset(FLastSense, 0, sizeof FLastSense);
    FLastSense[0] = 0x70;
    FLastSense[7] = 10;
}

// RT in CDB byte 1 picks the features: 0 gives all from the starting code in bytes 2-3, 1 gives
// only current ones from it, and 2 gives just the one with that code, current or not. RT 3 is
// refused.
void TVirtualRecorder::GetConfiguration(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    const uint8_t rt = srb.CDBByte[1] & 3;
    const uint16_t start = GetBE16(srb.CDBByte + 2);
    if (rt == 3) {
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
        return;
    }
    const uint16_t profile = Profile();
    // An open tray reports no disc, so every media feature below goes not current while the
    // profile list still names all profiles.
    const TMedium k = FTrayOpen ? mtUNKNOWN : FDisc.Kind;
    struct TFeature {
        uint16_t Code;
        bool Current;
        uint8_t Version;
        std::vector<uint8_t> Data;
    };
    std::vector<TFeature> features;
    {
        // Profile list, newest first, as drives list them.
        static const uint16_t profiles[] = {0x43, 0x41, 0x40, 0x2B, 0x1B, 0x1A, 0x15, 0x14,
                                            0x13, 0x12, 0x11, 0x10, 0x0A, 0x09, 0x08};
        std::vector<uint8_t> list;
        // Each profile takes four bytes, and its low bit is set only for the one Profile returns.
        // With no disc Profile is 0, so none is marked.
        for (uint16_t p : profiles) {
            list.push_back(uint8_t(p >> 8));
            list.push_back(uint8_t(p));
            list.push_back(p == profile ? 1 : 0);
            list.push_back(0);
        }
        features.push_back({0x0000, true, 0, list});
    }
    const bool present = k != mtUNKNOWN;
    const bool dvd = present && IsDVD(), cd = k == mtCDR || k == mtCDRW;
    const bool bd = k == mtBDRSR || k == mtBDRE;
    // Random writing is current only on a formatted disc, so an unformatted DVD+RW shows the
    // formattable feature but not this one.
    const bool randomWritable = present && RandomWritable() && FDisc.Formatted;
    const bool incremental = k == mtDVDR || k == mtDVDRWSR || cd;
    const bool formattable =
        k == mtDVDPLUSRW || k == mtDVDRWSR || k == mtDVDRWRO || k == mtDVDRAM || k == mtBDRE;
    features.push_back({0x0001, true, 2, {0, 0, 0, 0x02, 0x01, 0, 0, 0}}); // core, ATAPI
    features.push_back({0x0002, true, 1, {0x02, 0, 0, 0}});                // morphing
    features.push_back({0x0003, true, 0, {uint8_t(0x29 | (FLocked ? 0x04 : 0)), 0, 0, 0}});
    features.push_back({0x0010, present, 0, {0, 0, 0x08, 0, 0, 0x10, 0, 0}});
    features.push_back({0x001E, cd, 2, {0, 0, 0, 0}});
    features.push_back({0x001F, dvd, 1, {0, 0, 0, 0}});
    features.push_back({0x0020, randomWritable, 0, {0, 0, 0, 0, 0, 0, 0x08, 0, 0, 0x10, 0, 0}});
    features.push_back({0x0021, incremental, 1, {0, 0x01, 0, 0x01, 0x10, 0, 0, 0}});
    features.push_back({0x0023, formattable, 0, {0, 0, 0, 0}});
    features.push_back({0x0024, k == mtDVDRAM || k == mtBDRE, 0, {0x80, 0, 0, 0}});
    features.push_back({0x0026, k == mtDVDRWRO, 0, {}});
    features.push_back({0x002A, k == mtDVDPLUSRW, 0, {0x01, 0, 0, 0}});
    features.push_back({0x002B, k == mtDVDPLUSR, 0, {0x01, 0, 0, 0}});
    features.push_back({0x002D, cd, 2, {0x46, 0, 0, 0}});
    features.push_back({0x002E, cd, 0, {0x46, 0x10, 0, 0}});
    features.push_back({0x002F,
                        k == mtDVDR || k == mtDVDRWSR || k == mtDVDRWRO,
                        1,
                        {0x46, 0, 0, 0}}); // BUF, test write, DVD-RW
    features.push_back({0x003B, k == mtDVDPLUSRDL, 0, {0x01, 0, 0, 0}});
    features.push_back({0x0040, bd, 0, std::vector<uint8_t>(28, 0)});
    features.push_back({0x0041, bd, 0, std::vector<uint8_t>(28, 0)});
    features.push_back({0x0107, present, 3, {0x1F, 0, 0, 0}}); // real time streaming

    // The eight-byte header holds the data length in bytes 0-3 and the current profile in bytes
    // 6-7.
    std::vector<uint8_t> data(8, 0);
    PutBE16(&data[6], profile);
    for (const TFeature& f : features) {
        // Features are listed in rising code order, so the start code works as a lower bound. For
        // example, RT 2 with start 0x0021 returns just the incremental feature, even where it is
        // not current.
        const bool wanted = rt == 2 ? f.Code == start : f.Code >= start && (rt == 0 || f.Current);
        if (!wanted)
            continue;
        data.push_back(uint8_t(f.Code >> 8));
        data.push_back(uint8_t(f.Code));
        // The version goes in bits 2-5, with the persistent bit 0x02 on codes 0 to 3, plus the
        // current bit.
        data.push_back(uint8_t((f.Version << 2) | (f.Code <= 3 ? 0x02 : 0) | (f.Current ? 1 : 0)));
        data.push_back(uint8_t(f.Data.size()));
        data.insert(data.end(), f.Data.begin(), f.Data.end());
    }
    // The length counts every byte after the length field itself.
    PutBE32(&data[0], uint32_t(data.size() - 4));
    Reply(srb, data);
}

// Page control is the top two bits of CDB byte 2: 0 is current, 1 changeable, 2 default, and 3
// (saved values) is refused.
void TVirtualRecorder::ModeSense(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    const uint8_t pc = srb.CDBByte[2] >> 6;
    const uint8_t page = srb.CDBByte[2] & 0x3F;
    const bool dbd = (srb.CDBByte[1] & 0x08) != 0;
    if (pc == 3) {
        answer.Fail(sense::IllegalRequest, sense::AscSavingNotSupported);
        return;
    }
    auto page2A = [&] {
        const std::vector<uint16_t>& ws = WriteSpeeds();
        // At most eight write speed descriptors of four bytes follow the 32-byte body, so BD-R's
        // four speeds make a 48-byte page.
        const size_t n = std::min<size_t>(ws.size(), 8);
        std::vector<uint8_t> p(32 + 4 * n, 0);
        p[0] = 0x2A;
        p[1] = uint8_t(p.size() - 2);
        if (pc == 1) // changeable: nothing here is
            return p;
        p[2] = 0x3F; // reads CD-R, CD-RW, method 2, DVD-ROM, DVD-R, DVD-RAM
        p[3] = 0x37; // writes CD-R, CD-RW, test write, DVD-R, DVD-RAM
        p[4] = uint8_t((FUnderrun ? 0x80 : 0) | 0x71);
        p[5] = 0x03;
        p[6] = uint8_t(0x29 | (FLocked ? 0x02 : 0));
        p[7] = 0x03;
        // Default values are the drive's overall maxima rather than the loaded disc's speeds.
        const bool defaults = pc == 2;
        PutBE16(&p[8], defaults ? DeviceMaxRead : ReadSpeeds().back());
        PutBE16(&p[10], 0x0100);
        PutBE16(&p[12], uint16_t(BufferBytes / 1024));
        PutBE16(&p[14], defaults ? DeviceMaxRead : FCurRead);
        PutBE16(&p[18], defaults ? DeviceMaxWrite : ws.back());
        PutBE16(&p[20], defaults ? DeviceMaxWrite : FCurWrite);
        PutBE16(&p[22], 0x0001);
        p[27] = 0x01;
        PutBE16(&p[28], defaults ? DeviceMaxWrite : FCurWrite);
        PutBE16(&p[30], uint16_t(n));
        // Descriptors run fastest first, the reverse of the ascending list.
        for (size_t i = 0; i < n; ++i) {
            p[32 + 4 * i + 1] = 0x01;
            PutBE16(&p[32 + 4 * i + 2], ws[ws.size() - 1 - i]);
        }
        return p;
    };
    auto page05 = [&] {
        std::vector<uint8_t> p(FPage05, FPage05 + sizeof FPage05);
        // Every field after the page header reads as changeable.
        if (pc == 1)
            std::fill(p.begin() + 2, p.end(), uint8_t(0xFF));
        return p;
    };
    std::vector<uint8_t> pages;
    // Page 0x3F returns page 05 and then page 2A.
    if (page == 0x05 || page == 0x3F) {
        const auto p = page05();
        pages.insert(pages.end(), p.begin(), p.end());
    }
    if (page == 0x2A || page == 0x3F) {
        const auto p = page2A();
        pages.insert(pages.end(), p.begin(), p.end());
    }
    // Page 0x30 exists only while FPage30 is set; asking for it otherwise, or for any unknown
    // page, fails below.
    if (page == 0x30 && FPage30)
        pages = {0x30, 0x06, 0, 0, 0, 0, 0, 0};
    if (pages.empty()) {
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
        return;
    }
    // A block descriptor follows the 8-byte header unless it is disabled or the DBD bit leaves it
    // out. Its length of 8 goes in header byte 7.
    const bool descriptor = FBlockDescriptor && !dbd;
    const size_t header = descriptor ? 16 : 8;
    std::vector<uint8_t> data(header + pages.size(), 0);
    if (descriptor) {
        data[7] = 8;
        data[14] = 0x08; // block length 2048
    }
    std::copy(pages.begin(), pages.end(), data.begin() + long(header));
    // The mode data length counts every byte after itself.
    PutBE16(&data[0], uint16_t(data.size() - 2));
    Reply(srb, data);
}

// Only the page format form (bit 0x10 of CDB byte 1) is taken. The list length in CDB bytes 7-8
// must cover the 8-byte header and fit in the buffer.
void TVirtualRecorder::ModeSelect(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    const uint16_t length = GetBE16(srb.CDBByte + 7);
    if (!(srb.CDBByte[1] & 0x10)) {
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
        return;
    }
    if (length < 8 || length > srb.SRB_BufLen || !srb.SRB_BufPointer) {
        answer.Fail(sense::IllegalRequest, 0x1A); // parameter list length error
        return;
    }
    const uint8_t* d = srb.SRB_BufPointer;
    // The mode data length is reserved in MODE SELECT: a drive refuses a list that sets it.
    if (GetBE16(d) != 0) {
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInParam);
        return;
    }
    // The page starts after the header and after the block descriptors whose length is in bytes
    // 6-7; its two-byte header and its body must both lie within the list. For example, a 60-byte
    // list without descriptors fits a page 05 of length 0x32 exactly: 8 + 2 + 50.
    const size_t offset = 8 + GetBE16(d + 6);
    if (offset + 2 > length || offset + 2 + d[offset + 1] > length) {
        answer.Fail(sense::IllegalRequest, 0x1A);
        return;
    }
    const uint8_t* p = d + offset;
    const uint8_t code = p[0] & 0x3F;
    // Page 0x30 is accepted and changes nothing.
    if (code == 0x30)
        return;
    // Only page 05 of length 0x32 with a write type of 4 or less passes, with more limits on DVD-R
    // and DVD-RW.
    if (code != 0x05 || p[1] != 0x32) {
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInParam);
        return;
    }
    const uint8_t writeType = p[2] & 0x0F;
    const bool testWrite = (p[2] & 0x10) != 0;
    const bool fixedPacket = (p[3] & 0x20) != 0;
    const TMedium k = FDisc.Kind;
    bool valid = writeType <= 4;
    if (k == mtDVDR || k == mtDVDRWSR) {
        // DVD-R recording is incremental or disc at once; a fixed packet is 16 sectors.
        valid = valid && (writeType == 0 || writeType == 2);
        valid = valid && (!fixedPacket || GetBE32(p + 10) == 16);
    }
    if (testWrite && (k == mtDVDPLUSR || k == mtDVDPLUSRW || k == mtDVDPLUSRDL || k == mtDVDRAM ||
                      k == mtBDRSR || k == mtBDRE))
        valid = false; // these media have no simulation mode
    if (!valid) {
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInParam);
        return;
    }
    // The whole stored page is replaced, then the top two bits of the code byte are cleared so
    // MODE SENSE reports a plain code 05.
    std::memcpy(FPage05, p, sizeof FPage05);
    FPage05[0] &= 0x3F;
}

// Disc status in byte 2's low bits is 0 for empty, 1 for incomplete and 2 for complete, with the
// last session's state in bits 2-3. A non-sequential disc reads as complete when formatted and
// empty otherwise, with one session and one track.
void TVirtualRecorder::ReadDiscInformation(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    if (!MediumReady(answer))
        return;
    std::vector<uint8_t> d(34, 0);
    PutBE16(&d[0], 32);
    const TMedium k = FDisc.Kind;
    const bool erasable = RandomWritable() || k == mtDVDRWSR || k == mtCDRW;
    uint8_t status, state, sessions, firstInLast, lastInLast;
    if (!Sequential()) {
        status = FDisc.Formatted ? 2 : 0;
        state = FDisc.Formatted ? 3 : 0;
        sessions = firstInLast = lastInLast = 1;
    } else {
        const auto& tracks = FDisc.Tracks;
        const bool anything = FDisc.ClosedSessions > 0 ||
                              std::any_of(tracks.begin(), tracks.end(), [](const auto& t) {
                                  return t.Written > 0 || t.Reserved;
                              });
        // The last session is the open one after the closed sessions, unless the disc is
        // finalised.
        const uint16_t lastSession =
            FDisc.Finalized ? FDisc.ClosedSessions : uint16_t(FDisc.ClosedSessions + 1);
        bool openHasContent = false;
        firstInLast = 0;
        lastInLast = uint8_t(tracks.size());
        for (size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].Session == lastSession) {
                if (firstInLast == 0)
                    firstInLast = uint8_t(i + 1);
                openHasContent = openHasContent || tracks[i].Written > 0 || tracks[i].Reserved;
            }
        // With no track in that session, e.g. two closed sessions holding three tracks,
        // firstInLast becomes 3, the track count.
        if (firstInLast == 0)
            firstInLast = lastInLast;
        // The disc is complete when finalised, incomplete once anything is written or reserved or
        // a session is closed, and empty otherwise.
        status = FDisc.Finalized ? 2 : (anything ? 1 : 0);
        state = FDisc.Finalized ? 3 : (openHasContent ? 1 : 0);
        sessions = uint8_t(lastSession);
    }
    d[2] = uint8_t((erasable ? 0x10 : 0) | (state << 2) | status);
    d[3] = 1;
    d[4] = sessions;
    d[5] = firstInLast;
    d[6] = lastInLast;
    // The low bits 0x03 are set only on a formatted DVD+RW.
    d[7] = uint8_t(0x20 | (k == mtDVDPLUSRW && FDisc.Formatted ? 0x03 : 0));
    if (!IsCD()) {
        std::memset(&d[16], 0xFF, 4); // lead-in fields are CD only
        std::memset(&d[20], 0xFF, 4);
    }
    Reply(srb, d);
}

void TVirtualRecorder::ReadTrackInformation(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    if (!MediumReady(answer))
        return;
    // The address type is 0 for an LBA, 1 for a track number and 2 for a session number, with the
    // value in CDB bytes 2-5.
    const uint8_t type = srb.CDBByte[1] & 3;
    const uint32_t number = GetBE32(srb.CDBByte + 2);
    std::vector<uint8_t> d(48, 0);
    PutBE16(&d[0], 46);
    // The fixed packet size reported is 32 on BD, 16 on DVD and 0 on CD.
    const uint32_t blocking = IsBD() ? 32 : (IsCD() ? 0 : 16);
    // A non-sequential disc answers as one track spanning its capacity, reachable as track 1 or
    // 255, any LBA below the capacity, or session 1.
    if (!Sequential()) {
        const bool ok = (type == 1 && (number == 1 || number == 255)) ||
                        (type == 0 && number < FDisc.Capacity) || (type == 2 && number == 1);
        if (!ok) {
            answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
            return;
        }
        d[2] = 1;
        d[3] = 1;
        d[5] = 0x04;
        d[6] = uint8_t(0x01 | (FDisc.Kind == mtDVDRWRO ? 0x30 : 0));
        d[7] = uint8_t(0x01 | (FDisc.HighestWritten ? 0x02 : 0));
        PutBE32(&d[8], 0);
        PutBE32(&d[12], 0);
        PutBE32(&d[16], FDisc.Capacity);
        PutBE32(&d[20], blocking);
        PutBE32(&d[24], FDisc.Capacity);
        PutBE32(&d[28], FDisc.HighestWritten ? FDisc.HighestWritten - 1 : 0);
        Reply(srb, d);
        return;
    }
    const auto& tracks = FDisc.Tracks;
    int index = -1;
    if (type == 1) {
        // Track 255 is the last track only while that track is neither closed nor reserved.
        if (number == 255) {
            if (!tracks.empty() && !tracks.back().Closed && !tracks.back().Reserved)
                index = int(tracks.size()) - 1;
        } else if (number >= 1 && number <= tracks.size()) {
            index = int(number) - 1;
        }
    } else if (type == 0) {
        // By LBA the last track whose range holds the address wins; by session the loop below
        // stops at the session's first track.
        for (size_t i = 0; i < tracks.size(); ++i)
            if (number >= tracks[i].Start && number < tracks[i].Start + tracks[i].Size)
                index = int(i);
    } else if (type == 2) {
        for (size_t i = 0; i < tracks.size() && index < 0; ++i)
            if (tracks[i].Session == number)
                index = int(i);
    }
    if (index < 0) {
        answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
        return;
    }
    const TRecorderTrack& t = tracks[size_t(index)];
    // The next writable address and free blocks are given only for an open track. For example,
    // Start 1000, Size 500 and Written 200 give 1200 and 300, with last recorded address 1199.
    const bool open = !t.Closed && t.Written < t.Size && !FDisc.Finalized;
    const bool dashR = FDisc.Kind == mtDVDR || FDisc.Kind == mtDVDRWSR;
    d[2] = uint8_t(index + 1);
    d[3] = uint8_t(t.Session);
    d[5] = dashR ? 0x05 : 0x04;
    d[6] = uint8_t((t.Reserved ? 0x80 : 0) | (t.Written == 0 && !t.Closed ? 0x40 : 0) |
                   (dashR ? 0x20 : 0) | 0x01);
    d[7] = uint8_t((open ? 0x01 : 0) | (t.Written ? 0x02 : 0));
    PutBE32(&d[8], t.Start);
    PutBE32(&d[12], open ? t.Start + t.Written : 0);
    PutBE32(&d[16], open ? t.Size - t.Written : 0);
    PutBE32(&d[20], blocking);
    PutBE32(&d[24], t.Size);
    PutBE32(&d[28], t.Written ? t.Start + t.Written - 1 : 0);
    // These bytes hold the high bytes of the track and session numbers.
    d[32] = uint8_t((index + 1) >> 8);
    d[33] = uint8_t(t.Session >> 8);
    Reply(srb, d);
}

// The four-byte header's byte 3 holds the list length. Eight-byte descriptors follow, each with a
// block count, a type byte and a 24-bit parameter. After the first, each type byte is a format
// type shifted left by two; DVD-RAM lists three descriptors, so byte 3 becomes 24.
void TVirtualRecorder::ReadFormatCapacities(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    if (!MediumReady(answer))
        return;
    const uint32_t cap = FDisc.Capacity;
    std::vector<uint8_t> d(4, 0);
    auto add = [&](uint32_t blocks, uint8_t typeByte, uint32_t parameter) {
        uint8_t e[8];
        PutBE32(e, blocks);
        e[4] = typeByte;
        e[5] = uint8_t(parameter >> 16);
        e[6] = uint8_t(parameter >> 8);
        e[7] = uint8_t(parameter);
        d.insert(d.end(), e, e + 8);
    };
    const TMedium k = FDisc.Kind;
    // Current/maximum capacity: type 2 formatted, 1 unformatted.
    const bool formatted = RandomWritable() ? FDisc.Formatted : true;
    // Sequential kinds always report the formatted type.
    add(cap, formatted ? 0x02 : 0x01, SectorSize);
    switch (k) {
    case mtDVDPLUSRW:
        add(cap, 0x26 << 2, 0);
        break;
    case mtDVDRAM:
        add(cap, 0x00, SectorSize);
        add(cap, 0x01 << 2, SectorSize);
        break;
    case mtDVDRWSR:
    case mtDVDRWRO:
        add(cap, 0x00, SectorSize);
        add(cap, 0x10 << 2, 16);
        add(cap, 0x15 << 2, 16);
        if (k == mtDVDRWRO)
            add(cap, 0x13 << 2, 16);
        break;
    case mtBDRE:
        add(cap, 0x00, SectorSize);
        add(cap, 0x30 << 2, 0x060000);
        add(cap + 393216, 0x31 << 2, 0);
        break;
    default:
        break;
    }
    d[3] = uint8_t(d.size() - 4);
    Reply(srb, d);
}

// On sequential media this is the end of the furthest written data over all tracks, and 0 when
// nothing is written. For example, tracks at 0 with 300 written and at 1300 with 50 written give
// 1350. Other discs report their whole capacity.
uint32_t TVirtualRecorder::ReadableEnd() const {
    if (!Sequential())
        return FDisc.Capacity;
    uint32_t end = 0;
    for (const auto& t : FDisc.Tracks)
        if (t.Written)
            end = std::max(end, t.Start + t.Written);
    return end;
}

void TVirtualRecorder::ReadCapacity(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    if (!MediumReady(answer))
        return;
    std::vector<uint8_t> d(8, 0);
    const uint32_t end = ReadableEnd();
    // This is the last LBA. A disc with nothing written answers 0, the same as a one-sector disc.
    PutBE32(&d[0], end ? end - 1 : 0);
    PutBE32(&d[4], SectorSize);
    Reply(srb, d);
}

void TVirtualRecorder::ReadToc(TSRB_ExecSCSICmd& srb, TAnswer& answer) {
    if (!MediumReady(answer))
        return;
    const uint8_t format = srb.CDBByte[2] & 0x0F;
    const bool msf = (srb.CDBByte[1] & 0x02) != 0;
    auto address = [&](uint8_t* p, uint32_t lba) {
        if (msf) {
            // MSF adds the 150-frame offset at 75 frames a second, so LBA 0 gives 00:02:00 and LBA
            // 4350 gives 01:00:00. Byte 0 stays zero.
            const uint32_t frames = lba + 150;
            p[1] = uint8_t(frames / (75 * 60));
            p[2] = uint8_t(frames / 75 % 60);
            p[3] = uint8_t(frames % 75);
        } else {
            PutBE32(p, lba);
        }
    };
    // Format 4 (ATIP) and format 0 (the table of contents) are answered; every other format is
    // refused at the end.
    if (format == 4) { // ATIP: recordable CDs only
        if (!IsCD()) {
            answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
            return;
        }
        std::vector<uint8_t> d(28, 0);
        PutBE16(&d[0], 26);
        d[4] = 0x50;
        d[6] = FDisc.Kind == mtCDRW ? 0xC0 : 0x80; // recordable; bit 6: rewritable
        d[8] = 97;
        d[9] = 26;
        d[10] = 66;
        d[12] = 79;
        d[13] = 59;
        d[14] = 74;
        Reply(srb, d);
        return;
    }
    if (format == 0) {
        std::vector<std::pair<uint8_t, uint32_t>> entries;
        // A sequential disc lists each closed track under its position number, and any other disc
        // lists one track at 0 only when formatted. A blank disc, or one with only an open track,
        // is refused.
        if (Sequential()) {
            for (size_t i = 0; i < FDisc.Tracks.size(); ++i)
                if (FDisc.Tracks[i].Closed)
                    entries.push_back({uint8_t(i + 1), FDisc.Tracks[i].Start});
        } else if (FDisc.Formatted) {
            entries.push_back({1, 0});
        }
        if (entries.empty()) {
            answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
            return;
        }
        std::vector<uint8_t> d(4, 0);
        // The first and last track numbers come from the entries before the lead-out 0xAA is
        // added.
        d[2] = entries.front().first;
        d[3] = entries.back().first;
        const uint32_t leadOut = ReadableEnd();
        entries.push_back({0xAA, leadOut});
        for (const auto& [number, start] : entries) {
            // Every entry, lead-out included, carries the same ADR/control byte 0x14.
            uint8_t e[8] = {0, 0x14, number, 0, 0, 0, 0, 0};
            address(e + 4, start);
            d.insert(d.end(), e, e + 8);
        }
        PutBE16(&d[0], uint16_t(d.size() - 2));
        Reply(srb, d);
        return;
    }
    answer.Fail(sense::IllegalRequest, sense::AscInvalidFieldInCdb);
}

void TVirtualRecorder::ReadBufferCapacity(TSRB_ExecSCSICmd& srb, TAnswer&) {
    std::vector<uint8_t> d(12, 0);
    PutBE16(&d[0], 10);
    PutBE32(&d[4], BufferBytes);
    // Free space is the buffer size less the fill, held at 0 when the fill exceeds the size.
    PutBE32(&d[8], BufferBytes - std::min(FBufferFill, BufferBytes));
    Reply(srb, d);
}

} // namespace burner
