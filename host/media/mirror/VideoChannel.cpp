/*
 * Converts one sender's payloads into Annex B access units and runs an H.264 decoder for them.
 * PushData queues the converted units; the caller takes them out, sends them as packets, fetches
 * pictures and gives the buffers back for reuse. InitDecoder works apart from the queue, so units
 * already waiting stay there when the decoder is replaced. Configuration payloads are queued like
 * pictures and do not reopen the decoder by themselves.
 */
#include "VideoChannel.h"

#include "AvError.h"
#include "ByteReader.h"
#include "ReceiverEvents.h"

#include <cstring>
#include <optional>
#include <span>

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

} // namespace

VideoChannel::VideoChannel() : FPacketQueue(kQueueMax) {}

VideoChannel::~VideoChannel() {
    CloseDecoder();
}

// False also covers a decoder whose pictures have to be received before it accepts more input.
bool VideoChannel::SendPacket(const AVPacket* packet) {
    return FCodecCtx && avcodec_send_packet(FCodecCtx.get(), packet) >= 0;
}

bool VideoChannel::ReceivePicture() {
    // FFmpeg unreferences the frame before it tries to fill it, so a false result from an open
    // decoder also leaves Picture() null.
    return FCodecCtx && FFrame && avcodec_receive_frame(FCodecCtx.get(), FFrame.get()) == 0;
}

std::unique_ptr<AccessUnit> VideoChannel::TakeAccessUnit() {
    return FPacketQueue.Get();
}

void VideoChannel::GiveBack(std::unique_ptr<AccessUnit> unit) {
    // Past four spares the unit is simply freed as it goes out of scope, which bounds the memory
    // held after a burst.
    if (!unit || FSpareUnits.size() >= kSpareUnits) return;
    unit->bytes.clear(); // the capacity stays
    FSpareUnits.push_back(std::move(unit));
}

std::unique_ptr<AccessUnit> VideoChannel::FreshUnit() {
    if (FSpareUnits.empty()) return std::make_unique<AccessUnit>();
    std::unique_ptr<AccessUnit> unit = std::move(FSpareUnits.back());
    FSpareUnits.pop_back();
    return unit;
}

void VideoChannel::Queue(std::unique_ptr<AccessUnit> unit) {
    FPacketQueue.Put(std::move(unit));
}

void VideoChannel::Queue(std::span<const uint8_t> bytes) {
    std::unique_ptr<AccessUnit> unit = FreshUnit();
    unit->bytes.assign(bytes.begin(), bytes.end());
    Queue(std::move(unit));
}

bool VideoChannel::OpenWith(const uint8_t* config, size_t length) {
    // The reset also frees a context left by a refused attempt, so InitDecoder can call this twice
    // in a row.
    FCodecCtx.reset(avcodec_alloc_context3(FCodec));
    if (!FCodecCtx) return false;
    if (length > 0) {
        // FFmpeg's readers may run past the end of the data, so zeroed padding follows it and is
        // left out of extradata_size. The buffer comes from FFmpeg's allocator because the context
        // frees it.
        FCodecCtx->extradata = static_cast<uint8_t*>(av_mallocz(length + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!FCodecCtx->extradata) return false;
        std::memcpy(FCodecCtx->extradata, config, length);
        FCodecCtx->extradata_size = static_cast<int>(length);
    }
    FCodecCtx->pix_fmt = AV_PIX_FMT_YUV420P;
    // Strict while opening, so a configuration the decoder cannot parse is refused (and the
    // previous one taken) rather than opened half-understood; lenient again for the stream,
    // where one damaged picture must not stop the sender's video.
    const int lenient = FCodecCtx->err_recognition;
    FCodecCtx->err_recognition |= AV_EF_EXPLODE;
    const bool opened = avcodec_open2(FCodecCtx.get(), FCodec, nullptr) >= 0;
    FCodecCtx->err_recognition = lenient;
    return opened;
}

void VideoChannel::InitDecoder(const uint8_t* config, int length) {
    // A null pointer or a length below 1 means no configuration, whatever the other argument says.
    const size_t size = length > 0 && config ? static_cast<size_t>(length) : 0;
    // Sizes are compared first, so memcmp only sees ranges of equal length and is skipped for
    // empty ones.
    if (FCodecCtx && FConfig.size() == size && (size == 0 || !std::memcmp(FConfig.data(), config, size)))
        return;
    if (FCodecCtx) {
        // Has to be copied before CloseDecoder, which clears FConfig.
        FPreviousConfig = FConfig;
        CloseDecoder();
    }
    FCodec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!FCodec) throw TMediaException(QStringLiteral("Failed to initialize decoder\n"));
    if (OpenWith(config, size)) {
        FConfig.assign(config, config + size);
    } else if (!FPreviousConfig.empty() && OpenWith(FPreviousConfig.data(), FPreviousConfig.size())) {
        // FConfig names what was really opened, so a later request for the refused configuration
        // is tried again instead of being taken as already open.
        FConfig = FPreviousConfig;
    } else {
        throw TMediaException(QStringLiteral("Failed to initialize decoder\n"));
    }
    FFrame = MakeAvFrame();
    if (!FConfig.empty()) {
        // The parameter sets go through the decoder once, so the picture size is known early.
        AvPacketPtr packet = MakeAvPacket();
        if (packet && av_new_packet(packet.get(), static_cast<int>(FConfig.size())) == 0) {
            std::memcpy(packet->data, FConfig.data(), FConfig.size());
            avcodec_send_packet(FCodecCtx.get(), packet.get());
            // The comparison stores 1 for a picture to draw and 0 for none, the usual outcome for
            // parameter sets alone.
            FGotPicture = FFrame && avcodec_receive_frame(FCodecCtx.get(), FFrame.get()) == 0;
        }
    }
    // The width is 0 until the decoder has parsed a size; the channel's earlier size then stays.
    if (FCodecCtx->width > 0) {
        FWidth = FCodecCtx->width;
        FHeight = FCodecCtx->height;
    }
}

