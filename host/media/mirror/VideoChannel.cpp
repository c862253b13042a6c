#include "VideoChannel.h"

#include "AvError.h"
#include "ReceiverCallbacks.h"

#include <cstring>

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

} // namespace

VideoChannel::VideoChannel() {
    PacketQueueInit(&packetQueue, 0);
    PacketQueueSetOption(&packetQueue, PQ_OPT_MAX_COUNT, reinterpret_cast<void*>(intptr_t{kQueueMax}),
                         nullptr);
}

VideoChannel::~VideoChannel() {
    sws_freeContext(scaler);
    CloseDecoder();
    while (TakeAccessUnit()) {
    }
    PacketQueueDestroy(&packetQueue);
}

std::unique_ptr<AccessUnit> VideoChannel::TakeAccessUnit() {
    return std::unique_ptr<AccessUnit>(reinterpret_cast<AccessUnit*>(PacketQueueGet(&packetQueue)));
}

void VideoChannel::Queue(std::vector<uint8_t> bytes) {
    auto unit = std::make_unique<AccessUnit>();
    unit->bytes = std::move(bytes);
    PacketQueuePut(&unit.release()->link, &packetQueue);
}

bool VideoChannel::OpenWith(const uint8_t* config, size_t length) {
    pCodecCtx.reset(avcodec_alloc_context3(codec));
    if (!pCodecCtx) return false;
    if (length > 0) {
        pCodecCtx->extradata = static_cast<uint8_t*>(av_mallocz(length + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!pCodecCtx->extradata) return false;
        std::memcpy(pCodecCtx->extradata, config, length);
        pCodecCtx->extradata_size = static_cast<int>(length);
    }
    pCodecCtx->pix_fmt = AV_PIX_FMT_YUV420P;
    // Strict while opening, so a configuration the decoder cannot parse is refused (and the
    // previous one taken) rather than opened half-understood; lenient again for the stream,
    // where one damaged picture must not stop the sender's video.
    const int lenient = pCodecCtx->err_recognition;
    pCodecCtx->err_recognition |= AV_EF_EXPLODE;
    const bool opened = avcodec_open2(pCodecCtx.get(), codec, nullptr) >= 0;
    pCodecCtx->err_recognition = lenient;
    return opened;
}

void VideoChannel::InitDecoder(const uint8_t* config, int length) {
    const size_t size = length > 0 && config ? static_cast<size_t>(length) : 0;
    if (pCodecCtx && FConfig.size() == size && (size == 0 || !std::memcmp(FConfig.data(), config, size)))
        return;
    if (pCodecCtx) {
        FPreviousConfig = FConfig;
        CloseDecoder();
    }
    codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) throw TMediaException(QStringLiteral("Failed to initialize decoder\n"));
    if (OpenWith(config, size)) {
        FConfig.assign(config, config + size);
    } else if (!FPreviousConfig.empty() && OpenWith(FPreviousConfig.data(), FPreviousConfig.size())) {
        FConfig = FPreviousConfig;
    } else {
        throw TMediaException(QStringLiteral("Failed to initialize decoder\n"));
    }
    frame = MakeAvFrame();
    if (!FConfig.empty()) {
        // The parameter sets go through the decoder once, so the picture size is known early.
        AvPacketPtr packet = MakeAvPacket();
        if (packet && av_new_packet(packet.get(), static_cast<int>(FConfig.size())) == 0) {
            std::memcpy(packet->data, FConfig.data(), FConfig.size());
            avcodec_send_packet(pCodecCtx.get(), packet.get());
            gotPicture = frame && avcodec_receive_frame(pCodecCtx.get(), frame.get()) == 0;
        }
    }
    if (pCodecCtx->width > 0) {
        Width = pCodecCtx->width;
        Height = pCodecCtx->height;
    }
}

void VideoChannel::CloseDecoder() {
    if (!pCodecCtx) return;
    frame.reset();
    pCodecCtx.reset(); // frees its extradata too
    codec = nullptr;
    FConfig.clear();
}

void VideoChannel::OnNal(void* context, const uint8_t* annexB, size_t length) {
    static_cast<VideoChannel*>(context)->Queue(std::vector<uint8_t>(annexB, annexB + length));
}

void VideoChannel::PushData(const uint8_t* data, int length, int kind) {
    if (!data || length <= 0) return;
    const size_t size = static_cast<size_t>(length);
    switch (kind) {
    case MIRROR_KIND_AVCC: {
        std::vector<uint8_t> unit(data, data + size);
        // Each 32-bit length becomes a start code; a length running past the end stops the
        // walk at its field.
        size_t at = 0;
        while (size - at >= 4) {
            const size_t nal = BigEndian32(unit.data() + at);
            if (nal > size - at - 4) break;
            std::memcpy(unit.data() + at, kStartCode, 4);
            at += 4 + nal;
        }
        Queue(std::move(unit));
        break;
    }
    case MIRROR_KIND_CONFIG: {
        // avcC: the first sequence and picture parameter sets, each checked to lie inside.
        if (size < 8) return;
        const size_t sps = static_cast<size_t>(data[6] << 8 | data[7]);
        if (8 + sps + 3 > size) return;
        const size_t pps = static_cast<size_t>(data[9 + sps] << 8 | data[10 + sps]);
        if (11 + sps + pps > size) return;
        std::vector<uint8_t> unit;
        unit.reserve(sps + pps + 8);
        unit.insert(unit.end(), kStartCode, kStartCode + 4);
        unit.insert(unit.end(), data + 8, data + 8 + sps);
        unit.insert(unit.end(), kStartCode, kStartCode + 4);
        unit.insert(unit.end(), data + 11 + sps, data + 11 + sps + pps);
        Queue(std::move(unit));
        break;
    }
    case MIRROR_KIND_ANNEXB:
        Queue(std::vector<uint8_t>(data, data + size));
        break;
    case MIRROR_KIND_RTP:
        if (!depayloader) depayloader = std::make_unique<RtpH264Depacketizer>(96, &VideoChannel::OnNal, this);
        depayloader->Push(data, size);
        break;
    default:
        break;
    }
}