void VideoChannel::CloseDecoder() {
    // The queue, the spare units, the previous configuration and the picture size outlast the
    // decoder.
    if (!FCodecCtx) return;
    FFrame.reset();
    FCodecCtx.reset(); // frees its extradata too
    FCodec = nullptr;
    FConfig.clear();
}

void VideoChannel::PushData(const uint8_t* data, int length, PayloadKind kind) {
    if (!data || length <= 0) return;
    const size_t size = static_cast<size_t>(length);
    switch (kind) {
    case PayloadKind::Avcc: {
        std::unique_ptr<AccessUnit> fresh = FreshUnit();
        std::vector<uint8_t>& unit = fresh->bytes;
        // A length field and a start code are both 4 bytes, so the payload is copied whole and
        // each field overwritten in place, without moving any NAL unit.
        unit.assign(data, data + size);
        // Each 32-bit length becomes a start code; a length running past the end stops the
        // walk at its field.
        ByteReader in(std::span(data, size));
        size_t at = 0;
        while (const std::optional<uint32_t> nal = in.U32()) {
            // The walk reads the untouched input while writing to the copy. In a 12-byte payload
            // with two NAL units of 2 bytes, start codes go to 0 and 6, and `at` ends at 12.
            if (!in.Skip(*nal)) break;
            std::memcpy(unit.data() + at, kStartCode, 4);
            at += 4 + *nal;
        }
        Queue(std::move(fresh));
        break;
    }
    case PayloadKind::Config: {
        // avcC: the first sequence and picture parameter sets, each checked to lie inside.
        ByteReader in(std::span(data, size));
        // The six bytes before the first length are version, profile, compatibility, level, length
        // size and sequence-set count; the single byte skipped later is the picture-set count.
        if (!in.Skip(6)) return;
        const std::optional<uint16_t> spsLength = in.U16();
        const auto sps = spsLength ? in.Take(*spsLength) : std::nullopt;
        if (!sps || !in.Skip(1)) return;
        const std::optional<uint16_t> ppsLength = in.U16();
        const auto pps = ppsLength ? in.Take(*ppsLength) : std::nullopt;
        // Each early return comes before FreshUnit, so a short record queues nothing and uses up
        // no spare buffer.
        if (!pps) return;
        std::unique_ptr<AccessUnit> fresh = FreshUnit();
        std::vector<uint8_t>& unit = fresh->bytes;
        // The 8 is two start codes: sets of 10 and 4 bytes make a unit of 22.
        unit.reserve(sps->size() + pps->size() + 8);
        unit.insert(unit.end(), kStartCode, kStartCode + 4);
        unit.insert(unit.end(), sps->begin(), sps->end());
        unit.insert(unit.end(), kStartCode, kStartCode + 4);
        unit.insert(unit.end(), pps->begin(), pps->end());
        Queue(std::move(fresh));
        break;
    }
    case PayloadKind::AnnexB:
        Queue(std::span(data, size));
        break;
    case PayloadKind::Rtp:
        // Kept from packet to packet, because one NAL unit may be spread over several. The
        // callback may hold `this`, since the channel owns the depacketizer and cannot be copied
        // or moved.
        if (!FDepayloader)
            FDepayloader = std::make_unique<RtpH264Depacketizer>(
                96, [this](std::span<const uint8_t> nal) { Queue(nal); });
        FDepayloader->Push(data, size);
        break;
    }
}
